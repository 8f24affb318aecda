#include "app/ErrorBox.h"

#include "platform/QLog.h"

#include <QApplication>
#include <QMessageBox>

namespace {
TErrorBoxHook& Hook() {
    static TErrorBoxHook hook;
    return hook;
}
} // namespace

void ShowErrorBox(const QString& AMsg) {
    // What the user was shown is in the log too, for whoever reads it later.
    TQLog::Instance().Post(llError, QStringLiteral("错误框：") + AMsg);
    if (Hook()) {
        Hook()(AMsg);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tivrel工具"), AMsg);
}

void SetErrorBoxHook(TErrorBoxHook AHook) {
    Hook() = std::move(AHook);
}
