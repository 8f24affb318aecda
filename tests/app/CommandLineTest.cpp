// The command line: what each form of it asks for, and what a wrong one says.
#include "app/CommandLine.h"

#include "app/Translation.h"
#include "tests/platform/PrintCases.h"
#include "tests/support/HanText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace {

// One row of the table: the arguments and the parse result they must give. Name also becomes the
// test's name; DataDir and ErrorStart are UTF-8 text that the test turns into QString.
struct TArgsCase {
    const char* Name;
    QStringList Args; // after the program
    TCommandLine::TAction Action;
    bool Portable;
    const char* DataDir;
    const char* ErrorStart; // UsageError: the start of the message
};
PRINT_CASE_BY_NAME(TArgsCase)

class CommandLineTest : public ::testing::TestWithParam<TArgsCase> {};

TEST_P(CommandLineTest, ReadsWhatIsAsked) {
    const TArgsCase& c = GetParam();
    // The rows leave out the program, so its path is put in front as the first argument.
    const TCommandLine cmd = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tivrel")} + c.Args);
    EXPECT_EQ(cmd.Action, c.Action);
    EXPECT_EQ(cmd.FileMode.Portable, c.Portable);
    EXPECT_EQ(cmd.FileMode.DataDir, QString::fromUtf8(c.DataDir));
    // Only the start of a usage message is fixed by the table; for every other action the message
    // has to be empty.
    if (c.Action == TCommandLine::UsageError)
        EXPECT_TRUE(cmd.Error.startsWith(QString::fromUtf8(c.ErrorStart))) << cmd.Error.toStdString();
    else
        EXPECT_TRUE(cmd.Error.isEmpty()) << cmd.Error.toStdString();
}

using A = TCommandLine;
INSTANTIATE_TEST_SUITE_P(
    App, CommandLineTest,
    ::testing::Values(
        TArgsCase{"Nothing", {}, A::Run, false, "", ""},
        TArgsCase{"Portable", {"--portable"}, A::Run, true, "", ""},
        TArgsCase{"DataDir", {"--data-dir", "/srv/歌"}, A::Run, false, "/srv/歌", ""},
        TArgsCase{"DataDirJoined", {"--data-dir=rel"}, A::Run, false, "rel", ""},
        TArgsCase{"Both", {"--portable", "--data-dir", "d"}, A::Run, true, "d", ""},
        TArgsCase{"Help", {"--help"}, A::Help, false, "", ""},
        TArgsCase{"HelpShort", {"-h"}, A::Help, false, "", ""},
        TArgsCase{"HelpWins", {"--version", "--help"}, A::Help, false, "", ""},
        TArgsCase{"Version", {"--version"}, A::Version, false, "", ""},
        TArgsCase{"VersionShort", {"-v"}, A::Version, false, "", ""},
        TArgsCase{"UnknownLong", {"--frobnicate"}, A::UsageError, false, "", "不认识的选项：--frobnicate。（"},
        TArgsCase{"UnknownShort", {"-x"}, A::UsageError, false, "", "不认识的选项：-x。（"},
        TArgsCase{"UnknownBeforeHelp", {"--nope", "--help"}, A::UsageError, false, "", "不认识的选项：--nope"},
        TArgsCase{"DataDirWithoutFolder", {"--data-dir"}, A::UsageError, false, "", "命令行有误。（Missing value"},
        TArgsCase{"DataDirEmpty", {"--data-dir", ""}, A::UsageError, false, "", "--data-dir 后面要跟一个文件夹"},
        TArgsCase{"Positional", {"https://example.com/a"}, A::UsageError, false, "", "多余的参数：https://"},
        TArgsCase{"QuietDownload", {"download", "x", "-q", "--json", "--no-progress"}, A::Download, false, "", ""},
        TArgsCase{"VerboseList", {"list", "x", "--verbose", "--json"}, A::List, false, "", ""},
        TArgsCase{"QuietAndVerbose", {"list", "x", "--quiet", "--verbose"}, A::UsageError, false, "",
                  "--quiet 和 --verbose 只能选一个"},
        TArgsCase{"QuietAlone", {"-q"}, A::UsageError, false, "", "--quiet 只用于 list 和 download。"},
        TArgsCase{"NoProgressOfList", {"list", "x", "--no-progress"}, A::UsageError, false, "",
                  "--no-progress 只用于 download"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(CommandLineReport, HelpAndVersionSucceedAndAUsageErrorGivesTwo) {
    EXPECT_EQ(ReportCommandLine({}, QStringLiteral("tivrel")), 0);
    TCommandLine help;
    help.Action = TCommandLine::Help;
    // googletest allows one capture per stream at a time, so each one has to be ended by
    // GetCapturedStdout before the next starts.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReportCommandLine(help, QStringLiteral("/usr/bin/tivrel")), 0);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // The program is given with its full path, but the usage must show the bare tivrel.
    EXPECT_TRUE(out.startsWith(QStringLiteral("用法：tivrel [选项] [list|download <链接>]\n"))) << out.toStdString();
    for (const char* option : {"--help", "--version", "--portable", "--data-dir <文件夹>"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(option))) << option;

    TCommandLine version;
    version.Action = TCommandLine::Version;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReportCommandLine(version, QStringLiteral("tivrel")), 0);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("Tivrel工具 ") + QStringLiteral(TIVREL_VERSION) + QLatin1Char('\n'));

    // A usage error: what is wrong on one line, then where the usage is.
    const TCommandLine wrong = ParseCommandLine({QStringLiteral("tivrel"), QStringLiteral("--nope")});
    // Usage errors are expected on stderr, with 2 as the result. The message comes from the parser
    // and the report appends the line break and the hint, so the message itself must hold no line
    // break.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportCommandLine(wrong, QStringLiteral("/usr/bin/tivrel")), 2);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
              wrong.Error + QStringLiteral("\n用法见 tivrel --help\n"));
    EXPECT_FALSE(wrong.Error.contains(QLatin1Char('\n'))) << wrong.Error.toStdString();
}

