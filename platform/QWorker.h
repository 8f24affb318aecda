#pragma once
// The worker pool of the program: one process-wide pool of worker threads,
// jobs posted to it, delayed/repeating jobs run on the UI thread, and job
// groups that limit how many of their jobs run at once.
//
// A job procedure receives the job; its data object belongs to the pool and is
// freed once the job has ended. An exception that escapes a job ends that job
// only: EAbort (the silent abort) is swallowed without a trace, any other error
// is posted to the log once.
//
// Process exit: the pool is never destroyed (its threads may outlive every
// static object), so main() calls Clear() and WaitForIdle() before it returns;
// no job may still run while static objects are being destroyed.
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Data handed to one job: a text, or a list of values. Jobs may hand a
// subclass; the pool deletes it through this class.
class TQJobExtData {
public:
    explicit TQJobExtData(QString AText);
    explicit TQJobExtData(QVariantList AParams);
    virtual ~TQJobExtData() = default;
    TQJobExtData(const TQJobExtData&) = delete;
    TQJobExtData& operator=(const TQJobExtData&) = delete;
    QString AsString() const;
    // Value i of the list (an invalid QVariant past the end).
    QVariant GetParams(int i) const;
    int ParamCount() const;

private:
    QString FText;
    QVariantList FParams;
};

class TQJob {
public:
    explicit TQJob(TQJobExtData* AData) : FData(AData) {}
    // The job's data object, or null when the job was posted without one.
    TQJobExtData* ExtData() const { return FData; }

private:
    TQJobExtData* FData;
};

using TQJobProc = std::function<void(TQJob& AJob)>;
using TQDelayProc = std::function<void()>;

class TQWorkersPrivate;

class TQWorkers {
public:
    // The process-wide pool (made on first use, lives until process exit).
    static TQWorkers& Instance();

    // Maximum number of worker threads (10 until set; at least 1).
    void SetMaxWorkers(int AValue);
    int MaxWorkers() const;
    // Worker threads running a job at this moment.
    int BusyWorkers() const;

    // Runs AProc on a worker thread; the pool frees AData after the job.
    void Post(TQJobProc AProc, TQJobExtData* AData = nullptr);

    // Schedules AProc on the UI thread (the thread of QCoreApplication) after
    // ADelay units of 0.1 ms. With ARepeat on, each run is scheduled one delay
    // after the previous run started. Callable from any thread.
    void Delay(TQDelayProc AProc, qint64 ADelay, bool ARepeat);
    // The same with the delay as a duration.
    void Delay(TQDelayProc AProc, std::chrono::milliseconds ADelay, bool ARepeat) {
        Delay(std::move(AProc), qint64(ADelay.count()) * 10, ARepeat);
    }

    // Drops every queued, delayed and repeating job (the data of queued jobs
    // is freed), job groups' waiting jobs included; a group job dropped here
    // counts as ended without running. With AWaitRunning on it also waits
    // until running jobs have ended (processing events on the UI thread).
    void Clear(bool AWaitRunning = false);

    // Waits until no job runs or waits (tests, process exit); false on
    // time-out; AMsecs < 0 waits without limit. On the UI thread the wait keeps
    // processing events. Neither this nor Clear(true) may be called from a
    // job: it would wait for itself.
    bool WaitForIdle(int AMsecs);

    TQWorkers(const TQWorkers&) = delete;
    TQWorkers& operator=(const TQWorkers&) = delete;

private:
    TQWorkers();
    ~TQWorkers();
    friend class TQJobGroup;
    TQWorkersPrivate* d;
};

class TQJobGroupPrivate;

// A group of jobs of the pool, at most MaxWorkers of them running at once,
// first come first served. Safe to use from any thread, but never destroyed
// from one of its own jobs.
class TQJobGroup {
public:
    // AByOrder on: one job at a time, in the order added (as MaxWorkers 1).
    explicit TQJobGroup(bool AByOrder = false);
    // Cancels the waiting jobs and waits for the running ones; on the UI thread
    // the wait keeps processing events, so jobs blocked on a hand-over to the
    // UI thread can finish.
    ~TQJobGroup();

    // Maximum of the group's jobs running at once; 0 (the default) or less:
    // no limit of the group's own.
    void SetMaxWorkers(int AValue);
    int MaxWorkers() const;

    // Called on the thread of the job that ended last, outside the group's
    // lock, whenever a job ends and the group has neither running nor waiting
    // jobs left (not while the group is being destroyed). Set it before the
    // first job is added.
    std::function<void()> AfterDone;

    // Adds a job: handed to the pool at once while fewer than MaxWorkers of the
    // group's jobs run, otherwise queued. The group frees AData after the job,
    // or when the job is dropped (Cancel, the pool's Clear, or an Add while
    // the group is being destroyed).
    void Add(TQJobProc AProc, TQJobExtData* AData);

    // Drops the waiting jobs (freeing their data); with AWaitRunning on, waits
    // until the running ones have ended (processing events on the UI thread;
    // never with AWaitRunning from one of the group's own jobs).
    void Cancel(bool AWaitRunning = true);

    int RunningCount() const;
    int WaitingCount() const;

    TQJobGroup(const TQJobGroup&) = delete;
    TQJobGroup& operator=(const TQJobGroup&) = delete;

private:
    std::shared_ptr<TQJobGroupPrivate> d;
};
