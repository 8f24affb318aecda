#include "platform/QLog.h"

#include "platform/AppPaths.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

TQLogFileWriter::TQLogFileWriter(QString AFileName) : FFileName(std::move(AFileName)) {}

namespace {

constexpr qint64 KBomSize = 2;
constexpr int KMaxFallbackNames = 98;

qint64 CurrentThreadOsId() {
#ifdef __linux__
    return qint64(::syscall(SYS_gettid));
#else
    return qint64(quintptr(QThread::currentThreadId()));
#endif
}

const char16_t* LevelTag(TQLogLevel ALevel) {
    switch (ALevel) {
    case llEmergency:
        return u"EMERGENCY";
    case llAlert:
        return u"ALERT";
    case llFatal:
        return u"FATAL";
    case llError:
        return u"ERROR";
    case llWarning:
        return u"WARNING";
    case llHint:
        return u"HINT";
    case llMessage:
        return u"MESSAGE";
    case llDebug:
        return u"DEBUG";
    }
    return u"ERROR";
}

void AppendUtf16Le(QByteArray& AOut, const QString& AText) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    AOut.append(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
#else
    for (QChar c : AText) {
        AOut.append(char(c.unicode() & 0xFF));
        AOut.append(char(c.unicode() >> 8));
    }
#endif
}

std::string NativePath(const QString& APath) {
    return QFile::encodeName(APath).toStdString();
}

bool PathExists(const std::string& APath) {
    struct stat st;
    return ::lstat(APath.c_str(), &st) == 0;
}

// Renames without ever replacing an existing file.
bool RenameNoReplace(const std::string& AFrom, const std::string& ATo) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, AFrom.c_str(), AT_FDCWD, ATo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (PathExists(ATo))
        return false;
    return ::rename(AFrom.c_str(), ATo.c_str()) == 0;
}

bool WriteAll(int AFd, const char* AData, qint64 ASize, qint64* AWritten) {
    qint64 done = 0;
    while (done < ASize) {
        const ssize_t n = ::write(AFd, AData + done, size_t(ASize - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += n;
    }
    *AWritten = done;
    return done == ASize;
}

// Compresses ASource into ASource + ".gz" (gzip format) and deletes ASource;
// on any failure the partial archive goes and ASource stays.
void GzipAndRemove(const std::string& ASource) {
    const std::string target = ASource + ".gz";
    const int in = ::open(ASource.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return;
    }
    z_stream zs{};
    bool ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<unsigned char> inBuf(64 * 1024), outBuf(64 * 1024);
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        const ssize_t n = ::read(in, inBuf.data(), inBuf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = inBuf.data();
        zs.avail_in = uInt(n);
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = uInt(outBuf.size());
            if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            qint64 written = 0;
            const qint64 have = qint64(outBuf.size() - zs.avail_out);
            if (!WriteAll(out, reinterpret_cast<const char*>(outBuf.data()), have, &written))
                ok = false;
        } while (ok && zs.avail_out == 0);
    }
    deflateEnd(&zs);
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (ok)
        ::unlink(ASource.c_str());
    else
        ::unlink(target.c_str());
}

struct TLogEntry {
    TQLogLevel Level;
    qint64 Time; // ms since the epoch
    qint64 ThreadId;
    QString Text;
};

struct TGzipJob {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
};

} // namespace

class TQLogPrivate {
public:
    qint64 Now() {
        if (FHasClock.load()) {
            std::lock_guard<std::mutex> lock(FClockMutex);
            if (FClock)
                return FClock().toMSecsSinceEpoch();
        }
        return QDateTime::currentMSecsSinceEpoch();
    }
    void SetClock(std::function<QDateTime()> AClock) {
        std::lock_guard<std::mutex> lock(FClockMutex);
        FClock = std::move(AClock);
        FHasClock = bool(FClock);
    }

    void Install(std::unique_ptr<TQLogFileWriter> AWriter);
    void Stop();
    void Post(TQLogLevel ALevel, const QString& AMsg);
    void Flush();
    QString CurrentFileName() const {
        std::lock_guard<std::mutex> lock(FNameMutex);
        return FCurrentName;
    }

    std::mutex Control; // serialises Install and Stop

private:
    void WriterLoop();
    void WriteBatch(std::vector<TLogEntry>& ABatch);
    void WritePending(QByteArray& APending);
    bool OpenFile();
    void CloseFile();
    void Rotate();
    QString FallbackName(int AIndex) const;
    std::string FreeRotatedName(const QString& APath);
    void StartGzip(const std::string& APath);
    void SetCurrentName(const QString& AName) {
        std::lock_guard<std::mutex> lock(FNameMutex);
        FCurrentName = AName;
    }

