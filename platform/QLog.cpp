/*
 * Carries log entries from the threads that post them to a file through one queue and one
 * background writer thread. Post stamps an entry and appends it under the queue lock; the writer
 * swaps the whole queue out and does its formatting and disk work with that lock released. The
 * open file, its path and its byte count belong to the writer while it runs, and Install and Stop
 * touch them only while it does not, so they need no mutex. Rotation renames the full file, hands
 * it to a compression thread and opens a new one. Stop joins the writer first and the compression
 * threads after it, since the writer may still start one.
 */
#include "platform/QLog.h"

#include "platform/AppPaths.h"
#include "platform/Exceptions.h"
#include "platform/OsCalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TQLogFileWriter::TQLogFileWriter(QString AFileName) : FFileName(std::move(AFileName)) {}

QString LogFileErrorText(const QString& APath) {
    // A message template: the window shows it in its language.
    return QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法创建指定的日志文件 \"%1\"。程序照常工作，只是这次不写日志；"
                                                       "请确认这个文件夹可以写入，或者用 --data-dir 选项另选一个可以写入的文件夹。"))
        .arg(APath);
}

namespace {

// A file no larger than this has no text after the byte-order mark, so OpenFile does not rotate
// it.
constexpr qint64 KBomSize = 2;
// OpenFile tries indexes 0 to 98: the plain name, then 98 fallbacks.
constexpr int KMaxFallbackNames = 98;
// Rotated logs kept at start; older ones are deleted.
constexpr int KKeptRotatedLogs = 20;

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
    // Reached only by a value outside the enumerators; such an entry is still written, as an
    // error.
    return u"ERROR";
}

void AppendUtf16Le(QByteArray& AOut, const QString& AText) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    AOut.append(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
#else
    // The low byte goes first whatever the host's order: U+4E2D is written as 2D 4E.
    for (QChar c : AText) {
        AOut.append(char(c.unicode() & 0xFF));
        AOut.append(char(c.unicode() >> 8));
    }
#endif
}

// The file names OsCalls takes: UTF-8.
std::string NativePath(const QString& APath) {
    return APath.toStdString();
}

// Compresses ASource into ASource + ".gz" (gzip format) and deletes ASource;
// on any failure the partial archive goes and ASource stays.
void GzipAndRemove(const QString& ASource) {
    const QString target = ASource + QStringLiteral(".gz");
    QFile in(ASource);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QFile out(target);
    // NewOnly refuses an archive that already exists. Returning here, before the cleanup at the
    // end, also keeps that archive from being deleted.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    z_stream zs{};
    // 15 is the largest window (32 KB); adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    bool ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<char> inBuf(64 * 1024), outBuf(64 * 1024);
    int flush = Z_NO_FLUSH;
    // The read that returns 0 bytes switches to Z_FINISH for one last pass. A 100 KB file takes
    // three passes: 64 KB, 36 KB, then an empty one that writes out what zlib still holds.
    while (ok && flush != Z_FINISH) {
        const qint64 n = in.read(inBuf.data(), qint64(inBuf.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(inBuf.data());
        zs.avail_in = uInt(n);
        // A completely filled output buffer may mean more is waiting, so deflate runs again until
        // it leaves room.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
            zs.avail_out = uInt(outBuf.size());
            if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const qint64 have = qint64(outBuf.size() - zs.avail_out);
            if (out.write(outBuf.data(), have) != have)
                ok = false;
        } while (ok && zs.avail_out == 0);
    }
    deflateEnd(&zs);
    in.close();
    // Buffered data can fail to reach the file as late as flush or close, so both are checked
    // before the source may be deleted.
    if (!out.flush())
        ok = false;
    out.close();
    if (out.error() != QFileDevice::NoError)
        ok = false;
    if (ok)
        QFile::remove(ASource);
    else
        QFile::remove(target);
}

struct TLogEntry {
    TQLogLevel Level;
    qint64 Time; // ms since the epoch
    qint64 ThreadId;
    QString Text;
};

struct TGzipJob {
    std::thread Thread;
    // Set as the thread's last act, so joining after it reads true hardly waits. Shared because
    // the list and the thread both hold it, and the list may move or erase its entry.
    std::shared_ptr<std::atomic<bool>> Done;
};

} // namespace

