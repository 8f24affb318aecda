#include "client/DownloadRun.h"

#include "client/FileNames.h"
#include "client/uClient.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using TTime = TRunClock::TTime;

namespace {

QString Seconds(std::chrono::milliseconds AValue) {
    const double s = AValue.count() / 1000.0;
    return QString::number(s, 'g', s < 10 ? 2 : 4);
}

} // namespace

QString TRunSummary::Text() const {
    if (Stopped)
        return QStringLiteral("已停止：成功 %1 首，失败 %2 首，未下载 %3 首").arg(Saved).arg(Failed).arg(NotDone);
    if (AllSaved())
        return QStringLiteral("全部下载完成");
    return QStringLiteral("下载结束：成功 %1 首，失败 %2 首").arg(Saved).arg(Failed);
}

// One song of the run: the rows that hold it, its state, its tries.
struct TRunEntry {
    TSongStatus Status;
    QString SongName;
    QString Singer;
    int ListedMs = 0;
    bool InRun = false;   // queued at least once in this run
    bool Queued = false;  // in the queue, running or waiting for a retry
    int RetriesUsed = 0;
    TTime RetryAt;
    std::shared_ptr<TTransferProgress> Progress; // while it runs
};

class TDownloadRunCore : public std::enable_shared_from_this<TDownloadRunCore> {
public:
    TDownloadRunCore(const QList<TRunSong>& AList, const TRunOptions& AOptions, TQJobGroup& AGroup,
                     TRunEvents AEvents, TRunSeams ASeams);

    void Loop();
    bool Add(const QList<int>& APositions);
    void Close(bool AAbortTransfers);
    // Before every request of a song: waits while the run is paused.
    bool WaitWhilePaused();
    void Ended(int AEntry, const TSongOutcome& AOutcome);
    // The first source refused a song: songs started from now on ask the
    // second source at once.
    void FirstSourceRefused(int ACode);
    TRunProgress Progress() const;

    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::vector<TRunEntry> Entries;
    std::vector<int> EntryOfPosition;
    std::thread Dispatcher;
    bool Done = false;
    const std::shared_ptr<TRunClock> Clock;

private:
    void Changed(const TRunEntry& AEntry);
    // Starts a song: marks it running and returns its job, which the caller
    // adds to the group outside the lock.
    TQJobProc StartLocked(int AEntry);
    void PromoteRetriesLocked(TTime ANow, TTime& ANext, bool& AHasNext);
    void PauseRunLocked(const QString& AWhy);
    void FailLocked(TRunEntry& AEntry, const TSongOutcome& AOutcome);
    void FinishLocked();
    // A song whose file is there already, when the run skips those.
    bool SkipLocked(TRunEntry& AEntry);

    const TRunOptions FOptions;
    const int FMaxJobs;
    TQJobGroup& FGroup;
    const TRunEvents FEvents;
    const TRunTimings FTimings;
    const TSongStepsMaker FSteps;
    // Cut by closing: pauses end and no new request starts.
    const std::shared_ptr<TCancelToken> FCloseToken = std::make_shared<TCancelToken>();
    // Cut by stopping: running transfers are aborted too.
    const std::shared_ptr<TCancelToken> FStopToken = std::make_shared<TCancelToken>();
    std::deque<int> FQueue;
    std::vector<int> FRetrying;
    int FRunning = 0;
    bool FStarted = false; // a song has been added
    bool FAdding = false;  // the dispatcher is handing a job to the group
    bool FClosing = false;
    bool FPaused = false;
    TTime FPausedUntil;
    std::chrono::milliseconds FNextPause;
    int FFailStreak = 0;
    bool FSecondSourceOnly = false;
    bool FStopped = false;
    qint64 FBytesDone = 0; // audio bytes of songs that ended
};

