#include "app/ErrorBox.h"

#include "app/Translation.h"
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
    // The log has it as it was made, the box in the interface's language.
    TQLog::Instance().Post(llError, QStringLiteral("错误框：") + AMsg);
    const QString shown = TrMessage(AMsg);
    if (Hook()) {
        Hook()(shown);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tivrel工具"), shown);
}

void SetErrorBoxHook(TErrorBoxHook AHook) {
    Hook() = std::move(AHook);
}
