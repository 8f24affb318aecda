#pragma once
// A real forward proxy for tests: tinyproxy in the foreground on 127.0.0.1
// with a generated configuration, BasicAuth when a user is given. Every port
// may be tunnelled (no ConnectPort line), so HTTPS goes through CONNECT.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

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

    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
    bool FRunning = false;
    QString FProblem;
};
