#pragma once
// A clean end when the process is asked to end from outside: SIGTERM and
// SIGINT, the desktop's logout, the application quitting. Each closes the
// window the way its close button does, so the link is saved, running songs
// finish or are aborted as on close, and the log is written out.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

// Starts catching SIGTERM and SIGINT (the handlers only write into a pipe,
// see platform/OsCalls). Call it before the window is made: a signal that
// comes early then waits for the window instead of killing the process.
void CatchQuitSignals();

// Closes AWindow on a caught signal, on QGuiApplication::commitDataRequest
// and on QCoreApplication::aboutToQuit. UI thread.
class TQuitRequests : public QObject {
public:
    explicit TQuitRequests(QWidget* AWindow);

private:
    void CloseWindow();

    QPointer<QWidget> FWindow;
    QSocketNotifier* FNotifier = nullptr;
};
