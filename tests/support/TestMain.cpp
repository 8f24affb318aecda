// Test main of every test program: libcurl's global set-up once, before any
// thread starts, the Qt application object (offscreen for widget tests), and
// the test CA trusted by the HTTP layer; no secret store.
#include "platform/CurlGlobal.h"
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"
#include "tests/support/FakeService.h"

#include <gtest/gtest.h>

#ifdef TIVREL_TEST_WIDGETS
#include <QApplication>
using TTestApp = QApplication;
#else
#include <QCoreApplication>
using TTestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    TCurlGlobal curl;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test may reach the desktop's secret store: the session bus is
    // pointed at nowhere, so the window keeps a proxy password for the
    // session only. The secret-store test brings a bus and a store of its own.
    if (!qEnvironmentVariableIsSet("TIVREL_TEST_SECRET_BUS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tivrel-test-bus");
    TTestApp app(argc, argv);
    NetHttpAddCaFile(TestDataPath(QStringLiteral("ca.pem")));
    // No connection outlives what holds the transfer thread: a test that
    // counts connections sees only its own. Tests of the idle time set one.
    TTransferThread::SetIdleTime(std::chrono::milliseconds(0));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
