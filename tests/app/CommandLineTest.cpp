// The command line: what each form of it asks for, and what a wrong one says.
#include "app/CommandLine.h"

#include "tests/platform/PrintCases.h"

#include <gtest/gtest.h>

namespace {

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
    const TCommandLine cmd = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tivrel")} + c.Args);
    EXPECT_EQ(cmd.Action, c.Action);
    EXPECT_EQ(cmd.FileMode.Portable, c.Portable);
    EXPECT_EQ(cmd.FileMode.DataDir, QString::fromUtf8(c.DataDir));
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
        TArgsCase{"Positional", {"https://example.com/a"}, A::UsageError, false, "", "多余的参数：https://"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(CommandLineReport, HelpAndVersionSucceedAndAUsageErrorGivesTwo) {
    EXPECT_EQ(ReportCommandLine({}, QStringLiteral("tivrel")), 0);
    TCommandLine help;
    help.Action = TCommandLine::Help;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReportCommandLine(help, QStringLiteral("/usr/bin/tivrel")), 0);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(out.startsWith(QStringLiteral("用法：tivrel [选项]\n"))) << out.toStdString();
    for (const char* option : {"--help", "--version", "--portable", "--data-dir <文件夹>"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(option))) << option;

    TCommandLine version;
    version.Action = TCommandLine::Version;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReportCommandLine(version, QStringLiteral("tivrel")), 0);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("Tivrel工具 ") + QStringLiteral(TIVREL_VERSION) + QLatin1Char('\n'));

    const TCommandLine wrong = ParseCommandLine({QStringLiteral("tivrel"), QStringLiteral("--nope")});
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportCommandLine(wrong, QStringLiteral("tivrel")), 2);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
              wrong.Error + QLatin1Char('\n') + HelpText(QStringLiteral("tivrel")));
}

} // namespace
