#pragma once
// The program's logger: entries posted from any thread, written in the order
// posted by a background writer into a UTF-16LE log file in the log folder of
// platform/AppPaths (see TQLogFileWriter for the file's rules).
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

enum TQLogLevel { llEmergency, llAlert, llFatal, llError, llWarning, llHint, llMessage, llDebug };

enum TQLogCreateMode { lcmAppend, lcmRename };

// The file writer's settings. With an empty file name the log goes to
// LogFilePath() (platform/AppPaths). The file is UTF-16LE with a byte-order
// mark and CR LF line ends, held with an exclusive lock while open (another
// running copy uses <name>_<pid>_<n><ext>), rotated into
// <name>_<yyyyMMddhhmmsszzz><ext>.gz when it reaches MaxSize and, with
// lcmRename, at start-up. OneFilePerDay also rotates when the date changes.
// At start-up only the 20 newest rotated logs of the name are kept.
class TQLogFileWriter {
public:
    explicit TQLogFileWriter(QString AFileName = QString());
    qint64 MaxSize = 2097152;
    TQLogCreateMode CreateMode = lcmRename;
    bool OneFilePerDay = false;
    QString FileName() const { return FFileName; }

private:
    QString FFileName;
};

// The error shown when the log file cannot be made: what happened and what
// the user can do.
QString LogFileErrorText(const QString& APath);

class TQLogPrivate;

class TQLog {
public:
    // The process-wide logger.
    static TQLog& Instance();

    // Installs the default file writer: opens the file (rotating the previous
    // run's log) and deletes rotated logs beyond the 20 newest. Raises
    // Exception(LogFileErrorText(<path>)) when no name can be opened; entries
    // are then dropped.
    void SetDefaultWriter(std::unique_ptr<TQLogFileWriter> AWriter);
    // Path of the file being written (empty when none is open).
    QString CurrentFileName() const;

    // Any thread; never waits for disk I/O.
    void Post(TQLogLevel ALevel, const QString& AMsg);
    // Waits until every entry posted before the call is on disk (tests).
    void Flush();
    // Flushes, waits for the compression of rotated files, closes the file and
    // removes the writer (tests, process exit).
    void Shutdown();

    // Replaces the clock that stamps entries and names rotated files (tests);
    // an empty function restores the system clock.
    void SetClockForTests(std::function<QDateTime()> AClock);

    TQLog(const TQLog&) = delete;
    TQLog& operator=(const TQLog&) = delete;

private:
    TQLog();
    ~TQLog();
    TQLogPrivate* d;
};
