// The command line first (--help and --version need no display), then either
// the command-line face or one window; when the window is gone, whatever
// still runs in the background (a playlist fetch nobody waits for) is stopped
// before exit.
#include "app/CliEntry.h"

#include "app/BackgroundWork.h"
#include "app/Cli.h"
#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/QuitRequests.h"
#include "app/ServiceSettings.h"
#include "app/Translation.h"
#include "platform/AppPaths.h"
#include "platform/CurlGlobal.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QLocale>

namespace {

int RunWindow(const TCommandLine& ACmd, int argc, char** argv, const TServiceConfig& AService) {
    int rc = 0;
    QApplication::setApplicationName(QStringLiteral("tivrel"));
    QApplication::setApplicationVersion(QStringLiteral(TIVREL_VERSION));
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(TIVREL_APP_ID));
    DecideFileMode(ACmd.FileMode);
    UseUiLanguageInForce(ACmd.Lang);
    QList<TServiceEntry> addresses;
    const TServiceConfig service = ServiceOfSettings(TIniFile(SettingsFilePath()), AService, &addresses);
    {
        TForm_Main form(service);
        for (const QString& problem : ServiceProblems(addresses))
            form.Say(problem);
        TQuitRequests quit(&form);
        form.show();
        rc = app.exec();
    }
    StopBackgroundWork(30000);
    return rc;
}

} // namespace

int TivrelMain(int argc, char** argv, const TServiceConfig& AService) {
    const QStringList args = ArgumentsOf(argc, argv);
    // The usage and the command line's errors already in the language asked
    // for (the settings file is not known before the command line is read).
    UseUiLanguage(DecideUiLanguage(PeekLangOption(args), ulcSystem, QLocale::system().uiLanguages()));
    const TCommandLine cmd = ParseCommandLine(args);
    if (cmd.Action == TCommandLine::PrintService)
        return RunCli(cmd, argc, argv, AService);
    if (cmd.Action == TCommandLine::List || cmd.Action == TCommandLine::Download) {
        TCurlGlobal curl; // before any thread starts
        CatchQuitSignals();
        return RunCli(cmd, argc, argv, AService);
    }
    if (cmd.Action != TCommandLine::Run)
        return ReportCommandLine(cmd, args.value(0));

    TCurlGlobal curl; // before any thread starts
    CatchQuitSignals();
    return RunWindow(cmd, argc, argv, AService);
}
