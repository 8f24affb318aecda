// The interface's language: which one the system, the stored choice and
// --lang give; messages made below the window translated where they are
// shown, by the templates they were made from, nested reasons included.
#include "app/CommandLine.h"
#include "app/RunPresenter.h"
#include "app/Translation.h"
#include "client/RunPause.h"
#include "client/RunRules.h"
#include "client/SongData.h"
#include "tests/support/FakeService.h"
#include "tests/support/HanText.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>

#include <gtest/gtest.h>

namespace {

struct TSystemCase {
    QStringList UiLanguages;
    TUiLanguage Expected;
};

TEST(TranslationTest, TheSystemsFirstLanguageDecides) {
    const TSystemCase cases[] = {
        {{}, TUiLanguage::Chinese},
        {{QStringLiteral("C")}, TUiLanguage::Chinese},
        {{QStringLiteral("POSIX")}, TUiLanguage::Chinese},
        {{QStringLiteral("zh-CN"), QStringLiteral("zh")}, TUiLanguage::Chinese},
        {{QStringLiteral("zh-Hant-TW")}, TUiLanguage::Chinese},
        {{QStringLiteral("zh_CN.UTF-8")}, TUiLanguage::Chinese},
        {{QStringLiteral("en-US"), QStringLiteral("en")}, TUiLanguage::English},
        {{QStringLiteral("de-DE")}, TUiLanguage::English},
        // Only the first counts: a German desktop with Chinese as a fallback.
        {{QStringLiteral("de-DE"), QStringLiteral("zh-CN")}, TUiLanguage::English},
        {{QStringLiteral("zh-CN"), QStringLiteral("en-US")}, TUiLanguage::Chinese},
    };
    for (const TSystemCase& one : cases)
        EXPECT_EQ(SystemUiLanguage(one.UiLanguages), one.Expected) << one.UiLanguages.join(QLatin1Char(',')).toStdString();
}

TEST(TranslationTest, TheOptionBeatsTheStoredChoiceWhichBeatsTheSystem) {
    const QStringList english{QStringLiteral("en-US")};
    const QStringList chinese{QStringLiteral("zh-CN")};
    EXPECT_EQ(DecideUiLanguage(QString(), ulcSystem, english), TUiLanguage::English);
    EXPECT_EQ(DecideUiLanguage(QString(), ulcChinese, english), TUiLanguage::Chinese);
    EXPECT_EQ(DecideUiLanguage(QString(), ulcEnglish, chinese), TUiLanguage::English);
    EXPECT_EQ(DecideUiLanguage(QStringLiteral("zh"), ulcEnglish, english), TUiLanguage::Chinese);
    EXPECT_EQ(DecideUiLanguage(QStringLiteral("en"), ulcChinese, chinese), TUiLanguage::English);
    // A stored value the program never writes reads as 跟随系统.
    EXPECT_EQ(DecideUiLanguage(QString(), 7, english), TUiLanguage::English);
}

TEST(TranslationTest, TheLangOptionTakesZhOrEnAndIsFoundBeforeTheCommandLineIsRead) {
    EXPECT_EQ(ParseCommandLine({QStringLiteral("tivrel"), QStringLiteral("--lang"), QStringLiteral("en")}).Lang,
              QStringLiteral("en"));
    const TCommandLine wrong = ParseCommandLine({QStringLiteral("tivrel"), QStringLiteral("--lang=fr")});
    EXPECT_EQ(wrong.Action, TCommandLine::UsageError);
    EXPECT_EQ(wrong.Error, QStringLiteral("--lang 只能是 zh 或 en：fr。"));
    EXPECT_EQ(PeekLangOption({QStringLiteral("tivrel"), QStringLiteral("list"), QStringLiteral("--lang"),
                              QStringLiteral("en"), QStringLiteral("x")}),
              QStringLiteral("en"));
    EXPECT_EQ(PeekLangOption({QStringLiteral("tivrel"), QStringLiteral("--lang=zh")}), QStringLiteral("zh"));
    EXPECT_EQ(PeekLangOption({QStringLiteral("tivrel"), QStringLiteral("--"), QStringLiteral("--lang=en")}),
              QString());
}

class TMessageTranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(UseUiLanguage(TUiLanguage::English, TestDataPath(QStringLiteral("messages-fixture"))));
    }
    void TearDown() override { UseUiLanguage(TUiLanguage::Chinese); }
};

struct TMessageCase {
    const char* Chinese;
    const char* English;
};

