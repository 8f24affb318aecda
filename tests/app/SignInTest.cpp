// "使用我的登录信息" in the real window: a pasted header or a cookies file
// taken, its cookies on the song-data requests of the runs begun after and on
// nothing else; turned off, gone; a value never in the pane or the log. (The
// test main points the session bus at nowhere: no secret store answers, so
// the sign-in is kept for the session and the pane says so.)
#include "app/SignInSetting.h"
#include "tests/app/AppFixture.h"
#include "tests/support/FakeSongs.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class SignInWindowTest : public TAppTest {
protected:
    void OpenListed() {
        FSongs.ServePage("/share", {{"HASH0", "歌曲 0"}});
        // Audio from another host name, as the service's CDN.
        FSongs.SetPlayUrlBase("https://localhost:" + std::to_string(FSvc.Port()));
        Open();
        FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == 1 && FForm->Button_Test->isEnabled(); }));
    }
    // One "开始下载" to its end; the Cookie headers of its song-data and
    // audio requests.
    std::pair<std::string, std::string> Download() {
        FSvc.ClearRequests();
        FForm->Button_Download->click();
        EXPECT_TRUE(WaitFor([&] { return FForm->配置->isEnabled(); }));
        std::pair<std::string, std::string> sent{"(none)", "(none)"};
        for (const TRecordedRequest& r : FSvc.Requests()) {
            if (r.Path == "/yy/index.php")
                sent.first = r.Header("Cookie");
            else if (r.Path.rfind("/audio/", 0) == 0)
                sent.second = r.Header("Cookie");
        }
        return sent;
    }
    TSignInDialog* OpenDialog() {
        FForm->CheckBox_SignIn->click();
        // Off until something is given.
        EXPECT_FALSE(FForm->CheckBox_SignIn->isChecked());
        TSignInDialog* dialog = FForm->SignIn->Dialog();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    bool PaneHolds(const QString& AText) const { return FForm->MemoLines().join(QLatin1Char('\n')).contains(AText); }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

TEST_F(SignInWindowTest, APastedHeaderGoesWithTheSongDataUntilTurnedOff) {
    OpenListed();
    EXPECT_EQ(FForm->CheckBox_SignIn->accessibleName(), QStringLiteral("使用我的登录信息"));
    EXPECT_EQ(Download(), std::make_pair(std::string(), std::string()));

    TSignInDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // A header that does not read keeps the dialog open with the reason.
    dialog->Edit_SignInHeader->setText(QStringLiteral("kg_mid=SECRETMID; junk"));
    dialog->Button_SignInUse->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Label_SignInError->text().startsWith(QStringLiteral("粘贴的 Cookie 第 2 项无法读取")));
    EXPECT_FALSE(FForm->CheckBox_SignIn->isChecked());
    dialog->Edit_SignInHeader->setText(QStringLiteral("Cookie: kg_mid=SECRETMID; token=SECRETTOKEN"));
    dialog->Button_SignInUse->click();
    ASSERT_TRUE(WaitFor([&] { return FForm->SignIn->Dialog() == nullptr; }));
    EXPECT_TRUE(FForm->CheckBox_SignIn->isChecked());
    EXPECT_TRUE(PaneHolds(QStringLiteral("已使用你的登录信息（2 个 Cookie）")));
    ASSERT_TRUE(WaitFor([&] { return PaneHolds(QStringLiteral("没有可用的系统密钥服务，登录信息只在本次运行中使用")); }));

    EXPECT_EQ(Download(), std::make_pair(std::string("kg_mid=SECRETMID; token=SECRETTOKEN"), std::string()));

    FForm->CheckBox_SignIn->click();
    EXPECT_FALSE(FForm->CheckBox_SignIn->isChecked());
    EXPECT_EQ(Download(), std::make_pair(std::string(), std::string()));
    for (const char* value : {"SECRETMID", "SECRETTOKEN"}) {
        EXPECT_FALSE(PaneHolds(QLatin1String(value)));
        EXPECT_FALSE(LogLines().join(QLatin1Char('\n')).contains(QLatin1String(value)));
    }
}

TEST_F(SignInWindowTest, ACookiesFileIsTakenWithTheServicesCookiesOnly) {
    OpenListed();
    const QString file = Path(QStringLiteral("cookies.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("127.0.0.1\tFALSE\t/\tFALSE\t0\tkg_mid\tSECRETMID\n"
                  ".example.org\tTRUE\t/\tFALSE\t0\tsid\tSECRETOTHER\n");
    }
    FForm->SignIn->ChooseFile = [file] { return file; };
    TSignInDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Button_SignInFile->click();
    ASSERT_TRUE(WaitFor([&] { return FForm->SignIn->Dialog() == nullptr; }));
    EXPECT_TRUE(PaneHolds(QStringLiteral("已使用你的登录信息（1 个 Cookie，已忽略 1 个其他网站的 Cookie）")));
    EXPECT_EQ(Download(), std::make_pair(std::string("kg_mid=SECRETMID"), std::string()));
    EXPECT_FALSE(PaneHolds(QStringLiteral("SECRET")));
    EXPECT_FALSE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("SECRET")));
}

// "导出诊断信息": the answers of the last fetch and its runs that could not be
// used, written into a folder of the one picked, the user's cookies nowhere.
TEST_F(SignInWindowTest, TheAnswersThatCouldNotBeUsedAreExported) {
    FSongs.SetData("HASH0", TFakeSongs::TData::Refused20010);
    OpenListed();
    TSignInDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Edit_SignInHeader->setText(QStringLiteral("kg_mid=SECRETMID; token=SECRETTOKEN"));
    dialog->Button_SignInUse->click();
    Download();
    EXPECT_EQ(FForm->Button_ExportAnswers->accessibleName(), QStringLiteral("导出诊断信息"));
    const QString parent = Path(QStringLiteral("报告"));
    ASSERT_TRUE(QDir().mkpath(parent));
    FForm->ChooseExportFolder = [parent] { return parent; };
    FForm->Button_ExportAnswers->click();
    const QStringList made = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0].startsWith(QStringLiteral("Tivrel诊断信息-")));
    const QDir dir(QDir(parent).filePath(made[0]));
    // Signed in, each of the song's tries asks both sources: the song-data
    // refusal and the second source's empty answer, each time.
    const QStringList files = dir.entryList(QDir::Files);
    ASSERT_GE(files.size(), 3);
    EXPECT_EQ(files.first(), QStringLiteral("answer-001.txt"));
    EXPECT_EQ(files.last(), QStringLiteral("index.txt"));
    EXPECT_TRUE(PaneHolds(QStringLiteral("已导出诊断信息（%1 个服务无法使用的回答）到 ").arg(files.size() - 1)));
    QFile index(dir.filePath(QStringLiteral("index.txt")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(index.readAll());
    EXPECT_EQ((files.size() - 1) % 2, 0);
    EXPECT_EQ(text.count(QStringLiteral("\t歌曲数据\t200\t")), (files.size() - 1) / 2) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\t移动端接口\t200\t")), (files.size() - 1) / 2) << text.toStdString();
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains("SECRETMID")) << name.toStdString();
        EXPECT_FALSE(bytes.contains("SECRETTOKEN")) << name.toStdString();
    }
    // A new fetch begins a new set.
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == 1 && FForm->Button_Test->isEnabled(); }));
    FForm->Button_ExportAnswers->click();
    EXPECT_TRUE(PaneHolds(QStringLiteral("已导出诊断信息（0 个服务无法使用的回答）到 ")));
}

} // namespace