class TQLogPrivate {
public:
    qint64 Now() {
        // The atomic flag spares the mutex while no clock is set. FClock is tested again under the
        // lock because SetClock may empty it in between. The clock runs under this lock, and from
        // Post under the queue lock too, so it must not log or set the clock itself.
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
    QString FreeRotatedName(const QString& APath);
    void StartGzip(const QString& APath);
    void PruneRotated();
    void SetCurrentName(const QString& AName) {
        std::lock_guard<std::mutex> lock(FNameMutex);
        FCurrentName = AName;
    }

    // Queue between posting threads and the writer thread.
    std::mutex FQueueMutex;
    std::condition_variable FQueueCond;
    std::condition_variable FWrittenCond;
    std::vector<TLogEntry> FQueue;
    // FPosted counts accepted entries and FWritten how many of them the writer has dealt with.
    // Neither is reset by a new Install, so a Flush target stays meaningful across one.
    quint64 FPosted = 0;
    quint64 FWritten = 0;
    bool FAccepting = false;
    bool FStopping = false;
    std::thread FWriter;

    // The file; touched by the writer thread, or by Install/Stop while no
    // writer thread runs.
    std::unique_ptr<TQLogFileWriter> FSettings;
    // The absolute path asked for; FPath is the one really opened, which may be a fallback name.
    QString FPlainPath;
    QString FPath;
    TLockedFile FFile;
    // Counted from the writes instead of asking the system each time; includes the byte-order
    // mark.
    qint64 FFileBytes = 0;
    // Invalid after a file is opened, so its first entry gets a date heading and cannot trigger
    // the daily rotation.
    QDate FLastDate;

    mutable std::mutex FNameMutex;
    // A copy of FPath for other threads, which must not read the writer's own field.
    QString FCurrentName;

    std::mutex FClockMutex;
    std::function<QDateTime()> FClock;
    std::atomic<bool> FHasClock{false};

    std::mutex FGzipMutex;
    std::vector<TGzipJob> FGzipJobs;
};

// For app.log, process 4711 and index 2 this gives app_4711_2.log in the same folder.
// PruneRotated's pattern relies on this shape.
QString TQLogPrivate::FallbackName(int AIndex) const {
    if (AIndex == 0)
        return FPlainPath;
    const QFileInfo info(FPlainPath);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_') +
           QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') + QString::number(AIndex) +
           suffix;
}

QString TQLogPrivate::FreeRotatedName(const QString& APath) {
    const QFileInfo info(APath);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_') +
                         QDateTime::fromMSecsSinceEpoch(Now()).toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // Two rotations within one millisecond must not overwrite each other.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? stem + suffix : stem + QLatin1Char('_') + QString::number(n) + suffix;
        const std::string native = NativePath(name);
        // The archive name counts as well: once compressed, a rotated log exists only as .gz, and
        // GzipAndRemove would refuse to write over it.
        if (!OsPathExists(native) && !OsPathExists(native + ".gz"))
            return name;
    }
}

