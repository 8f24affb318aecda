#pragma once
// Where the program's files live, decided once at start (DecideFileMode):
//
// - Portable: everything beside the executable, or under the folder of
//   --data-dir: <exe name>.ini, Logs/<exe name>.log, 自动保存目录/.
// - Installed: the user's folders (QStandardPaths): <config>/tivrel/tivrel.ini,
//   <local data>/tivrel/Logs/tivrel.log, <music>/Tivrel/ — on Linux
//   ~/.config/tivrel, ~/.local/share/tivrel/Logs, ~/Music/Tivrel.
//
// Until a decision is made (tests, tools) the portable layout beside the
// executable applies. Tests point the executable at a temporary folder.
#include <QString>

enum class TFileMode { Portable, Installed };

// What the command line asked for.
struct TFileModeRequest {
    bool Portable = false; // --portable
    QString DataDir;       // --data-dir DIR: the portable layout under DIR
};

// Full path of the running program's file, e.g. /opt/tivrel/tivrel.
QString ExeFilePath();
// Folder of the executable, without a trailing separator.
QString ExeDir();
// Overrides the executable's path (tests) and drops any decision, so the
// portable layout beside that path applies; an empty text restores the real
// path.
void SetExeFilePathForTests(const QString& APath);

// The program folder of the install prefix, compiled in at build time.
QString InstallBinDir();

// The rule alone: --data-dir or --portable make a portable copy; otherwise
// the copy is installed when the executable lies in AInstallBinDir or its
// folder is not writable (root writes almost anywhere, so writability alone
// does not tell), else portable.
TFileMode ChooseFileMode(const TFileModeRequest& ARequest, const QString& AExePath, const QString& AInstallBinDir,
                         bool AExeDirWritable);

// Decides the mode for the executable as ExeFilePath() gives it (after the
// QCoreApplication exists) and fixes every path below for the rest of the
// run. Tests pass their own program folder.
void DecideFileMode(const TFileModeRequest& ARequest, const QString& AInstallBinDir = InstallBinDir());
TFileMode FileMode();

// The settings file.
QString SettingsFilePath();
// The log folder and the log file in it.
QString LogDir();
QString LogFilePath();
// The folder songs are saved in.
QString DefaultSaveDir();

// The settings file of a portable executable: AExePath with its extension
// (from the last dot after the last '/', '\\' or ':') replaced by ".ini", or
// ".ini" appended when the name has no such dot.
QString IniPathForExe(const QString& AExePath);
