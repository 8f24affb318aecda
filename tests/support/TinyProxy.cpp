/*
 * The constructor writes a configuration into a temporary folder, spawns tinyproxy and waits until
 * its log reports that it accepts connections or the process dies, trying up to five ports.
 * Failure shows as Running() being false with the reason in Problem(). FPid is nonzero from a
 * successful spawn until the child is reaped, which Alive does as it polls. The waits run the
 * test's event loop, so its Qt events are handled meanwhile.
 */
#include "tests/support/TinyProxy.h"
#include "tests/support/TimeScale.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Port 0 in the bind lets the kernel choose a free port, which getsockname then reads back.
// Returns 0 on failure.
int FreeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

TTinyProxy::TTinyProxy(const QString& AUser, const QString& APassword) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (exe.isEmpty()) {
        FProblem = QStringLiteral("tinyproxy is not installed (scripts/install-deps)");
        return;
    }
    if (!FDir.isValid()) {
        FProblem = QStringLiteral("no temporary folder");
        return;
    }
    // The port may be taken between FreeLocalPort and tinyproxy's bind: retry.
    for (int attempt = 0; attempt < 5 && !FRunning; ++attempt) {
        FPort = FreeLocalPort();
        const QString conf = FDir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            FProblem = f.errorString();
            return;
        }
        QByteArray text = "Port " + QByteArray::number(FPort) +
                          "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Info\nLogFile \"" +
                          LogPath().toUtf8() + "\"\n";
        if (!AUser.isEmpty())
            text += "BasicAuth " + AUser.toUtf8() + ' ' + APassword.toUtf8() + '\n';
        f.write(text);
        f.close();
        // A log left by a failed attempt could already hold the line waited for below and make the
        // new process look ready too early.
        QFile::remove(LogPath());

        // tinyproxy's own output goes to a file, shown when it fails.
        const QByteArray out = QFile::encodeName(FDir.filePath(QStringLiteral("tinyproxy.out")));
        const QByteArray exeName = QFile::encodeName(exe), confName = QFile::encodeName(conf);
        // The -d keeps tinyproxy in the foreground, so FPid stays the process that serves and can
        // be signalled and reaped.
        char* const argv[] = {const_cast<char*>(exeName.constData()), const_cast<char*>("-d"),
                              const_cast<char*>("-c"), const_cast<char*>(confName.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&FPid, exeName.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself and leaves the pid unspecified on failure,
        // so FPid is set back to 0.
        if (spawned != 0) {
            FPid = 0;
            FProblem = QStringLiteral("cannot start tinyproxy: %1").arg(QString::fromLocal8Bit(strerror(spawned)));
            return;
        }
        // A process that dies, as when its port is taken, ends the wait early, and the next
        // attempt starts without using up the timeout.
        const bool settled = QTest::qWaitFor(
            [this] { return !Alive() || Log().contains(QStringLiteral("Accepting connections")); },
            ScaledMs(20000));
        FRunning = settled && Alive();
        if (!FRunning) {
            QFile outFile(QString::fromLocal8Bit(out));
            FProblem = (outFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(outFile.readAll()) : QString()) + Log();
            Stop();
        }
    }
}

TTinyProxy::~TTinyProxy() {
    Stop();
}

// Empty while the file does not exist, as in the first polls after a start.
QString TTinyProxy::Log() const {
    QFile f(LogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString TTinyProxy::LogPath() const {
    return FDir.filePath(QStringLiteral("tinyproxy.log"));
}

bool TTinyProxy::Alive() {
    if (FPid == 0)
        return false;
    int status = 0;
    // WNOHANG gives 0 while the child runs and its pid once it has ended, which also reaps it.
    // ECHILD means there is no such child left to wait for. FPid is cleared in both cases because
    // the kernel may give the number to another process, which Stop would then signal.
    const pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == FPid || (r < 0 && errno == ECHILD))
        FPid = 0;
    return FPid != 0;
}

void TTinyProxy::Stop() {
    if (!Alive())
        return;
    ::kill(FPid, SIGTERM);
    // SIGTERM gets a scaled 20 seconds to work. After SIGKILL a blocking waitpid is enough, since
    // that signal cannot be ignored.
    if (!QTest::qWaitFor([this] { return !Alive(); }, ScaledMs(20000))) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = 0;
    }
    FRunning = false;
}
