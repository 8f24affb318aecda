// Where the program's files go: the choice between a portable and an
// installed copy, and the paths of each.
#include "platform/AppPaths.h"

#include "tests/platform/PrintCases.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Checks how the program picks the portable or the installed layout and which paths follow. The
// first half feeds plain texts to ChooseFileMode and touches no files. The second half works in a
// temporary folder: it sets the program's path, calls DecideFileMode, then asks for the mode and
// paths. That order matters, because the path and the decision are state shared by the free
// functions, and setting the path drops an earlier decision.
struct TChoiceCase {
    const char* Name;
    bool Portable;
    const char* DataDir;
    const char* Exe;
    const char* BinDir;
    bool Writable;
    TFileMode Expected;
};
PRINT_CASE_BY_NAME(TChoiceCase)

class FileModeChoiceTest : public ::testing::TestWithParam<TChoiceCase> {};

// A request wins first: --portable or a data folder gives Portable even where the folder is not
// writable. Next, a program directly in the install folder is Installed, even if writable.
// Anywhere else the writable flag decides. Folders are compared after tidying, so /usr/lib/../bin
// equals /usr/bin, but the subfolder /usr/bin/x does not count as the install folder.
TEST_P(FileModeChoiceTest, FollowsTheRule) {
    const TChoiceCase& c = GetParam();
    TFileModeRequest request;
    request.Portable = c.Portable;
    request.DataDir = QString::fromUtf8(c.DataDir);
    EXPECT_EQ(ChooseFileMode(request, QString::fromUtf8(c.Exe), QString::fromUtf8(c.BinDir), c.Writable),
              c.Expected);
}

constexpr TFileMode P = TFileMode::Portable;
constexpr TFileMode I = TFileMode::Installed;

// The first field becomes part of the test's name, so it must be unique and made of letters and
// digits only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    AppPaths, FileModeChoiceTest,
    ::testing::Values(
        // name, --portable, --data-dir, exe, install bin dir, exe folder writable, mode
        TChoiceCase{"InTheInstallFolder", false, "", "/usr/bin/tivrel", "/usr/bin", true, I},
        TChoiceCase{"InTheInstallFolderSpeltWithASlash", false, "", "/usr/bin/tivrel", "/usr/bin/", true, I},
        TChoiceCase{"InTheInstallFolderSpeltWithDots", false, "", "/usr/bin/tivrel", "/usr/lib/../bin", true, I},
        TChoiceCase{"ElsewhereAndWritable", false, "", "/opt/t/tivrel", "/usr/bin", true, P},
        TChoiceCase{"ElsewhereAndNotWritable", false, "", "/opt/t/tivrel", "/usr/bin", false, I},
        TChoiceCase{"ASubfolderOfTheInstallFolder", false, "", "/usr/bin/x/tivrel", "/usr/bin", true, P},
        TChoiceCase{"NoInstallFolderKnown", false, "", "/usr/bin/tivrel", "", true, P},
        TChoiceCase{"PortableAskedInTheInstallFolder", true, "", "/usr/bin/tivrel", "/usr/bin", false, P},
        TChoiceCase{"DataDirAskedInTheInstallFolder", false, "/tmp/d", "/usr/bin/tivrel", "/usr/bin", false, P}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Points the user's folders at a temporary home for the life of a test.
class TUserFolders {
public:
    explicit TUserFolders(const QString& AHome) {
        // The old values are saved before anything is changed. The optional keeps a variable that
        // was unset apart from one set to an empty text.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            FOld.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv("HOME", AHome.toUtf8());
        // These two would take precedence over HOME; once unset, the folders fall back to .config
        // and .local/share below the temporary home.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }
    ~TUserFolders() {
        for (const auto& [name, value] : FOld)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    // The bare name pointers stay valid because they point to string literals.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> FOld;
};

class FileModePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running on missing folders.
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir().mkpath(Path("prefix/bin")));
        ASSERT_TRUE(QDir().mkpath(Path("home")));
        ASSERT_TRUE(QDir().mkpath(Path("copy")));
    }
    // Runs after a failed test too, so no later test inherits a path into a deleted folder.
    void TearDown() override { SetExeFilePathForTests(QString()); }
    QString Path(const QString& ARel) const { return FDir.path() + QLatin1Char('/') + ARel; }

    QTemporaryDir FDir;
};

