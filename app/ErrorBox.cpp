#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
TErrorBoxHook& Hook() {
    static TErrorBoxHook hook;
    return hook;
}
} // namespace

void ShowErrorBox(const QString& AMsg) {
    if (Hook()) {
        Hook()(AMsg);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tivrel工具"), AMsg);
}

void SetErrorBoxHook(TErrorBoxHook AHook) {
    Hook() = std::move(AHook);
}
