// The program: the command line first (--help and --version need no
// display), then one window; when it is gone, whatever still runs in the
// background (a playlist fetch nobody waits for) is stopped before exit.
#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/QuitRequests.h"
#include "platform/AppPaths.h"
#include "platform/CurlGlobal.h"

#include <QApplication>

int main(int argc, char** argv) {
    const QStringList args = ArgumentsOf(argc, argv);
    const TCommandLine cmd = ParseCommandLine(args);
    if (cmd.Action != TCommandLine::Run)
        return ReportCommandLine(cmd, args.value(0));

    TCurlGlobal curl; // before any thread starts
    CatchQuitSignals();
    int rc = 0;
    {
        QApplication::setApplicationName(QStringLiteral("tivrel"));
        QApplication::setApplicationVersion(QStringLiteral(TIVREL_VERSION));
        QApplication app(argc, argv);
        QGuiApplication::setDesktopFileName(QStringLiteral(TIVREL_APP_ID));
        DecideFileMode(cmd.FileMode);
        {
            TForm_Main form;
            TQuitRequests quit(&form);
            form.show();
            rc = app.exec();
        }
        StopBackgroundWork(30000);
    }
    return rc;
}