// "<sub-command> --help" asks for that sub-command's usage, which names its
// own options and those of both, never the other one's.
TEST(CommandLineReport, EachSubCommandHasItsOwnHelp) {
    const struct {
        QStringList Args;
        const char* HelpFor;
        const char* FirstLine;
        std::vector<const char*> Shown;
        std::vector<const char*> NotShown;
    } cases[] = {
        {{"--help"},
         "",
         "用法：tivrel [选项] [list|download <链接>]",
         {"--version", "--json", "--jobs <数目>", "download：同时下载的歌曲数", "tivrel list --help"},
         {}},
        {{"list", "--help"},
         "list",
         "用法：tivrel list <链接> [选项]",
         {"--json", "输出一个 JSON 数组。", "-q, --quiet", "--verbose", "--proxy <代理>", "--data-dir <文件夹>",
          "-h, --help", "退出码：0 成功"},
         {"--output", "--jobs", "--lyrics", "--no-progress", "--version", "list：", "JSON Lines", "每首歌的结果"}},
        {{"download", "https://example.com/x", "-h"},
         "download",
         "用法：tivrel download <链接> [选项]",
         {"--output <文件夹>", "--jobs <数目>", "同时下载的歌曲数，1 到 10，默认 5。", "--pattern <格式>",
          "--skip-existing", "--no-tags", "--lyrics", "--proxy-user <用户>", "--portable", "1 有歌曲失败",
          "--json", "每首歌的结果一行 JSON，最后一行是汇总，写到标准输出。", "--no-progress", "-q, --quiet"},
         {"--version", "download：", "list：", "JSON 数组"}},
        {{"--help", "download"}, "download", "用法：tivrel download <链接> [选项]", {"--jobs"}, {"JSON 数组"}},
    };
    for (const auto& c : cases) {
        const TCommandLine cmd = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tivrel")} + c.Args);
        ASSERT_EQ(cmd.Action, TCommandLine::Help) << c.Args.join(' ').toStdString();
        EXPECT_EQ(cmd.HelpFor, QString::fromUtf8(c.HelpFor));
        testing::internal::CaptureStdout();
        EXPECT_EQ(ReportCommandLine(cmd, QStringLiteral("/usr/bin/tivrel")), 0);
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(out.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.FirstLine)) << out.toStdString();
        for (const char* text : c.Shown)
            EXPECT_TRUE(out.contains(QString::fromUtf8(text))) << c.Args.join(' ').toStdString() << ": " << text;
        for (const char* text : c.NotShown)
            EXPECT_FALSE(out.contains(QString::fromUtf8(text))) << c.Args.join(' ').toStdString() << ": " << text;
    }
}

// The options a text names ("--jobs", "-q").
QSet<QString> OptionsNamed(const QString& AText) {
    QSet<QString> names;
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s\\[|,])(--?[a-z][a-z-]*)"));
    for (auto it = option.globalMatch(AText); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

class CommandLineLanguage : public ::testing::Test {
protected:
    void TearDown() override { UseUiLanguage(TUiLanguage::Chinese); }
    // What ReportCommandLine prints for AArgs in ALanguage (stdout, then stderr).
    static QString Said(TUiLanguage ALanguage, const QStringList& AArgs, int* ACode = nullptr) {
        EXPECT_TRUE(UseUiLanguage(ALanguage));
        const TCommandLine cmd = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tivrel")} + AArgs);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = ReportCommandLine(cmd, QStringLiteral("/usr/bin/tivrel"));
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout()) +
                            QString::fromStdString(testing::internal::GetCapturedStderr());
        if (ACode)
            *ACode = code;
        return out;
    }
};

