#pragma once
// What every window benchmark sets up once its fake service runs in a child
// process: libcurl's global set-up, an offscreen QApplication in the C locale
// that trusts the test CA, a temporary folder standing for the program's
// folder (save folder, log, settings file), error boxes recorded instead of
// shown, and figures on stdout line by line. Finish() ends it all.
#include "platform/CurlGlobal.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

class TBenchWindowApp {
public:
    // Before it: the child process of the service (no thread may run yet).
    TBenchWindowApp(int& argc, char** argv);
    ~TBenchWindowApp();
    TBenchWindowApp(const TBenchWindowApp&) = delete;
    TBenchWindowApp& operator=(const TBenchWindowApp&) = delete;

    // False (said on stderr) when there is no temporary folder.
    bool Ok() const { return FDir.isValid(); }
    QString Dir() const { return FDir.path(); }
    QString LogPath() const { return FDir.path() + QStringLiteral("/Logs/tivrel.log"); }
    const QStringList& ErrorBoxes() const { return FErrors; }

    // The background work stopped (AWaitMsecs at most), the load after and
    // every error box printed: ARc, or 1 when an error box was shown.
    int Finish(int ARc, int AWaitMsecs = 30000);

private:
    TCurlGlobal FCurl;
    QApplication FApp;
    QTemporaryDir FDir;
    QStringList FErrors;
};
