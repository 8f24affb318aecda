/*
 * Drives the program's main window for a benchmark by clicking its real buttons and judging
 * progress from the rows and the message pane. Listing comes first, since the download works on
 * the rows it leaves. TBenchWindowApp surrounds both: it redirects process-wide paths and error
 * boxes for its lifetime, and Finish turns recorded boxes into the exit code.
 */
#include "bench/support/BenchWindow.h"

#include "app/BackgroundWork.h"
#include "app/ErrorBox.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/UiProbe.h"
#include "platform/AppPaths.h"
#include "platform/NetHttpClient.h"
#include "tests/support/FakeService.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

namespace {

// Offscreen unless the caller chose a platform; set before QApplication.
int& WithPlatform(int& argc) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Figures appear as they are measured, also when written to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // QApplication keeps this reference, so the caller's own argc is passed through, not a copy.
    return argc;
}

} // namespace

bool ListSongs(TForm_Main& AForm, const QString& AUrl, int ASongs) {
    AForm.Edit_URL->setText(AUrl);
    AForm.Button_Test->click();
    const QString total = QStringLiteral("==>总计曲目：%1 首").arg(ASongs);
    const bool listed = RunEventLoopUntil(
        [&] { return AForm.RowCount() == ASongs && CountMemoLines(AForm, total) >= 1; }, AForm.Memo_Msg,
        &QPlainTextEdit::textChanged, 60000);
    if (!listed)
        std::fprintf(stderr, "the %d songs were not listed: %s\n", ASongs,
                     qPrintable(AForm.MemoLines().join(QLatin1Char('|'))));
    return listed;
}

TDownloadClick ClickDownloadAndWait(TForm_Main& AForm, int ASongs) {
    TDownloadClick result;
    const QString doneLine = QStringLiteral("==>全部下载完成");
    // The pane may hold end lines of earlier downloads: with 2 there already, only a third ends
    // the wait.
    const int before = CountMemoLines(AForm, doneLine);
    QElapsedTimer clock;
    clock.start();
    qint64 doneAt = -1;
    bool failed = false;
    AForm.Button_Download->click();
    const bool ended = RunEventLoopUntil(
        [&] {
            if (CountMemoLines(AForm, doneLine) > before) {
                // Read as soon as the line is seen, so leaving the event loop is not timed.
                doneAt = clock.nsecsElapsed();
                return true;
            }
            for (int i = 0; i < ASongs && !failed; ++i)
                failed = AForm.RowTexts(i).value(5) == QStringLiteral("下载失败,稍后重试");
            return failed;
        },
        AForm.Memo_Msg, &QPlainTextEdit::textChanged, 300000);
    // A failed row also ends the wait with true, so ended alone does not mean success.
    result.Ok = ended && !failed;
    // Without an end line doneAt is still -1, so Seconds means something only when Ok is true.
    result.Seconds = double(doneAt) / 1e9;
    if (failed)
        std::fprintf(stderr, "a song failed: %s\n", qPrintable(AForm.MemoLines().join(QLatin1Char('|'))));
    return result;
}

TBenchWindowApp::TBenchWindowApp(int& argc, char** argv) : FApp(WithPlatform(argc), argv) {
    // Windows open and close in turn; none ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale::c());
    NetHttpAddCaFile(TestDataPath(QStringLiteral("ca.pem")));
    if (!FDir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return;
    }
    SetExeFilePathForTests(FDir.path() + QStringLiteral("/tivrel"));
    SetErrorBoxHook([this](const QString& AMsg) { FErrors.append(AMsg); });
}

TBenchWindowApp::~TBenchWindowApp() {
    // The hook captured this, so it must go before FErrors is destroyed.
    SetErrorBoxHook({});
    SetExeFilePathForTests(QString());
}

int TBenchWindowApp::Finish(int ARc, int AWaitMsecs) {
    // Stopped first, so that the load and the error list are read after the work.
    StopBackgroundWork(AWaitMsecs);
    std::printf("load after: %s\n", LoadAverage().c_str());
    for (const QString& e : FErrors) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(e));
        // Replaces any ARc, 0 or not.
        ARc = 1;
    }
    return ARc;
}