// Each command's help in English: no Chinese but the caption, the same
// options as the Chinese help, and the sub-command's options alone.
TEST_F(CommandLineLanguage, EveryHelpInEnglishNamesTheSameOptionsWithoutChinese) {
    const QStringList helps[] = {{QStringLiteral("--help")},
                                 {QStringLiteral("list"), QStringLiteral("--help")},
                                 {QStringLiteral("download"), QStringLiteral("--help")}};
    for (const QStringList& args : helps) {
        const QString chinese = Said(TUiLanguage::Chinese, args);
        const QString english = Said(TUiLanguage::English, args);
        EXPECT_TRUE(HasHan(chinese)) << chinese.toStdString();
        EXPECT_FALSE(HasHan(QString(english).remove(QStringLiteral("Tivrel工具")))) << english.toStdString();
        EXPECT_EQ(OptionsNamed(english), OptionsNamed(chinese)) << english.toStdString();
        EXPECT_EQ(english.count(QLatin1Char('\n')), chinese.count(QLatin1Char('\n'))) << english.toStdString();
        // Every option has its description after its names.
        for (const QString& line : english.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("  -")))
                EXPECT_NE(line.mid(2, 24).trimmed(), line.mid(2).trimmed()) << line.toStdString();
    }
    const QString list = Said(TUiLanguage::English, {QStringLiteral("list"), QStringLiteral("--help")});
    EXPECT_TRUE(list.startsWith(QStringLiteral("Usage: tivrel list <link> [options]\n"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("  --json                  Print one JSON array.\n"))) << list.toStdString();
    EXPECT_FALSE(list.contains(QStringLiteral("--jobs"))) << list.toStdString();
    const QString download = Said(TUiLanguage::English, {QStringLiteral("download"), QStringLiteral("--help")});
    EXPECT_TRUE(download.contains(QStringLiteral("Songs downloaded at once, 1 to 10, default 5."))) << download.toStdString();
}

// Every usage error in both languages: two lines and exit code 2, told in
// Chinese as its source says, and in English without any Chinese.
TEST_F(CommandLineLanguage, EveryUsageErrorIsToldInTheInterfacesLanguage) {
    const QStringList cases[] = {
        {"--frobnicate"},
        {"-x"},
        {"--data-dir"},
        {"--data-dir", ""},
        {"https://example.com/a"},
        {"download"},
        {"list", "x", "y"},
        {"download", "x", "--jobs", "11"},
        {"download", "x", "--pattern", "x"},
        {"download", "x", "--quality", "flac"},
        {"download", "x", "--output", " "},
        {"list", "x", "--output", "o"},
        {"--json"},
        {"--proxy", "http://127.0.0.1:8080"},
        {"list", "x", "-q", "--verbose"},
        {"list", "x", "--proxy", "socks5://127.0.0.1:1080"},
        {"list", "x", "--proxy", "http://127.0.0.1"},
        {"list", "x", "--proxy", "http://u:p@127.0.0.1:8080"},
        {"list", "x", "--proxy", "http://127.0.0.1:8080/p"},
        {"list", "x", "--proxy", "not a proxy"},
        {"list", "x", "--cookies", " "},
        {"list", "x", "--keep-answers", " "},
        {"--print-service", "list"},
        {"--lang", "fr"},
    };
    for (const QStringList& args : cases) {
        int zhCode = 0;
        int enCode = 0;
        const QString chinese = Said(TUiLanguage::Chinese, args, &zhCode);
        const QString english = Said(TUiLanguage::English, args, &enCode);
        EXPECT_EQ(zhCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(enCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(HasHan(chinese)) << chinese.toStdString();
        EXPECT_FALSE(HasHan(english)) << english.toStdString();
        EXPECT_TRUE(english.endsWith(QStringLiteral("\nFor the usage, see tivrel --help\n"))) << english.toStdString();
        EXPECT_EQ(english.count(QLatin1Char('\n')), 2) << english.toStdString();
    }
}

// The file name patterns in the stored settings' words or in English.
TEST(CommandLineReport, ThePatternTakesTheStoredWordsOrEnglishOnes) {
    const struct {
        const char* Value;
        int Pattern;
    } cases[] = {{"歌名", 0}, {"title", 0}, {"Title", 0}, {"歌手 - 歌名", 1}, {"singer-title", 1}, {" singer-title ", 1}};
    for (const auto& c : cases) {
        const TCommandLine cmd = ParseCommandLine(
            {QStringLiteral("tivrel"), QStringLiteral("download"), QStringLiteral("x"), QStringLiteral("--pattern"),
             QString::fromUtf8(c.Value)});
        ASSERT_EQ(cmd.Action, TCommandLine::Download) << c.Value << ": " << cmd.Error.toStdString();
        EXPECT_EQ(cmd.Pattern, c.Pattern) << c.Value;
    }
}

} // namespace
