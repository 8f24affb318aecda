/*
 * Works out where the settings, the log and the saved songs go, and answers path queries from one
 * stored decision. DecideFileMode picks the mode, builds a complete TPaths and stores it under
 * GPathLock; the getters read it through Current, which derives the portable layout afresh while
 * nothing is decided. A path fetched before the decision can therefore differ from the same path
 * fetched after it.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Built completely before it is stored, so the mode and the paths belong to the same decision.
struct TPaths {
    TFileMode Mode = TFileMode::Portable;
    QString Settings;
    QString LogDir;
    QString LogFile;
    QString SaveDir;
};

// Guards the three variables below. QMutex is not recursive, so code holding it must not call
// ExeFilePath or Current.
QMutex GPathLock;
QString GOverride;
bool GDecided = false;
TPaths GPaths;

// Reads GOverride, so the caller must hold GPathLock.
QString RealOrOverride() {
    return GOverride.isEmpty() ? QCoreApplication::applicationFilePath() : GOverride;
}

// The portable layout under ADir for the executable AExePath.
TPaths PortableUnder(const QString& ADir, const QString& AExePath) {
    // Just the file name is taken from AExePath; its folder may differ from ADir. For
    // /opt/my.app.exe under /data the settings are /data/my.app.ini and the log is
    // /data/Logs/my.app.log.
    const QFileInfo exe(AExePath);
    TPaths paths;
    paths.Mode = TFileMode::Portable;
    paths.Settings = IniPathForExe(ADir + QLatin1Char('/') + exe.fileName());
    paths.LogDir = ADir + QStringLiteral("/Logs");
    paths.LogFile = paths.LogDir + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".log");
    paths.SaveDir = ADir + QStringLiteral("/自动保存目录");
    return paths;
}

// The user's folders. <generic data>/tivrel is the AppLocalDataLocation of
// an application named "tivrel" without an organisation, named here so that
// it does not hang on the application object's name.
TPaths InstalledPaths() {
    // The executable's name plays no part here, so a renamed copy shares these files.
    const QString app = QStringLiteral("/tivrel");
    TPaths paths;
    paths.Mode = TFileMode::Installed;
    paths.Settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + app +
                     QStringLiteral("/tivrel.ini");
    paths.LogDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + app +
                   QStringLiteral("/Logs");
    paths.LogFile = paths.LogDir + QStringLiteral("/tivrel.log");
    paths.SaveDir = QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QStringLiteral("/Tivrel");
    return paths;
}

TPaths Current() {
    QMutexLocker lock(&GPathLock);
    if (GDecided)
        return GPaths;
    // ExeFilePath would lock the mutex a second time and hang.
    const QString exe = RealOrOverride();
    return PortableUnder(QFileInfo(exe).absolutePath(), exe);
}

bool SameFolder(const QString& A, const QString& B) {
    // QFileInfo compares canonical paths when both exist, with the
    // system's case rules.
    return QFileInfo(QDir::cleanPath(A)) == QFileInfo(QDir::cleanPath(B));
}

} // namespace

QString ExeFilePath() {
    QMutexLocker lock(&GPathLock);
    return RealOrOverride();
}

QString ExeDir() {
    return QFileInfo(ExeFilePath()).absolutePath();
}

void SetExeFilePathForTests(const QString& APath) {
    QMutexLocker lock(&GPathLock);
    GOverride = APath;
    GDecided = false;
}

QString InstallBinDir() {
    return QStringLiteral(TIVREL_INSTALL_BINDIR);
}

TFileMode ChooseFileMode(const TFileModeRequest& ARequest, const QString& AExePath, const QString& AInstallBinDir,
                         bool AExeDirWritable) {
    // An explicit request wins even when the executable lies in the install folder.
    if (ARequest.Portable || !ARequest.DataDir.isEmpty())
        return TFileMode::Portable;
    if (!AInstallBinDir.isEmpty() && SameFolder(QFileInfo(AExePath).absolutePath(), AInstallBinDir))
        return TFileMode::Installed;
    return AExeDirWritable ? TFileMode::Portable : TFileMode::Installed;
}

void DecideFileMode(const TFileModeRequest& ARequest, const QString& AInstallBinDir) {
    const QString exe = ExeFilePath();
    const QString exeDir = QFileInfo(exe).absolutePath();
    const TFileMode mode = ChooseFileMode(ARequest, exe, AInstallBinDir, QFileInfo(exeDir).isWritable());
    // A relative DataDir is resolved against the working directory now, so a later change of
    // directory does not move the files: "../d" given in /home/u/x becomes /home/u/d.
    TPaths paths;
    if (mode == TFileMode::Installed)
        paths = InstalledPaths();
    else if (!ARequest.DataDir.isEmpty())
        paths = PortableUnder(QDir::cleanPath(QDir(ARequest.DataDir).absolutePath()), exe);
    else
        paths = PortableUnder(exeDir, exe);
    // Locked just for the store, since ExeFilePath above takes the same mutex.
    QMutexLocker lock(&GPathLock);
    GPaths = paths;
    GDecided = true;
}

TFileMode FileMode() {
    return Current().Mode;
}

QString SettingsFilePath() {
    return Current().Settings;
}

QString LogDir() {
    return Current().LogDir;
}

QString LogFilePath() {
    return Current().LogFile;
}

QString DefaultSaveDir() {
    return Current().SaveDir;
}

QString IniPathForExe(const QString& AExePath) {
    const qsizetype separator =
        std::max({AExePath.lastIndexOf(QLatin1Char('/')), AExePath.lastIndexOf(QLatin1Char('\\')),
                  AExePath.lastIndexOf(QLatin1Char(':'))});
    const qsizetype dot = AExePath.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: /opt/v1.2/tivrel becomes /opt/v1.2/tivrel.ini, while
    // C:\app\t.exe becomes C:\app\t.ini. With neither dot nor separator both are -1, and ".ini" is
    // appended.
    const QString stem = dot > separator ? AExePath.left(dot) : AExePath;
    return stem + QStringLiteral(".ini");
}
