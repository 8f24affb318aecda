#include "platform/CurlGlobal.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    TCurlGlobal curl;
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, QStringLiteral("Tivrel工具"), QStringLiteral("The window is not built yet."));
    return 0;
}