    // Queue between posting threads and the writer thread.
    std::mutex FQueueMutex;
    std::condition_variable FQueueCond;
    std::condition_variable FWrittenCond;
    std::vector<TLogEntry> FQueue;
    quint64 FPosted = 0;
    quint64 FWritten = 0;
    bool FAccepting = false;
    bool FStopping = false;
    std::thread FWriter;

    // The file; touched by the writer thread, or by Install/Stop while no
    // writer thread runs.
    std::unique_ptr<TQLogFileWriter> FSettings;
    QString FPlainPath;
    QString FPath;
    int FFd = -1;
    qint64 FFileBytes = 0;
    QDate FLastDate;

    mutable std::mutex FNameMutex;
    QString FCurrentName;

    std::mutex FClockMutex;
    std::function<QDateTime()> FClock;
    std::atomic<bool> FHasClock{false};

    std::mutex FGzipMutex;
    std::vector<TGzipJob> FGzipJobs;
};

QString TQLogPrivate::FallbackName(int AIndex) const {
    if (AIndex == 0)
        return FPlainPath;
    const QFileInfo info(FPlainPath);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_') +
           QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') + QString::number(AIndex) +
           suffix;
}

std::string TQLogPrivate::FreeRotatedName(const QString& APath) {
    const QFileInfo info(APath);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_') +
                         QDateTime::fromMSecsSinceEpoch(Now()).toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // Two rotations within one millisecond must not overwrite each other.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? stem + suffix : stem + QLatin1Char('_') + QString::number(n) + suffix;
        const std::string native = NativePath(name);
        if (!PathExists(native) && !PathExists(native + ".gz"))
            return native;
    }
}

void TQLogPrivate::StartGzip(const std::string& APath) {
    std::lock_guard<std::mutex> lock(FGzipMutex);
    for (auto it = FGzipJobs.begin(); it != FGzipJobs.end();) {
        if (it->Done->load()) {
            it->Thread.join();
            it = FGzipJobs.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    FGzipJobs.push_back({std::thread([APath, done] {
                             GzipAndRemove(APath);
                             done->store(true);
                         }),
                         done});
}

// Opens the plain name or, when another running copy holds it, a fallback
// name; rotates what a previous run left there (lcmRename).
bool TQLogPrivate::OpenFile() {
    CloseFile();
    if (!QDir().mkpath(QFileInfo(FPlainPath).absolutePath()))
        return false;
    for (int i = 0; i <= KMaxFallbackNames; ++i) {
        const QString path = FallbackName(i);
        const std::string native = NativePath(path);
        int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        qint64 size = st.st_size;
        if (FSettings->CreateMode == lcmRename && size > KBomSize) {
            const std::string rotated = FreeRotatedName(path);
            if (!RenameNoReplace(native, rotated)) {
                // Never truncate a log that could not be kept.
                ::close(fd);
                continue;
            }
            ::close(fd);
            StartGzip(rotated);
            fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
                ::close(fd);
                continue;
            }
            size = st.st_size;
        }
        if (FSettings->CreateMode == lcmRename || size < KBomSize) {
            qint64 written = 0;
            if (::ftruncate(fd, 0) != 0 || !WriteAll(fd, "\xFF\xFE", KBomSize, &written)) {
                ::close(fd);
                continue;
            }
            size = KBomSize;
        } else if (::lseek(fd, 0, SEEK_END) < 0) {
            ::close(fd);
            continue;
        }
        FFd = fd;
        FPath = path;
        FFileBytes = size;
        FLastDate = QDate();
        SetCurrentName(path);
        return true;
    }
    return false;
}

void TQLogPrivate::CloseFile() {
    if (FFd >= 0)
        ::close(FFd); // also releases the lock
    FFd = -1;
    SetCurrentName(QString());
}

void TQLogPrivate::Rotate() {
    const std::string native = NativePath(FPath);
    struct stat held, named;
    if (::fstat(FFd, &held) != 0 || ::stat(native.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        // The file was moved or deleted behind our back: nothing to rotate,
        // begin a new one (or drop entries while the folder cannot take it).
        CloseFile();
        OpenFile();
        return;
    }
    const std::string rotated = FreeRotatedName(FPath);
    if (!RenameNoReplace(native, rotated))
        return; // keep writing to the current file; tried again after the next entry
    CloseFile();
    StartGzip(rotated);
    OpenFile(); // on failure entries are dropped until a later batch can open a file
}

void TQLogPrivate::WritePending(QByteArray& APending) {
    if (APending.isEmpty())
        return;
    if (FFd >= 0) {
        qint64 written = 0;
        WriteAll(FFd, APending.constData(), APending.size(), &written);
        FFileBytes += written;
    }
    APending.clear();
}

void TQLogPrivate::WriteBatch(std::vector<TLogEntry>& ABatch) {
    if (FFd < 0)
        OpenFile();
    QByteArray pending;
    for (const TLogEntry& entry : ABatch) {
        if (FFd < 0)
            break; // the folder cannot take the log: drop
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(entry.Time);
        const QDate date = time.date();
        if (FSettings->OneFilePerDay && FLastDate.isValid() && date != FLastDate) {
            WritePending(pending);
            Rotate();
            if (FFd < 0)
                break;
        }
        QString text;
        if (!FLastDate.isValid() || date != FLastDate) {
            text += QLatin1Char('[') + date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("]\r\n");
            FLastDate = date;
        }
        text += QLatin1Char('[') + time.time().toString(QStringLiteral("hh:mm:ss.zzz")) +
                QStringLiteral("][") + QString::number(entry.ThreadId) + QStringLiteral("][") +
                QString::fromUtf16(LevelTag(entry.Level)) + QStringLiteral("]:") + entry.Text +
                QStringLiteral("\r\n");
        AppendUtf16Le(pending, text);
        if (FFileBytes + pending.size() >= FSettings->MaxSize) {
            WritePending(pending);
            Rotate();
        }
    }
    WritePending(pending);
}

void TQLogPrivate::WriterLoop() {
    for (;;) {
        std::vector<TLogEntry> batch;
        quint64 upTo = 0;
        {
            std::unique_lock<std::mutex> lock(FQueueMutex);
            FQueueCond.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FQueue.empty())
                return; // stopping, and everything is written
            batch.swap(FQueue);
            upTo = FPosted;
        }
        WriteBatch(batch);
        batch.clear();
        std::lock_guard<std::mutex> lock(FQueueMutex);
        FWritten = upTo;
        FWrittenCond.notify_all();
    }
}

void TQLogPrivate::Install(std::unique_ptr<TQLogFileWriter> AWriter) {
    Stop();
    FSettings = AWriter ? std::move(AWriter) : std::make_unique<TQLogFileWriter>();
    FPlainPath = FSettings->FileName();
    if (FPlainPath.isEmpty())
        FPlainPath = ExeDir() + QStringLiteral("/Logs/") + QFileInfo(ExeFilePath()).completeBaseName() +
                     QStringLiteral(".log");
    FPlainPath = QFileInfo(FPlainPath).absoluteFilePath();
    if (!OpenFile()) {
        FSettings.reset();
        throw Exception(QStringLiteral("无法创建指定的日志文件 \"") + FPlainPath + QStringLiteral("\"。"));
    }
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        FStopping = false;
        FAccepting = true;
    }
    FWriter = std::thread([this] { WriterLoop(); });
}