void TQLogPrivate::StartGzip(const QString& APath) {
    std::lock_guard<std::mutex> lock(FGzipMutex);
    // Joins the threads that have ended, so the list does not grow with every rotation of a long
    // run.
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

// Keeps the KKeptRotatedLogs newest rotated logs of this log's name (those of
// a second running copy's names included) and deletes the older archives. A
// rotated file whose compression has not ended counts but is never deleted.
void TQLogPrivate::PruneRotated() {
    const QFileInfo info(FPlainPath);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    // <name>[_<pid>_<n>]_<yyyyMMddhhmmsszzz>[_<n>]<suffix>[.gz]
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(info.completeBaseName()) +
                                     QStringLiteral("(?:_\\d+_\\d+)?_(\\d{17})(?:_(\\d+))?") +
                                     QRegularExpression::escape(suffix) + QStringLiteral("(\\.gz)?$"));
    struct TRotated {
        QString Stamp;
        qlonglong Serial = 0;
        QString Name; // without ".gz"
        bool Archived = false;
    };
    std::map<QString, TRotated> byName;
    const QDir dir = info.absoluteDir();
    // Hidden files are listed too, since a log name may begin with a dot.
    for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = pattern.match(file);
        if (!m.hasMatch())
            continue;
        const bool archived = m.capturedLength(3) > 0;
        const QString name = archived ? file.chopped(3) : file;
        // While a log is being compressed both it and its .gz may exist; keyed by the name without
        // .gz, they count as one.
        TRotated& r = byName[name];
        r.Stamp = m.captured(1);
        r.Serial = m.captured(2).toLongLong();
        r.Name = name;
        r.Archived = r.Archived || archived;
    }
    std::vector<TRotated> rotated;
    for (auto& entry : byName)
        rotated.push_back(entry.second);
    // Newest first. The stamps all have 17 digits, so comparing them as text follows time; serials
    // are compared as numbers, so _10 is newer than _9.
    std::sort(rotated.begin(), rotated.end(), [](const TRotated& A, const TRotated& B) {
        if (A.Stamp != B.Stamp)
            return A.Stamp > B.Stamp;
        if (A.Serial != B.Serial)
            return A.Serial > B.Serial;
        return A.Name > B.Name;
    });
    // With 23 rotated logs, indexes 20 to 22, the three oldest, are candidates.
    for (size_t i = KKeptRotatedLogs; i < rotated.size(); ++i)
        if (rotated[i].Archived)
            QFile::remove(dir.filePath(rotated[i].Name + QStringLiteral(".gz")));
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
        if (!FFile.Open(native))
            continue; // cannot be made, or another running copy holds it
        qint64 size = FFile.Size();
        if (size < 0) {
            FFile.Close();
            continue;
        }
        if (FSettings->CreateMode == lcmRename && size > KBomSize) {
            const QString rotated = FreeRotatedName(path);
            if (!OsRenameNoReplace(native, NativePath(rotated))) {
                // Never truncate a log that could not be kept.
                FFile.Close();
                continue;
            }
            // The handle follows the renamed file, so it is closed before the name is opened anew.
            // Another copy may take the name in between; the next fallback is tried then.
            FFile.Close();
            StartGzip(rotated);
            if (!FFile.Open(native))
                continue;
            size = FFile.Size();
            if (size < 0) {
                FFile.Close();
                continue;
            }
        }
        // With lcmRename at most a bare mark is left by now; with lcmAppend a file under 2 bytes
        // has no whole mark. Both start afresh, while a longer file in append mode continues at
        // its end.
        if (FSettings->CreateMode == lcmRename || size < KBomSize) {
            if (!FFile.Truncate() || FFile.Write("\xFF\xFE", KBomSize) != KBomSize) {
                FFile.Close();
                continue;
            }
            size = KBomSize;
        } else if (!FFile.SeekEnd()) {
            FFile.Close();
            continue;
        }
        FPath = path;
        FFileBytes = size;
        FLastDate = QDate();
        SetCurrentName(path);
        return true;
    }
    return false;
}

void TQLogPrivate::CloseFile() {
    FFile.Close(); // also releases the lock
    SetCurrentName(QString());
}

void TQLogPrivate::Rotate() {
    if (!FFile.IsAt(NativePath(FPath))) {
        // The file was moved or deleted behind our back: nothing to rotate,
        // begin a new one (or drop entries while the folder cannot take it).
        CloseFile();
        OpenFile();
        return;
    }
    // The rename comes before closing, so the lock is still held and a failed rename leaves the
    // file open for further entries.
    const QString rotated = FreeRotatedName(FPath);
    if (!OsRenameNoReplace(NativePath(FPath), NativePath(rotated)))
        return; // keep writing to the current file; tried again after the next entry
    CloseFile();
    StartGzip(rotated);
    // The search starts again at index 0, so a copy that was on a fallback name can move to the
    // plain one once that is free.
    OpenFile(); // on failure entries are dropped until a later batch can open a file
}