TDownloadRunCore::TDownloadRunCore(const QList<TRunSong>& AList, const TRunOptions& AOptions, TQJobGroup& AGroup,
                                   TRunEvents AEvents, TRunSeams ASeams)
    : Clock(ASeams.Clock ? ASeams.Clock : RealRunClock()), FOptions(AOptions), FMaxJobs(std::max(1, AOptions.MaxJobs)),
      FGroup(AGroup), FEvents(std::move(AEvents)), FTimings(AOptions.Service.Timings),
      FSteps(ASeams.Steps ? ASeams.Steps : TSongStepsMaker(ClientSongSteps)), FNextPause(FTimings.FloodPause) {
    QList<TSongNameInput> inputs;
    inputs.reserve(AList.size());
    for (const TRunSong& song : AList)
        inputs.append({song.SongName, song.Singer, song.Hash});
    const QStringList names = AssignFileNames(inputs, AOptions.Pattern);
    QHash<QString, int> byHash;
    EntryOfPosition.reserve(AList.size());
    for (int i = 0; i < AList.size(); ++i) {
        const QString key = AList[i].Hash.toCaseFolded();
        auto it = byHash.constFind(key);
        if (it == byHash.constEnd()) {
            TRunEntry entry;
            entry.Status.Hash = AList[i].Hash;
            entry.Status.FileName = names.value(i);
            entry.SongName = AList[i].SongName;
            entry.Singer = AList[i].Singer;
            entry.ListedMs = AList[i].ListedMs;
            it = byHash.insert(key, int(Entries.size()));
            Entries.push_back(std::move(entry));
        }
        Entries[*it].Status.Positions.append(i);
        EntryOfPosition.push_back(*it);
    }
}

void TDownloadRunCore::Changed(const TRunEntry& AEntry) {
    if (FEvents.SongChanged)
        FEvents.SongChanged(AEntry.Status);
}

bool TDownloadRunCore::Add(const QList<int>& APositions) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Done || FClosing)
        return false;
    for (int pos : APositions) {
        if (pos < 0 || pos >= int(EntryOfPosition.size()))
            continue;
        const int id = EntryOfPosition[size_t(pos)];
        TRunEntry& entry = Entries[size_t(id)];
        if (entry.Queued)
            continue;
        entry.InRun = true;
        entry.Queued = true;
        entry.RetriesUsed = 0;
        entry.Status.State = TSongState::Waiting;
        entry.Status.Reason.clear();
        entry.Status.Existing = false;
        FQueue.push_back(id);
        FStarted = true;
        Changed(entry);
    }
    Clock->Notify(Wake);
    return true;
}

void TDownloadRunCore::Close(bool AAbortTransfers) {
    std::unique_lock<std::mutex> lock(Lock);
    FClosing = true;
    FCloseToken->Cancel();
    if (AAbortTransfers) {
        FStopped = true;
        FStopToken->Cancel();
    }
    Clock->Notify(Wake);
    // Once this returns the dispatcher touches the group no more, so the
    // owner may free the group.
    Wake.wait(lock, [this] { return !FAdding; });
}

bool TDownloadRunCore::WaitWhilePaused() {
    std::unique_lock<std::mutex> lock(Lock);
    while (!FClosing && FPaused && Clock->Now() < FPausedUntil)
        Clock->WaitUntil(lock, Wake, FPausedUntil);
    return !FClosing;
}

