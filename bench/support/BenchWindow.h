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

class TForm_Main;

// 获取歌单 on AUrl, waiting until the window lists ASongs rows and the pane
// its total; false (said on stderr) after a minute.
bool ListSongs(TForm_Main& AForm, const QString& AUrl, int ASongs);

// 开始下载 over the ASongs rows, waiting for one more "全部下载完成" line.
// A row waiting for its retry ends the wait at once (the time would measure
// the pause): Ok is false then and the pane is printed.
struct TDownloadClick {
    bool Ok = false;
    double Seconds = 0; // the click to the end line
};
TDownloadClick ClickDownloadAndWait(TForm_Main& AForm, int ASongs);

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