void TQLogPrivate::WritePending(QByteArray& APending) {
    if (APending.isEmpty())
        return;
    // With no file open the text is discarded. Only bytes reported as written are counted.
    if (FFile.IsOpen())
        FFileBytes += FFile.Write(APending.constData(), APending.size());
    APending.clear();
}

void TQLogPrivate::WriteBatch(std::vector<TLogEntry>& ABatch) {
    // A failed open is tried again with each batch, so logging resumes once the folder can be
    // written.
    if (!FFile.IsOpen())
        OpenFile();
    QByteArray pending;
    for (const TLogEntry& entry : ABatch) {
        if (!FFile.IsOpen())
            break; // the folder cannot take the log: drop
        // The date comes from the entry's own stamp, so a batch that spans midnight is split at
        // the right entry.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(entry.Time);
        const QDate date = time.date();
        if (FSettings->OneFilePerDay && FLastDate.isValid() && date != FLastDate) {
            // The gathered text belongs to the old day and must reach its file before Rotate
            // replaces it.
            WritePending(pending);
            Rotate();
            if (!FFile.IsOpen())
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
        // Text not yet written counts too. With MaxSize 2097152, 2097000 bytes in the file and 200
        // pending, the sum of 2097200 triggers rotation; the entry that crosses the limit stays in
        // the old file.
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
            // A stop request does not end the loop while entries are queued, so those accepted
            // before Stop are still handled.
            FQueueCond.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FQueue.empty())
                return; // stopping, and everything is written
            batch.swap(FQueue);
            // Read under the same lock as the swap, so it covers exactly the entries up to this
            // batch. Entries posted during the write wait for the next round.
            upTo = FPosted;
        }
        WriteBatch(batch);
        batch.clear();
        std::lock_guard<std::mutex> lock(FQueueMutex);
        // Dropped entries count as dealt with too; otherwise Flush would wait forever when no file
        // can be opened.
        FWritten = upTo;
        FWrittenCond.notify_all();
    }
}

void TQLogPrivate::Install(std::unique_ptr<TQLogFileWriter> AWriter) {
    // Ends any earlier writer, so the file fields can be changed here without a lock. It also
    // leaves FAccepting false, so posts are dropped if opening fails below.
    Stop();
    FSettings = AWriter ? std::move(AWriter) : std::make_unique<TQLogFileWriter>();
    FPlainPath = FSettings->FileName();
    if (FPlainPath.isEmpty())
        FPlainPath = LogFilePath();
    FPlainPath = QFileInfo(FPlainPath).absoluteFilePath();
    if (!OpenFile()) {
        FSettings.reset();
        throw Exception(LogFileErrorText(FPlainPath));
    }
    // Runs after OpenFile so that a log rotated at this start is counted. Rotations during the run
    // do not prune; the next Install does.
    PruneRotated();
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
    // No thread is joinable before the first Install or after an earlier Stop, so Stop may be
    // called repeatedly.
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
        // Only the writer and Install start compressions, so no job can be added now. The list is
        // emptied under the lock and joined outside it.
        std::lock_guard<std::mutex> lock(FGzipMutex);
        jobs.swap(FGzipJobs);
    }
    for (TGzipJob& job : jobs)
        job.Thread.join();
    FSettings.reset();
}

void TQLogPrivate::Post(TQLogLevel ALevel, const QString& AMsg) {
    const qint64 threadId = OsCurrentThreadId();
    std::lock_guard<std::mutex> lock(FQueueMutex);
    // Refused entries are not counted in FPosted, so Flush does not wait for them.
    if (!FAccepting)
        return;
    // Stamped under the queue lock so that times follow the order of entries.
    FQueue.push_back({ALevel, Now(), threadId, AMsg});
    ++FPosted;
    FQueueCond.notify_one();
}

void TQLogPrivate::Flush() {
    std::unique_lock<std::mutex> lock(FQueueMutex);
    // Fixed at the call, so entries posted later by other threads do not prolong the wait.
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
    // Held over the whole stop and restart, so two installs, or an install and a Shutdown, cannot
    // interleave. Post and CurrentFileName do not take it and so do not wait for either.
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