TQJobProc TDownloadRunCore::StartLocked(int AId) {
    TRunEntry& entry = Entries[size_t(AId)];
    entry.Status.State = TSongState::Running;
    ++entry.Status.Tries;
    ++FRunning;
    Changed(entry);

    TSongTask task;
    task.Index = entry.Status.Positions.value(0);
    task.SongName = entry.SongName;
    task.Singer = entry.Singer;
    task.Hash = entry.Status.Hash;
    task.FileName = entry.Status.FileName;
    task.SaveDir = FOptions.SaveDir;
    task.ListedMs = entry.ListedMs;
    task.WriteTags = FOptions.WriteTags;
    task.SaveLyrics = FOptions.SaveLyrics;
    task.SongDataPause = FTimings.SongDataPause;
    task.Clock = Clock;
    entry.Progress = std::make_shared<TTransferProgress>();
    task.Progress = entry.Progress;
    task.Cancel = FCloseToken;
    std::weak_ptr<TDownloadRunCore> weak = weak_from_this();
    task.BeforeRequest = [weak] {
        const auto core = weak.lock();
        return core && core->WaitWhilePaused();
    };
    task.SecondSourceOnly = FSecondSourceOnly;
    task.OnRefused = [weak](int ACode) {
        if (const auto core = weak.lock())
            core->FirstSourceRefused(ACode);
    };

    // Reports the song's end whether the job ran or was dropped unrun, so the
    // run never waits for a job that is gone.
    struct TTicket {
        std::shared_ptr<TDownloadRunCore> Core;
        int Id = 0;
        bool Reported = false;
        std::shared_ptr<void> Busy; // the song's work, for the clock
        ~TTicket() {
            if (!Reported && Core)
                Core->Ended(Id, TSongOutcome{TSongEnd::Stopped, QStringLiteral("已停止"), 0});
        }
    };
    auto ticket = std::make_shared<TTicket>();
    ticket->Core = shared_from_this();
    ticket->Id = AId;
    ticket->Busy = Clock->Busy();
    const std::shared_ptr<TCancelToken> stop = FStopToken;
    const TRunOptions options = FOptions;
    const TSongStepsMaker makeSteps = FSteps;
    return [ticket, task, stop, options, makeSteps](TQJob&) {
        TSongOutcome outcome;
        try {
            const std::unique_ptr<TSongSteps> steps = makeSteps(options, stop);
            outcome = DownloadSongWith(*steps, task);
        } catch (const std::exception& e) {
            outcome = SongOutcome(TSongEnd::Network, QString::fromUtf8(e.what()));
        }
        // The progress message of the download, for the log's readers.
        TQLog::Instance().Post(llError, (outcome.End == TSongEnd::Saved ? QStringLiteral("下载完成----")
                                                                          : QStringLiteral("下载失败----")) +
                                            QString::number(task.Index));
        ticket->Reported = true;
        ticket->Core->Ended(ticket->Id, outcome);
        ticket->Busy.reset();
    };
}

void TDownloadRunCore::Ended(int AId, const TSongOutcome& AOutcome) {
    std::lock_guard<std::mutex> lock(Lock);
    TRunEntry& entry = Entries[size_t(AId)];
    --FRunning;
    if (entry.Progress) {
        FBytesDone += entry.Progress->Received.load();
        entry.Progress.reset();
    }
    TQLog::Instance().Post(llError, QStringLiteral("下载结果「%1」第 %2 次：%3")
                                        .arg(entry.SongName)
                                        .arg(entry.Status.Tries)
                                        .arg(AOutcome.Reason));
    if (AOutcome.End == TSongEnd::Saved) {
        entry.Queued = false;
        entry.Status.State = TSongState::Saved;
        entry.Status.Reason.clear();
        FFailStreak = 0;
        FNextPause = FTimings.FloodPause;
        Changed(entry);
    } else if (AOutcome.End == TSongEnd::Stopped || (FClosing && AOutcome.Passing())) {
        // Not the song's fault: it stays unfinished, and goes on unless the
        // run is closing.
        entry.Status.State = TSongState::Waiting;
        if (!FClosing)
            FQueue.push_front(AId);
        Changed(entry);
    } else if (AOutcome.Passing()) {
        // A flooded service pauses the whole run; the song's own try still
        // counts, so a song the service always refuses ends after its retries.
        if (AOutcome.End == TSongEnd::Flooded)
            PauseRunLocked(AOutcome.Reason);
        if (entry.RetriesUsed < FTimings.RetryPauses.size()) {
            entry.RetryAt = Clock->Now() + FTimings.RetryPauses[entry.RetriesUsed++];
            entry.Status.State = TSongState::RetryWaiting;
            entry.Status.Reason = AOutcome.Reason;
            FRetrying.push_back(AId);
            Changed(entry);
        } else {
            FailLocked(entry, AOutcome);
        }
        if (AOutcome.End != TSongEnd::Flooded && ++FFailStreak >= FTimings.FailStreak) {
            FFailStreak = 0;
            PauseRunLocked(QStringLiteral("连续 %1 首歌下载失败").arg(FTimings.FailStreak));
        }
    } else {
        FFailStreak = 0;
        FailLocked(entry, AOutcome);
    }
    Clock->Notify(Wake);
}

