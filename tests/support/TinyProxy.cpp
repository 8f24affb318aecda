#include "tests/support/TinyProxy.h"
#include "tests/support/TimeScale.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        QFile::remove(LogPath());

        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(exe, {QStringLiteral("-d"), QStringLiteral("-c"), conf});
        if (!FProcess.waitForStarted(ScaledMs(20000))) {
            FProblem = FProcess.errorString();
            return;
        }
        const bool settled = QTest::qWaitFor(
            [this] {
                return FProcess.state() != QProcess::Running || Log().contains(QStringLiteral("Accepting connections"));
            },
            ScaledMs(20000));
        FRunning = settled && FProcess.state() == QProcess::Running;
        if (!FRunning) {
            FProblem = QString::fromUtf8(FProcess.readAll()) + Log();
            Stop();
        }
    }
}

TTinyProxy::~TTinyProxy() {
    Stop();
}

QString TTinyProxy::Log() const {
    QFile f(LogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString TTinyProxy::LogPath() const {
    return FDir.filePath(QStringLiteral("tinyproxy.log"));
}

void TTinyProxy::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(20000)) {
        FProcess.kill();
        FProcess.waitForFinished(20000);
    }
}
