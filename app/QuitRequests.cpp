/*
 * Turns outside requests to quit into the window's ordinary close. Signals arrive through a pipe
 * whose notifier fires in the event loop, so the window is closed there and not inside a signal
 * handler. Logout and aboutToQuit are Qt signals and lead to the same CloseWindow.
 */
#include "app/QuitRequests.h"

#include "platform/OsCalls.h"
#include "platform/QLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

void CatchQuitSignals() {
    OsQuitSignalPipe();
}

TQuitRequests::TQuitRequests(QWidget* AWindow) : FWindow(AWindow) {
    const int pipe = OsQuitSignalPipe();
    if (pipe >= 0) {
        FNotifier = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this, pipe] {
            if (OsDrainQuitSignalPipe(pipe) > 0) {
                TQLog::Instance().Post(llMessage, QStringLiteral("收到结束信号，关闭窗口"));
                CloseWindow();
            }
        });
    }
#ifndef QT_NO_SESSIONMANAGER // a Qt built without session management has no logout signal
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            TQLog::Instance().Post(llMessage, QStringLiteral("桌面注销，关闭窗口"));
            CloseWindow();
        });
#endif
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { CloseWindow(); });
}

// FWindow turns null once the window is destroyed, so a late aboutToQuit does nothing.
void TQuitRequests::CloseWindow() {
    // A window already closing ignores a second close.
    if (FWindow)
        FWindow->close();
}