void TDownloadRunCore::FirstSourceRefused(int ACode) {
    std::lock_guard<std::mutex> lock(Lock);
    if (FSecondSourceOnly)
        return;
    FSecondSourceOnly = true;
    TQLog::Instance().Post(llError, QStringLiteral("歌曲数据接口拒绝了匿名请求（%1），改用移动端接口").arg(ACode));
}

void TDownloadRunCore::FailLocked(TRunEntry& AEntry, const TSongOutcome& AOutcome) {
    AEntry.Queued = false;
    AEntry.Status.State = TSongState::Failed;
    AEntry.Status.Reason = AOutcome.Reason;
    Changed(AEntry);
    if (FEvents.Message)
        FEvents.Message(QStringLiteral("下载失败：%1（%2）").arg(AEntry.SongName, AOutcome.Reason));
}

void TDownloadRunCore::PauseRunLocked(const QString& AWhy) {
    const TTime now = Clock->Now();
    if (FPaused && now < FPausedUntil)
        return; // one pause at a time, however many songs report it
    FPaused = true;
    FPausedUntil = now + FNextPause;
    if (FEvents.Message)
        FEvents.Message(QStringLiteral("%1，下载暂停 %2 秒后自动继续").arg(AWhy, Seconds(FNextPause)));
    FNextPause = std::min(FNextPause * 2, FTimings.FloodPauseMax);
}

void TDownloadRunCore::PromoteRetriesLocked(TTime ANow, TTime& ANext, bool& AHasNext) {
    AHasNext = false;
    auto keep = FRetrying.begin();
    for (int id : FRetrying) {
        const TRunEntry& entry = Entries[size_t(id)];
        if (entry.RetryAt <= ANow) {
            FQueue.push_back(id);
            continue;
        }
        if (!AHasNext || entry.RetryAt < ANext)
            ANext = entry.RetryAt;
        AHasNext = true;
        *keep++ = id;
    }
    FRetrying.erase(keep, FRetrying.end());
}

bool TDownloadRunCore::SkipLocked(TRunEntry& AEntry) {
    if (!FOptions.SkipExisting || AEntry.Status.FileName.isEmpty())
        return false;
    const QFileInfo file(FOptions.SaveDir + QLatin1Char('/') + AEntry.Status.FileName);
    if (!file.isFile() || file.size() <= 0)
        return false;
    AEntry.Queued = false;
    AEntry.Status.State = TSongState::Saved;
    AEntry.Status.Existing = true;
    Changed(AEntry);
    return true;
}

TRunProgress TDownloadRunCore::Progress() const {
    std::lock_guard<std::mutex> lock(Lock);
    TRunProgress out;
    out.Bytes = FBytesDone;
    for (const TRunEntry& entry : Entries) {
        if (!entry.InRun)
            continue;
        ++out.Songs;
        out.Saved += entry.Status.State == TSongState::Saved;
        out.Failed += entry.Status.State == TSongState::Failed;
        if (entry.Status.State == TSongState::Running && entry.Progress) {
            TSongProgress song;
            song.Positions = entry.Status.Positions;
            song.Hash = entry.Status.Hash;
            song.Received = entry.Progress->Received.load();
            song.Total = entry.Progress->Total.load();
            out.Bytes += song.Received;
            out.Running.append(song);
        }
    }
    return out;
}

void TDownloadRunCore::FinishLocked() {
    Done = true;
    TRunSummary summary;
    summary.Stopped = FStopped;
    for (TRunEntry& entry : Entries) {
        if (!entry.InRun)
            continue;
        entry.Queued = false;
        if (entry.Status.State == TSongState::Saved) {
            ++summary.Saved;
        } else if (entry.Status.State == TSongState::Failed) {
            ++summary.Failed;
        } else {
            // Dropped by closing or stopping: back to waiting, as before the run.
            ++summary.NotDone;
            entry.Status.State = TSongState::Waiting;
            entry.Status.Reason.clear();
            Changed(entry);
        }
    }
    if (FEvents.Finished)
        FEvents.Finished(summary);
}