void TQLogPrivate::Stop() {
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        FAccepting = false;
        FStopping = true;
        FQueueCond.notify_all();
    }
    if (FWriter.joinable())
        FWriter.join();
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        FWritten = FPosted;
        FWrittenCond.notify_all();
    }
    CloseFile();
    std::vector<TGzipJob> jobs;
    {
        std::lock_guard<std::mutex> lock(FGzipMutex);
        jobs.swap(FGzipJobs);
    }
    for (TGzipJob& job : jobs)
        job.Thread.join();
    FSettings.reset();
}

void TQLogPrivate::Post(TQLogLevel ALevel, const QString& AMsg) {
    const qint64 threadId = CurrentThreadOsId();
    std::lock_guard<std::mutex> lock(FQueueMutex);
    if (!FAccepting)
        return;
    // Stamped under the queue lock so that times follow the order of entries.
    FQueue.push_back({ALevel, Now(), threadId, AMsg});
    ++FPosted;
    FQueueCond.notify_one();
}

void TQLogPrivate::Flush() {
    std::unique_lock<std::mutex> lock(FQueueMutex);
    const quint64 target = FPosted;
    FWrittenCond.wait(lock, [&] { return FWritten >= target; });
}

// ---------------------------------------------------------------------------

TQLog& TQLog::Instance() {
    // Never destroyed on purpose: threads may post while the process destroys
    // its statics.
    static TQLog* instance = new TQLog;
    return *instance;
}

TQLog::TQLog() : d(new TQLogPrivate) {}

TQLog::~TQLog() {
    Shutdown();
    delete d;
}

void TQLog::SetDefaultWriter(std::unique_ptr<TQLogFileWriter> AWriter) {
    std::lock_guard<std::mutex> lock(d->Control);
    d->Install(std::move(AWriter));
}

QString TQLog::CurrentFileName() const {
    return d->CurrentFileName();
}

void TQLog::Post(TQLogLevel ALevel, const QString& AMsg) {
    d->Post(ALevel, AMsg);
}

void TQLog::Flush() {
    d->Flush();
}

void TQLog::Shutdown() {
    std::lock_guard<std::mutex> lock(d->Control);
    d->Stop();
}

void TQLog::SetClockForTests(std::function<QDateTime()> AClock) {
    d->SetClock(std::move(AClock));
}
