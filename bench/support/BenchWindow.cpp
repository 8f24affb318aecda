#include "bench/support/BenchWindow.h"

#include "app/ErrorBox.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "platform/AppPaths.h"
#include "platform/NetHttpClient.h"
#include "tests/support/FakeService.h"

#include <QLocale>

#include <cstdio>

namespace {

// Offscreen unless the caller chose a platform; set before QApplication.
int& WithPlatform(int& argc) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Figures appear as they are measured, also when written to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return argc;
}

} // namespace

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
    SetErrorBoxHook({});
    SetExeFilePathForTests(QString());
}

int TBenchWindowApp::Finish(int ARc, int AWaitMsecs) {
    StopBackgroundWork(AWaitMsecs);
    std::printf("load after: %s\n", LoadAverage().c_str());
    for (const QString& e : FErrors) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(e));
        ARc = 1;
    }
    return ARc;
}
