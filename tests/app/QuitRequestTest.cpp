// A clean end on SIGTERM and SIGINT: the real signal reaches the window
// through the pipe and closes it as its close button does, so a changed link
// is in the settings file afterwards and the log says why the window closed.
#include "tests/app/AppFixture.h"

#include "app/QuitRequests.h"
#include "platform/IniFile.h"

#include <QLineEdit>

#include <csignal>

namespace {

class QuitRequestTest : public TAppTest {
protected:
    QString StoredLink() const {
        return TIniFile(Path(QStringLiteral("tivrel.ini")))
            .ReadString(QStringLiteral("Main"), QStringLiteral("歌单地址"), QStringLiteral("<missing>"));
    }
};

TEST_F(QuitRequestTest, ASignalClosesTheWindowAndTheChangedLinkIsStored) {
    struct TCase {
        const char* Name;
        int Signal;
    };
    const TCase cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    CatchQuitSignals();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString link = QStringLiteral("https://example.com/歌单/") + QString::fromUtf8(c.Name);
        TForm_Main& form = Open();
        TQuitRequests quit(&form);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.Edit_URL->setText(link);
        ASSERT_EQ(std::raise(c.Signal), 0);
        ASSERT_TRUE(WaitFor([&] { return form.Closing() && !form.isVisible(); }));
        EXPECT_EQ(StoredLink(), link);
        EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral("]:收到结束信号，关闭窗口")))
            << LogLines().join('\n').toStdString();
        FForm.reset();
        TQLog::Instance().Shutdown();
    }
    EXPECT_TRUE(FErrors.isEmpty());
}

} // namespace