void TDownloadRunCore::Loop() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
        if (!FStarted && !FClosing) {
            Clock->WaitUntil(lock, Wake, TRunClock::Never);
            continue;
        }
        if (FClosing) {
            FQueue.clear();
            FRetrying.clear();
        }
        const TTime now = Clock->Now();
        TTime next;
        bool hasNext = false;
        PromoteRetriesLocked(now, next, hasNext);
        if (FPaused && now >= FPausedUntil) {
            FPaused = false;
            if (FEvents.Message && !FClosing)
                FEvents.Message(QStringLiteral("暂停结束，继续下载"));
            Clock->Notify(Wake);
        }
        if (FQueue.empty() && FRetrying.empty() && FRunning == 0) {
            FinishLocked();
            return;
        }
        if (!FPaused && FRunning < FMaxJobs && !FQueue.empty()) {
            const int id = FQueue.front();
            FQueue.pop_front();
            if (SkipLocked(Entries[size_t(id)]))
                continue;
            TQJobProc job = StartLocked(id);
            // Outside the lock: a job the group drops at once reports its
            // end through the run's lock.
            FAdding = true;
            lock.unlock();
            FGroup.Add(std::move(job), nullptr);
            lock.lock();
            FAdding = false;
            Clock->Notify(Wake);
            continue;
        }
        if (FPaused && (!hasNext || FPausedUntil < next)) {
            next = FPausedUntil;
            hasNext = true;
        }
        Clock->WaitUntil(lock, Wake, hasNext ? next : TRunClock::Never);
    }
}

// ---------------------------------------------------------------------------

TDownloadRun::TDownloadRun(const QList<TRunSong>& AList, const TRunOptions& AOptions, TQJobGroup& AGroup,
                           TRunEvents AEvents, TRunSeams ASeams)
    : d(std::make_shared<TDownloadRunCore>(AList, AOptions, AGroup, std::move(AEvents), std::move(ASeams))) {
    // The thread reaches the core through a plain pointer: the core owns the
    // thread, and this object joins it before letting the core go. The
    // dispatcher counts as the run's work from here, before it has started.
    TDownloadRunCore* core = d.get();
    std::shared_ptr<void> busy = d->Clock->Busy();
    d->Dispatcher = std::thread([core, busy]() mutable {
        core->Loop();
        busy.reset();
    });
}

TDownloadRun::~TDownloadRun() {
    d->Close(false);
    if (d->Dispatcher.joinable())
        d->Dispatcher.join();
}

bool TDownloadRun::Add(const QList<int>& APositions) {
    return d->Add(APositions);
}

void TDownloadRun::Close() {
    d->Close(false);
}

void TDownloadRun::Stop() {
    d->Close(true);
}

TRunProgress TDownloadRun::Progress() const {
    return d->Progress();
}

bool TDownloadRun::Finished() const {
    std::lock_guard<std::mutex> lock(d->Lock);
    return d->Done;
}

QString TDownloadRun::FileName(int APosition) const {
    std::lock_guard<std::mutex> lock(d->Lock);
    if (APosition < 0 || APosition >= int(d->EntryOfPosition.size()))
        return QString();
    return d->Entries[size_t(d->EntryOfPosition[size_t(APosition)])].Status.FileName;
}

std::unique_ptr<TSongSteps> ClientSongSteps(const TRunOptions& AOptions, const std::shared_ptr<TCancelToken>& AStop) {
    auto client = std::make_unique<TClient>();
    client->Service = AOptions.Service;
    client->Fhttp->SetCancelToken(AStop);
    if (!AOptions.Proxy.Host.isEmpty()) {
        client->Fproxy = AOptions.Proxy;
        client->ChangeProxy();
    }
    return client;
}
