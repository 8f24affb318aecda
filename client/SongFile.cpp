#include "client/SongFile.h"

#include "platform/OsCalls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>

namespace {

const QLatin1String KPartPrefix(".tivrel-");
const QLatin1String KPartSuffix(".part");

std::error_code ErrorOf(int AErrno) {
    return std::error_code(AErrno, std::generic_category());
}

// The system calls' paths are UTF-8 (OsCalls).
std::string NativePath(const QString& APath) {
    return APath.toStdString();
}

std::filesystem::path FsPath(const QString& APath) {
#ifdef _WIN32
    return std::filesystem::path(APath.toStdWString());
#else
    return std::filesystem::path(NativePath(APath));
#endif
}

} // namespace

int TFileWriter::Open(const QString& APath, bool AKeep, std::error_code& AError) {
    int error = 0;
    const int fd = OsOpenLockedFd(NativePath(APath), AKeep, error);
    if (fd < 0)
        AError = ErrorOf(error);
    return fd;
}

bool TFileWriter::Write(int AFd, const char* AData, qint64 ASize, std::error_code& AError) {
    int error = 0;
    if (OsWriteFd(AFd, AData, ASize, error))
        return true;
    AError = ErrorOf(error);
    return false;
}

bool TFileWriter::Sync(int AFd, std::error_code& AError) {
    int error = 0;
    if (OsSyncFd(AFd, error))
        return true;
    AError = ErrorOf(error);
    return false;
}

bool TFileWriter::Replace(const QString& AFrom, const QString& ATo, std::error_code& AError) {
    std::filesystem::rename(FsPath(AFrom), FsPath(ATo), AError);
    return !AError;
}

std::shared_ptr<TFileWriter> SystemFileWriter() {
    static const std::shared_ptr<TFileWriter> writer = std::make_shared<TFileWriter>();
    return writer;
}

// The system's words for an error, as Qt gives them elsewhere in the program
// (errorString() of its files).
QString SystemMessage(const std::error_code& AError) {
    if (AError.category() == std::generic_category())
        return qt_error_string(AError.value());
    return QString::fromLocal8Bit(AError.message().c_str()).trimmed();
}

bool HeldByAnother(const std::error_code& AError) {
    return AError == std::errc::operation_would_block || AError == std::errc::resource_unavailable_try_again;
}

TDiskFault DiskFaultOf(const std::error_code& AError) {
    if (AError == std::errc::no_space_on_device)
        return TDiskFault::NoSpace;
#ifdef EDQUOT
    if (AError == std::error_code(EDQUOT, std::generic_category()) ||
        AError == std::error_code(EDQUOT, std::system_category()))
        return TDiskFault::NoSpace;
#endif
    if (AError == std::errc::read_only_file_system || AError == std::errc::no_such_file_or_directory ||
        AError == std::errc::not_a_directory || AError == std::errc::permission_denied ||
        AError == std::errc::operation_not_permitted)
        return TDiskFault::NotWritable;
    return TDiskFault::Other;
}

QString DiskFaultText(const std::error_code& AError, const QString& AOther) {
    const QString message = SystemMessage(AError);
    switch (DiskFaultOf(AError)) {
    case TDiskFault::NoSpace:
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "保存目录所在磁盘空间不足（%1）")).arg(message);
    case TDiskFault::NotWritable:
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "保存目录不能写入（%1）")).arg(message);
    case TDiskFault::Other:
        break;
    }
    return AOther.arg(message);
}

QString PartFileName(const QString& AHash, int AAlternative) {
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]{1,64}$"));
    const QString key = plain.match(AHash).hasMatch()
                            ? AHash.toLower()
                            : QString::fromLatin1(
                                  QCryptographicHash::hash(AHash.toUtf8(), QCryptographicHash::Md5).toHex());
    const QString alternative = AAlternative > 0 ? QStringLiteral("-%1").arg(AAlternative) : QString();
    return KPartPrefix + key + alternative + KPartSuffix;
}

bool IsPartFileName(const QString& AName) {
    return AName.startsWith(KPartPrefix) && AName.endsWith(KPartSuffix) &&
           AName.size() > KPartPrefix.size() + KPartSuffix.size();
}

int RemoveLeftParts(const QString& ADir) {
    if (ADir.isEmpty())
        return 0;
    const QDir dir(ADir);
    int removed = 0;
    const QStringList names =
        dir.entryList({KPartPrefix + QLatin1Char('*') + KPartSuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!IsPartFileName(name))
            continue;
        const QString path = dir.filePath(name);
        const std::string native = NativePath(path);
        int error = 0;
        // Only one that nobody holds: a part still being written stays.
        const int fd = OsOpenLockedFd(native, true, error);
        if (fd < 0)
            continue;
        if (OsFdIsAt(fd, native) && QFile::remove(path))
            ++removed;
        QFile closer;
        if (closer.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            closer.close();
    }
    return removed;
}

TSongFile::TSongFile(std::shared_ptr<TFileWriter> AWriter)
    : FWriter(AWriter ? std::move(AWriter) : SystemFileWriter()) {}

TSongFile::~TSongFile() {
    close();
}

void TSongFile::Failed(const std::error_code& AError) {
    FError = AError;
    setErrorString(SystemMessage(AError));
}

bool TSongFile::OpenPart(const QString& APath, bool AKeep) {
    close();
    FPath = APath;
    FError.clear();
    std::error_code error;
    const int fd = FWriter->Open(APath, AKeep, error);
    if (fd < 0) {
        Failed(error);
        return false;
    }
    if (!open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        Failed(ErrorOf(EBADF));
        QFile closer;
        if (closer.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            closer.close();
        return false;
    }
    if (!seek(size())) {
        Failed(ErrorOf(EIO));
        close();
        return false;
    }
    return true;
}

qint64 TSongFile::writeData(const char* AData, qint64 ALen) {
    std::error_code error;
    if (!FWriter->Write(handle(), AData, ALen, error)) {
        Failed(error);
        // Whatever part of it went out, the file's position is where it was.
        seek(pos());
        return -1;
    }
    return ALen;
}

bool TSongFile::Commit(const QString& ATarget) {
    std::error_code error;
    if (!isOpen()) {
        Failed(ErrorOf(EBADF));
        return false;
    }
    if (!FWriter->Sync(handle(), error)) {
        Failed(error);
        return false;
    }
    // Renamed while still open and locked: nobody takes it for a leftover.
    if (!FWriter->Replace(FPath, ATarget, error)) {
        Failed(error);
        return false;
    }
    close();
    FPath.clear();
    return true;
}

void TSongFile::Discard() {
    // Removed while still locked: no other transfer can have taken the name.
    // Where it is now: the folder may have been moved meanwhile.
    if (isOpen()) {
        std::string path = OsFdPath(handle());
        if (path.empty() || !OsFdIsAt(handle(), path))
            path = NativePath(FPath);
        if (!path.empty() && OsFdIsAt(handle(), path))
            QFile::remove(QString::fromStdString(path));
    }
    close();
    FPath.clear();
}
