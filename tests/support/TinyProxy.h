#pragma once
// A real forward proxy for tests: tinyproxy in the foreground on 127.0.0.1
// with a generated configuration, BasicAuth when a user is given. Every port
// may be tunnelled (no ConnectPort line), so HTTPS goes through CONNECT.
// Started by posix_spawn, not QProcess: QProcess starts its child by clone()
// in the parent's memory, where the child's calls corrupt ThreadSanitizer's
// state of the parent, which then misses later locks and reports races that
// are none (seen with Debian 12's Qt 6.4 and GCC 12).
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A port on 127.0.0.1 that was free a moment ago.
int FreeLocalPort();

class TTinyProxy {
public:
    explicit TTinyProxy(const QString& AUser = {}, const QString& APassword = {});
    ~TTinyProxy();
    TTinyProxy(const TTinyProxy&) = delete;
    TTinyProxy& operator=(const TTinyProxy&) = delete;

    bool Running() const { return FRunning; }
    // Why it is not running, for a skip or a failure message.
    QString Problem() const { return FProblem; }
    int Port() const { return FPort; }
    // tinyproxy's log: one "Request" or "Established connection" line per
    // request it carried.
    QString Log() const;

private:
    QString LogPath() const;
    void Stop();

    // Whether the process still runs (false once it has been reaped).
    bool Alive();

    QTemporaryDir FDir;
    pid_t FPid = 0; // 0: none running
    int FPort = 0;
    bool FRunning = false;
    QString FProblem;
};