struct TPathsCase {
    const char* Name;
    const char* Exe;        // below the temporary folder
    const char* DataDir;    // --data-dir, below the temporary folder
    TFileMode Mode;
    const char* Settings;   // expected, below the temporary folder
    const char* Log;
    const char* Save;
};
PRINT_CASE_BY_NAME(TPathsCase)

// The paths of each mode, decided as at start (the install folder is the
// temporary prefix/bin) with the user's home in the temporary folder.
TEST_F(FileModePathsTest, EachModePutsEveryFileInItsPlace) {
    // Needs a name: an unnamed temporary would put the old variables back at the end of this
    // statement.
    const TUserFolders folders(Path("home"));
    const TPathsCase cases[] = {
        {"Installed", "prefix/bin/tivrel", "", TFileMode::Installed, "home/.config/tivrel/tivrel.ini",
         "home/.local/share/tivrel/Logs/tivrel.log", "home/Music/Tivrel"},
        {"PortableBesideTheProgram", "copy/tivrel", "", TFileMode::Portable, "copy/tivrel.ini",
         "copy/Logs/tivrel.log", "copy/自动保存目录"},
        {"PortableUnderTheDataFolder", "prefix/bin/tivrel", "data", TFileMode::Portable, "data/tivrel.ini",
         "data/Logs/tivrel.log", "data/自动保存目录"},
    };
    for (const TPathsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetExeFilePathForTests(Path(c.Exe));
        TFileModeRequest request;
        // An empty entry must stay empty, since Path("") would name the temporary folder itself
        // and count as a request for a data folder.
        if (*c.DataDir)
            request.DataDir = Path(c.DataDir);
        DecideFileMode(request, Path("prefix/bin"));
        EXPECT_EQ(FileMode(), c.Mode);
        EXPECT_EQ(SettingsFilePath(), Path(c.Settings));
        EXPECT_EQ(LogFilePath(), Path(c.Log));
        EXPECT_EQ(LogDir(), QFileInfo(Path(c.Log)).absolutePath());
        EXPECT_EQ(DefaultSaveDir(), Path(c.Save));
    }
}

TEST_F(FileModePathsTest, ARelativeDataFolderIsTakenFromTheWorkingFolder) {
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    SetExeFilePathForTests(Path("prefix/bin/tivrel"));
    TFileModeRequest request;
    request.DataDir = QStringLiteral("rel/./data/");
    DecideFileMode(request, Path("prefix/bin"));
    // Restored before the check on purpose: the relative folder must have been made absolute when
    // the decision was taken, not when the path is asked for.
    QDir::setCurrent(old);
    // The working folder is reported with symbolic links resolved, so the expected side is made
    // canonical too. "rel/./data/" comes out as rel/data.
    EXPECT_EQ(SettingsFilePath(), QDir(FDir.path()).canonicalPath() + QStringLiteral("/rel/data/tivrel.ini"));
}

// The window tests rely on this: pointing the program at a folder brings the
// portable layout there back, whatever was decided before.
TEST_F(FileModePathsTest, PointingTheProgramElsewhereDropsTheDecision) {
    const TUserFolders folders(Path("home"));
    SetExeFilePathForTests(Path("prefix/bin/tivrel"));
    DecideFileMode({}, Path("prefix/bin"));
    // Makes sure there is an Installed decision to drop; otherwise the checks below could pass
    // without testing it.
    ASSERT_EQ(FileMode(), TFileMode::Installed);
    SetExeFilePathForTests(Path("t/tivrel"));
    // DecideFileMode is not called again, so Portable is what holds while no decision has been
    // made.
    EXPECT_EQ(FileMode(), TFileMode::Portable);
    EXPECT_EQ(SettingsFilePath(), Path("t/tivrel.ini"));
    EXPECT_EQ(LogFilePath(), Path("t/Logs/tivrel.log"));
    EXPECT_EQ(DefaultSaveDir(), Path("t/自动保存目录"));
}

} // namespace