TEST_F(TMessageTranslationTest, AMessageIsTranslatedByItsTemplateAndItsArgumentsByTheirs) {
    const TMessageCase cases[] = {
        {"需要付费", "Paid song"},
        // A song's name stays; its reason is a message of its own.
        {"下载失败：Song A（需要付费）", "Download failed: Song A (Paid song)"},
        // A reason inside a reason, and the library's message in brackets as it is.
        {"下载失败：无法连接服务器（Failed to connect to 127.0.0.1 port 9: Connection refused）",
         "Download failed: Cannot connect to the server (Failed to connect to 127.0.0.1 port 9: Connection refused)"},
        // A name with brackets of its own.
        {"下载失败：Song（Live）（需要付费）", "Download failed: Song（Live） (Paid song)"},
        {"歌单共 300 首，只读到 100 首：无法连接服务器（timeout）",
         "The playlist has 300 songs, only 100 were read: Cannot connect to the server (timeout)"},
        // Arguments in another order than the source's, and % signs in them.
        {"12 秒后第 2 次重试", "Try 2 in 12 s"},
        {"下载失败：100%1（需要付费）", "Download failed: 100%1 (Paid song)"},
        // No template: shown as it is (an unfinished entry and "%1" alone are none).
        {"Song A", "Song A"},
        {"未翻译的消息", "未翻译的消息"},
        {"", ""},
    };
    for (const TMessageCase& one : cases)
        EXPECT_EQ(TrMessage(QString::fromUtf8(one.Chinese)), QString::fromUtf8(one.English)) << one.Chinese;
}

TEST(TranslationTest, ChineseShowsEveryTextAsItsSource) {
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::Chinese));
    EXPECT_EQ(Tr("Settings", "界面语言："), QStringLiteral("界面语言："));
    EXPECT_EQ(TrMessage(QStringLiteral("下载失败：Song A（需要付费）")), QStringLiteral("下载失败：Song A（需要付费）"));
}

// A song's or a playlist's name is data, even when it reads like a message:
// the templates that carry one leave it as it is.
TEST(TranslationTest, ASongsNameStaysAsItIsEvenWhenItReadsLikeAMessage) {
    const struct {
        const char* Chinese;
        const char* English;
    } cases[] = {
        {"下载失败：已停止（需要付费）", "Download failed: 已停止 (Paid song)"},
        {"歌单：下载完成", "Playlist: 下载完成"},
        {"「已停止.mp3」是另一首歌的文件，不会被替换；「需要付费」改存为「已停止 (2).mp3」",
         "\"已停止.mp3\" is another song's file and is not replaced; \"需要付费\" is saved as \"已停止 (2).mp3\""},
    };
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    for (const auto& c : cases)
        EXPECT_EQ(TrMessage(QString::fromUtf8(c.Chinese)), QString::fromUtf8(c.English)) << c.Chinese;
    UseUiLanguage(TUiLanguage::Chinese);
}

// Qt's own texts (a message box's buttons) in the interface's language too,
// from the translations that come with Qt.
TEST(TranslationTest, QtsOwnTextsFollowTheInterfacesLanguage) {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
        GTEST_SKIP() << "Qt's Chinese is not installed (scripts/install-deps installs qt6-translations-l10n)";
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::Chinese));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
    UseUiLanguage(TUiLanguage::Chinese);
}

TEST(TranslationTest, TheBuiltInEnglishIsCompiledIntoTheProgram) {
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    EXPECT_EQ(CurrentUiLanguage(), TUiLanguage::English);
    EXPECT_EQ(Tr("Settings", "界面语言："), QStringLiteral("Interface language:"));
    UseUiLanguage(TUiLanguage::Chinese);
    EXPECT_EQ(CurrentUiLanguage(), TUiLanguage::Chinese);
}

} // namespace

namespace {

// The messages the run itself makes, as the window and the command line show
// them: in English with the built-in translations, in Chinese as they were
// made.
TEST(TranslationTest, TheRunsOwnMessagesShowInTheInterfacesLanguage) {
    TSongInfo checked;
    checked.Code = 30020;
    TRunRow failed;
    failed.State = TSongState::Failed;
    failed.Reason = Refusal(checked);
    TRunRow receiving;
    receiving.State = TSongState::Running;
    receiving.Received = 50;
    receiving.Total = 200;
    TRunSummary some;
    some.Saved = 3;
    some.Failed = 2;
    TRunSummary stopped = some;
    stopped.NotDone = 4;
    stopped.Stopped = true;
    const TRunPause pause = TimedPause(TPauseKind::Network, QStringLiteral("网络已断开，恢复后自动继续"),
                                       TRunClock::TTime(), std::chrono::seconds(30));
    struct TMade {
        QString Chinese;
        const char* English;
    };
    const TMade cases[] = {
        {RowRemark(failed), "Download failed: The service asks for a security check (30020)"},
        {RowRemark(receiving), "Downloading 25%"},
        {some.Text(), "Downloads ended: 3 saved, 2 failed"},
        {TRunSummary().Text(), "All songs downloaded"},
        {stopped.Text(), "Stopped: 3 saved, 2 failed, 4 not downloaded"},
        {pause.Text(), "The network is down; downloads continue once it is back; downloads paused, continuing in 30 s"},
    };
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    for (const TMade& one : cases)
        EXPECT_EQ(TrMessage(one.Chinese), QString::fromUtf8(one.English)) << one.Chinese.toStdString();
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::Chinese));
    for (const TMade& one : cases) {
        EXPECT_TRUE(HasHan(one.Chinese)) << one.Chinese.toStdString();
        EXPECT_EQ(TrMessage(one.Chinese), one.Chinese);
    }
}

} // namespace
