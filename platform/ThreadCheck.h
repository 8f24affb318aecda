#pragma once
// Which thread may call what. The window's controls belong to the UI thread
// (the thread of QCoreApplication); handlers that wait for the UI thread must
// never run on it, or they would wait for themselves. The assertions hold in
// debug and sanitizer builds (Q_ASSERT) and cost nothing in a release build.
#include <QCoreApplication>
#include <QThread>

// True on the thread of QCoreApplication (false while there is none).
inline bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

#define ASSERT_UI_THREAD() Q_ASSERT_X(OnUiThread(), Q_FUNC_INFO, "must run on the UI thread")
#define ASSERT_NOT_UI_THREAD() Q_ASSERT_X(!OnUiThread(), Q_FUNC_INFO, "must never run on the UI thread")
