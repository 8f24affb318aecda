#include "client/DownloadRun.h"

#include "client/FileNames.h"
#include "client/PlaylistFile.h"
#include "client/SongFile.h"
#include "client/SongTags.h"
#include "client/uClient.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"
#include "platform/TransferThread.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using TTime = TRunClock::TTime;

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
    // Asking ahead, while the song waits: the answer asked for it and when,
    // a request for it on its way, or its file there to be skipped.
    std::optional<TAheadAnswer> Ahead;
    TTime AheadAt;
    bool AheadAsking = false;
    bool AheadNotNeeded = false;
    // While it runs: its audio is on its way, since AudioAt.
    bool InAudio = false;
    TTime AudioAt;
};

class TDownloadRunCore : public std::enable_shared_from_this<TDownloadRunCore> {
public:
    TDownloadRunCore(const QList<TRunSong>& AList, const TRunOptions& AOptions, TQJobGroup& AGroup,
                     TRunEvents AEvents, TRunSeams ASeams);

    void Loop();
    bool Add(const QList<int>& APositions);
    bool Append(const QList<TRunSong>& ARows, bool AQueue);
    void KeepOpen(bool AOpen);
    void Close(bool AAbortTransfers);
    // Before every request of a song: waits while the run is paused.
    bool WaitWhilePaused();
    // In the song's job, before its download: the song's file name against
    // what the save folder holds (see TRunOptions::SkipExisting). True when
    // the song is there already and is skipped.
    bool SettleFileName(int AEntry, TSongTask& ATask);
    // AExisting: saved without a request, its file was there already.
    void Ended(int AEntry, const TSongOutcome& AOutcome, bool AExisting = false);
    // The first source refused a song: songs started from now on ask the
    // second source at once.
    void FirstSourceRefused(int ACode);
    // A running song's audio is on its way.
    void AudioBegun(int AEntry);
    // In the song's job, before its download: the answer asked ahead for it,
    // once a request for it on its way has come back; an old one is dropped.
    void TakeAhead(int AEntry, TSongTask& ATask);
    // The thread that asks ahead.
    void AskAheadLoop();
    bool AsksAhead() const { return FOptions.AskAhead; }
    TRunProgress Progress() const;

    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::vector<TRunEntry> Entries;
    std::vector<int> EntryOfPosition;
    std::thread Dispatcher;
    // Asks ahead (TRunOptions::AskAhead), one request at a time, so that
    // those requests go one after the other on one connection beside the
    // audio's.
    std::thread Asker;
    // Held until the run finishes: its songs' sessions come and go, and the
    // connections they leave stay for the next song.
    std::shared_ptr<TTransferThread> Transfer = TTransferThread::Hold();
    bool Done = false;
    const std::shared_ptr<TRunClock> Clock;
    // The playlist file's name (TRunOptions::PlaylistName; empty: none).
    QString PlaylistName;

private:
    void Changed(const TRunEntry& AEntry);
    void AppendLocked(const QList<TRunSong>& ARows, bool AQueue);
    void QueueLocked(int AEntry);
    // Starts a song: marks it running and returns its job, which the caller
    // adds to the group outside the lock.
    TQJobProc StartLocked(int AEntry);
    void PromoteRetriesLocked(TTime ANow, TTime& ANext, bool& AHasNext);
    void PauseRunLocked(TPauseKind AKind, const QString& AWhy);
    void PauseChangedLocked();
    void FailLocked(TRunEntry& AEntry, const TSongOutcome& AOutcome);
    void FinishLocked();
    void FirstSourceRefusedLocked(int ACode);
    // The task of a song as the run hands it to its steps.
    TSongTask TaskLocked(int AEntry);
    // The waiting song to ask ahead for now (-1: none), and the moment to
    // look again (ANext, Never: when woken).
    int AheadCandidateLocked(TTime ANow, TTime& ANext) const;
    // An answer asked ahead for the song: kept for it (true), or not.
    bool AheadAnsweredLocked(int AEntry, const TSongInfo& AInfo, bool ASecondSource);
    bool AheadFreshLocked(const TRunEntry& AEntry, TTime ANow) const;
    // A song whose file is there and that would be skipped without a request
    // (TRunOptions::SkipExisting); reads the folder.
    bool WouldSkip(const TSongTask& ATask) const;
    // Every row of the run's list, for the playlist file.
    QList<TPlaylistRow> PlaylistRowsLocked() const;

    const TRunOptions FOptions;
    const int FMaxJobs;
    TQJobGroup& FGroup;
    const TRunEvents FEvents;
    const TRunTimings FTimings;
    const TSongStepsMaker FSteps;
    TFileNameBook FNames;
    QHash<QString, int> FEntryOfHash; // by case-folded hash
    // Cut by closing: pauses end and no new request starts.
    const std::shared_ptr<TCancelToken> FCloseToken = std::make_shared<TCancelToken>();
    // Cut by stopping: running transfers are aborted too.
    const std::shared_ptr<TCancelToken> FStopToken = std::make_shared<TCancelToken>();
    std::deque<int> FQueue;
    std::vector<int> FRetrying;
    std::vector<int> FRunning; // the songs running, as they started
    bool FAsking = false;      // a request asked ahead is on its way
    bool FStarted = false; // a song has been added
    bool FKeepOpen = false; // more rows are coming
    bool FAdding = false;  // the dispatcher is handing a job to the group
    bool FClosing = false;
    TRunPause FPause;
    std::chrono::milliseconds FNextPause;
    int FFailStreak = 0;
    bool FSecondSourceOnly = false;
    bool FStopped = false;
    bool FPlaylistDue = false; // songs were queued since the playlist file was last written
    bool FPartsDue = false;    // songs have run since the folder's part files were last removed

    qint64 FBytesDone = 0; // audio bytes of songs that ended
};

TDownloadRunCore::TDownloadRunCore(const QList<TRunSong>& AList, const TRunOptions& AOptions, TQJobGroup& AGroup,
                                   TRunEvents AEvents, TRunSeams ASeams)
    : Clock(ASeams.Clock ? ASeams.Clock : RealRunClock()), FOptions(AOptions), FMaxJobs(std::max(1, AOptions.MaxJobs)),
      FGroup(AGroup), FEvents(std::move(AEvents)), FTimings(AOptions.Service.Timings),
      FSteps(ASeams.Steps ? ASeams.Steps : TSongStepsMaker(ClientSongSteps)), FNames(AOptions.Pattern),
      FNextPause(FTimings.FloodPause) {
    PlaylistName = AOptions.PlaylistName;
    AppendLocked(AList, false);
}

void TDownloadRunCore::Changed(const TRunEntry& AEntry) {
    if (FEvents.SongChanged)
        FEvents.SongChanged(AEntry.Status);
}

void TDownloadRunCore::AppendLocked(const QList<TRunSong>& ARows, bool AQueue) {
    EntryOfPosition.reserve(EntryOfPosition.size() + size_t(ARows.size()));
    for (const TRunSong& song : ARows) {
        const int pos = int(EntryOfPosition.size());
        const QString key = song.Hash.toCaseFolded();
        auto it = FEntryOfHash.constFind(key);
        if (it == FEntryOfHash.constEnd()) {
            TRunEntry entry;
            entry.Status.Hash = song.Hash;
            entry.Status.FileName = FNames.NameOf({song.SongName, song.Singer, song.Hash});
            entry.SongName = song.SongName;
            entry.Singer = song.Singer;
            entry.ListedMs = song.ListedMs;
            it = FEntryOfHash.insert(key, int(Entries.size()));
            Entries.push_back(std::move(entry));
        }
        const int id = *it;
        TRunEntry& entry = Entries[size_t(id)];
        entry.Status.Positions.append(pos);
        EntryOfPosition.push_back(id);
        if (AQueue && !entry.InRun)
            QueueLocked(id);
        else if (entry.InRun)
            Changed(entry); // the new row shows how its song stands
    }
}

void TDownloadRunCore::QueueLocked(int AId) {
    TRunEntry& entry = Entries[size_t(AId)];
    entry.InRun = true;
    entry.Queued = true;
    entry.RetriesUsed = 0;
    entry.Status.State = TSongState::Waiting;
    entry.Status.Reason.clear();
    entry.Status.Existing = false;
    entry.Ahead.reset();
    entry.AheadNotNeeded = false;
    FQueue.push_back(AId);
    FStarted = true;
    FPlaylistDue = true;
    Changed(entry);
}

bool TDownloadRunCore::Add(const QList<int>& APositions) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Done || FClosing)
        return false;
    for (int pos : APositions) {
        if (pos < 0 || pos >= int(EntryOfPosition.size()))
            continue;
        const int id = EntryOfPosition[size_t(pos)];
        if (!Entries[size_t(id)].Queued)
            QueueLocked(id);
    }
    Clock->Notify(Wake);
    return true;
}

bool TDownloadRunCore::Append(const QList<TRunSong>& ARows, bool AQueue) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Done || FClosing)
        return false;
    AppendLocked(ARows, AQueue);
    Clock->Notify(Wake);
    return true;
}

void TDownloadRunCore::KeepOpen(bool AOpen) {
    std::lock_guard<std::mutex> lock(Lock);
    FKeepOpen = AOpen;
    Clock->Notify(Wake);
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
    while (!FClosing && FPause.Holds(Clock->Now()))
        Clock->WaitUntil(lock, Wake, FPause.Until.value_or(TRunClock::Never));
    return !FClosing;
}

TSongTask TDownloadRunCore::TaskLocked(int AId) {
    const TRunEntry& entry = Entries[size_t(AId)];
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
    return task;
}

TQJobProc TDownloadRunCore::StartLocked(int AId) {
    TRunEntry& entry = Entries[size_t(AId)];
    entry.Status.State = TSongState::Running;
    ++entry.Status.Tries;
    FPartsDue = true;
    entry.InAudio = false;
    FRunning.push_back(AId);
    Changed(entry);

    TSongTask task = TaskLocked(AId);
    entry.Progress = std::make_shared<TTransferProgress>();
    task.Progress = entry.Progress;
    const std::weak_ptr<TDownloadRunCore> weak = weak_from_this();
    task.OnAudio = [weak, AId] {
        if (const auto core = weak.lock())
            core->AudioBegun(AId);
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
        TSongTask songTask = task;
        // Read from the folder here, never under the run's lock.
        if (ticket->Core->SettleFileName(ticket->Id, songTask)) {
            ticket->Reported = true;
            ticket->Core->Ended(ticket->Id, SongOutcome(TSongEnd::Saved, QStringLiteral("已存在")), true);
            ticket->Busy.reset();
            return;
        }
        ticket->Core->TakeAhead(ticket->Id, songTask);
        try {
            const std::unique_ptr<TSongSteps> steps = makeSteps(options, stop);
            outcome = DownloadSongWith(*steps, songTask);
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

namespace {

// Whether the file at a song's name is the song's own: it holds the song's
// hash, or none (saved without tags, or by an older version). AHeld gets the
// hash it holds.
bool IsSongsOwnFile(const QFileInfo& AFile, const QString& AHash, QString& AHeld) {
    AHeld = AFile.isFile() ? SavedSongHash(AFile.filePath()) : QString();
    return AHeld.isEmpty() || AHeld.compare(AHash, Qt::CaseInsensitive) == 0;
}

// A song's own file that skipping takes for the song.
bool IsSkippable(const QFileInfo& AFile) {
    return AFile.isFile() && AFile.size() > 0;
}

} // namespace

bool TDownloadRunCore::WouldSkip(const TSongTask& ATask) const {
    if (!FOptions.SkipExisting || ATask.FileName.isEmpty() || ATask.SaveDir.isEmpty())
        return false;
    const QFileInfo file(QDir(ATask.SaveDir).filePath(ATask.FileName));
    QString held;
    return file.exists() && IsSkippable(file) && IsSongsOwnFile(file, ATask.Hash, held);
}

bool TDownloadRunCore::SettleFileName(int AId, TSongTask& ATask) {
    for (;;) {
        if (ATask.FileName.isEmpty() || ATask.SaveDir.isEmpty())
            return false;
        const QString path = QDir(ATask.SaveDir).filePath(ATask.FileName);
        const QFileInfo file(path);
        if (!file.exists())
            return false;
        QString held;
        if (IsSongsOwnFile(file, ATask.Hash, held))
            return FOptions.SkipExisting && IsSkippable(file);
        // Another song's file: it stays, and this song takes its next name.
        std::lock_guard<std::mutex> lock(Lock);
        TRunEntry& entry = Entries[size_t(AId)];
        const QString next = FNames.NextName({entry.SongName, entry.Singer, entry.Status.Hash});
        const QString text =
            next.isEmpty()
                ? QStringLiteral("「%1」是另一首歌的文件，不会被替换；「%2」没有别的文件名可用").arg(ATask.FileName, entry.SongName)
                : QStringLiteral("「%1」是另一首歌的文件，不会被替换；「%2」改存为「%3」").arg(ATask.FileName, entry.SongName, next);
        TQLog::Instance().Post(llError, text + QStringLiteral("（该文件的 hash：%1）").arg(held));
        if (FEvents.Message)
            FEvents.Message(text);
        entry.Status.FileName = next;
        ATask.FileName = next;
        Changed(entry);
    }
}

void TDownloadRunCore::Ended(int AId, const TSongOutcome& AOutcome, bool AExisting) {
    std::lock_guard<std::mutex> lock(Lock);
    TRunEntry& entry = Entries[size_t(AId)];
    entry.InAudio = false;
    FRunning.erase(std::remove(FRunning.begin(), FRunning.end(), AId), FRunning.end());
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
        entry.Status.Existing = AExisting;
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
            PauseRunLocked(TPauseKind::Flood, AOutcome.Reason);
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
            PauseRunLocked(TPauseKind::Flood, QStringLiteral("连续 %1 首歌下载失败").arg(FTimings.FailStreak));
        }
    } else {
        FFailStreak = 0;
        FailLocked(entry, AOutcome);
    }
    Clock->Notify(Wake);
}

void TDownloadRunCore::FirstSourceRefused(int ACode) {
    std::lock_guard<std::mutex> lock(Lock);
    FirstSourceRefusedLocked(ACode);
}

void TDownloadRunCore::FirstSourceRefusedLocked(int ACode) {
    if (FSecondSourceOnly)
        return;
    FSecondSourceOnly = true;
    TQLog::Instance().Post(llError, QStringLiteral("歌曲数据接口拒绝了匿名请求（%1），改用移动端接口").arg(ACode));
}

void TDownloadRunCore::AudioBegun(int AId) {
    std::lock_guard<std::mutex> lock(Lock);
    TRunEntry& entry = Entries[size_t(AId)];
    entry.InAudio = true;
    entry.AudioAt = Clock->Now();
    Clock->Notify(Wake);
}

bool TDownloadRunCore::AheadFreshLocked(const TRunEntry& AEntry, TTime ANow) const {
    return ANow - AEntry.AheadAt < FTimings.AheadAge;
}

int TDownloadRunCore::AheadCandidateLocked(TTime ANow, TTime& ANext) const {
    ANext = TRunClock::Never;
    if (!FOptions.AskAhead || FClosing || Done)
        return -1;
    if (FPause.Holds(ANow)) {
        ANext = FPause.Until.value_or(TRunClock::Never);
        return -1;
    }
    const std::chrono::milliseconds look = std::max(FTimings.AheadLook, std::chrono::milliseconds(1));
    // The running songs whose audio is on its way, and those of them that
    // have passed the point where the next waiting song's address is asked
    // for; when the others are looked at again.
    int inAudio = 0;
    int due = 0;
    TTime lookAgain = TRunClock::Never;
    for (int id : FRunning) {
        const TRunEntry& entry = Entries[size_t(id)];
        if (!entry.InAudio)
            continue;
        ++inAudio;
        const qint64 total = entry.Progress ? entry.Progress->Total.load() : -1;
        const TTime after = entry.AudioAt + FTimings.AheadAfter;
        const bool past = total > 0 ? entry.Progress->Received.load() * 2 >= total : ANow >= after;
        if (past)
            ++due;
        else
            lookAgain = std::min(lookAgain, total > 0 ? ANow + look : std::min(after, ANow + look));
    }
    // The waiting songs in the order they start: the first `due` of them
    // (songs to be skipped left out) are to have an address by now, the
    // next ones when more running songs pass their point.
    int k = 0;
    for (int id : FQueue) {
        if (k >= inAudio)
            break;
        const TRunEntry& entry = Entries[size_t(id)];
        if (entry.AheadNotNeeded)
            continue;
        const bool covered = entry.AheadAsking || (entry.Ahead && AheadFreshLocked(entry, ANow));
        if (k < due) {
            if (!covered)
                return id;
            if (!entry.AheadAsking)
                ANext = std::min(ANext, entry.AheadAt + FTimings.AheadAge); // asked again once it is old
        } else if (!covered) {
            ANext = std::min(ANext, lookAgain);
            break;
        }
        ++k;
    }
    return -1;
}

bool TDownloadRunCore::AheadAnsweredLocked(int AId, const TSongInfo& AInfo, bool ASecondSource) {
    TRunEntry& entry = Entries[size_t(AId)];
    const QString what = ASecondSource ? QStringLiteral("移动端接口") : QStringLiteral("歌曲数据");
    const auto log = [&](const QString& AText) {
        TQLog::Instance().Post(llError, QStringLiteral("下载 %1「%2」：提前请求%3：%4")
                                            .arg(entry.Status.Positions.value(0))
                                            .arg(entry.SongName, what, AText));
    };
    if (FCloseToken->Cancelled())
        return false;
    if (!AInfo.Answered) {
        log(QStringLiteral("没有回应（%1），开始下载时再请求").arg(AInfo.Brief));
        return false;
    }
    const QString flood = FloodSignal(AInfo);
    if (!flood.isEmpty()) {
        // No try of the song: the run pauses, and the song asks for itself.
        log(QStringLiteral("服务要求放慢（%1）").arg(flood));
        PauseRunLocked(TPauseKind::Flood, FloodReason(flood));
        return false;
    }
    if (!ASecondSource) {
        const QString refusal = Refusal(AInfo);
        if (!refusal.isEmpty()) {
            log(refusal + QStringLiteral("，改问移动端接口"));
            FirstSourceRefusedLocked(AInfo.Code);
            return false;
        }
    }
    entry.Ahead = TAheadAnswer{AInfo, ASecondSource, {}};
    entry.AheadAt = Clock->Now();
    return true;
}

void TDownloadRunCore::TakeAhead(int AId, TSongTask& ATask) {
    std::unique_lock<std::mutex> lock(Lock);
    while (Entries[size_t(AId)].AheadAsking)
        Clock->WaitUntil(lock, Wake, TRunClock::Never);
    TRunEntry& entry = Entries[size_t(AId)];
    if (!entry.Ahead)
        return;
    std::optional<TAheadAnswer> ahead = std::move(entry.Ahead);
    entry.Ahead.reset();
    if (!AheadFreshLocked(entry, Clock->Now())) {
        TQLog::Instance().Post(llError, QStringLiteral("下载 %1「%2」：提前拿到的回答已超过 %3 秒，重新请求")
                                            .arg(ATask.Index)
                                            .arg(entry.SongName, SecondsText(FTimings.AheadAge)));
        return;
    }
    if (ahead->SecondSource) {
        ATask.SecondSourceOnly = true;
    } else if (ATask.SecondSourceOnly && ahead->Info.PlayUrls.isEmpty()) {
        return; // the first source refuses by now: its answer without an address is no use
    } else {
        ATask.SecondSourceOnly = false;
    }
    ATask.Ahead = std::move(ahead);
}

void TDownloadRunCore::AskAheadLoop() {
    std::unique_ptr<TSongSteps> steps;
    std::unique_lock<std::mutex> lock(Lock);
    while (!Done) {
        TTime next;
        const int id = AheadCandidateLocked(Clock->Now(), next);
        if (id < 0) {
            Clock->WaitUntil(lock, Wake, next);
            continue;
        }
        Entries[size_t(id)].AheadAsking = true;
        FAsking = true;
        const TSongTask task = TaskLocked(id);
        const bool second = FSecondSourceOnly;
        lock.unlock();
        // Outside the lock: the folder is read, the service asked.
        const bool skip = WouldSkip(task);
        TSongInfo info;
        if (!skip) {
            try {
                if (!steps)
                    steps = FSteps(FOptions, FCloseToken);
                info = second ? steps->AskSongInfo(task) : steps->AskSongData(task);
            } catch (const std::exception& e) {
                info = NoAnswer(QString::fromUtf8(e.what()));
            }
        }
        lock.lock();
        TRunEntry& entry = Entries[size_t(id)];
        entry.AheadAsking = false;
        bool kept = false;
        if (skip)
            entry.AheadNotNeeded = true;
        else
            kept = AheadAnsweredLocked(id, info, second);
        // With tags on, the cover of an address kept comes ahead too: the
        // song's job takes it (waiting for it if need be) instead of asking
        // for it after its audio.
        const bool cover = kept && FOptions.WriteTags && !info.CoverUrl.isEmpty() && !info.PlayUrls.isEmpty();
        std::promise<TAheadCover> coverPromise;
        if (cover)
            entry.Ahead->Cover = coverPromise.get_future().share();
        else
            FAsking = false;
        Clock->Notify(Wake);
        if (cover) {
            lock.unlock();
            TAheadCover fetched;
            try {
                const std::optional<TAheadCover> got = steps->FetchCoverAhead(task, info.CoverUrl);
                fetched = got ? *got : TAheadCover{};
                fetched.Cut = fetched.Cut || !got;
            } catch (const std::exception& e) {
                fetched.Cut = true;
                fetched.Why = QString::fromUtf8(e.what());
            }
            fetched.Url = info.CoverUrl;
            coverPromise.set_value(std::move(fetched));
            lock.lock();
            FAsking = false;
            Clock->Notify(Wake);
        }
    }
    lock.unlock();
    steps.reset();
}

void TDownloadRunCore::FailLocked(TRunEntry& AEntry, const TSongOutcome& AOutcome) {
    AEntry.Queued = false;
    AEntry.Status.State = TSongState::Failed;
    AEntry.Status.Reason = AOutcome.Reason;
    Changed(AEntry);
    if (FEvents.Message)
        FEvents.Message(QStringLiteral("下载失败：%1（%2）").arg(AEntry.SongName, AOutcome.Reason));
}

void TDownloadRunCore::PauseRunLocked(TPauseKind AKind, const QString& AWhy) {
    const TTime now = Clock->Now();
    if (FPause.Holds(now))
        return; // one pause at a time, however many songs report it
    FPause = TimedPause(AKind, AWhy, now, FNextPause);
    PauseChangedLocked();
    FNextPause = std::min(FNextPause * 2, FTimings.FloodPauseMax);
}

void TDownloadRunCore::PauseChangedLocked() {
    if (FEvents.PauseChanged)
        FEvents.PauseChanged(FPause);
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

TRunProgress TDownloadRunCore::Progress() const {
    std::lock_guard<std::mutex> lock(Lock);
    TRunProgress out;
    out.Bytes = FBytesDone;
    out.Pause = FPause;
    out.PauseLeft = FPause.LeftAt(Clock->Now());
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

QList<TPlaylistRow> TDownloadRunCore::PlaylistRowsLocked() const {
    QList<TPlaylistRow> rows;
    rows.reserve(qsizetype(EntryOfPosition.size()));
    for (int id : EntryOfPosition) {
        const TRunEntry& entry = Entries[size_t(id)];
        rows.append(TPlaylistRow{entry.Status.FileName, entry.SongName, entry.Singer, entry.Status.Hash, entry.ListedMs});
    }
    return rows;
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
    Clock->Notify(Wake); // the thread that asks ahead ends
}

void TDownloadRunCore::Loop() {
    // What a program that was killed left of its songs' files goes first.
    RemoveLeftParts(FOptions.SaveDir);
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
        if (FPause.Paused() && !FPause.Holds(now)) {
            FPause = TRunPause{};
            if (!FClosing)
                PauseChangedLocked();
            Clock->Notify(Wake);
        }
        if (FQueue.empty() && FRetrying.empty() && FRunning.empty() && !FAsking && (!FKeepOpen || FClosing)) {
            if (FPartsDue) {
                // The songs' files that the run kept for a later try.
                FPartsDue = false;
                lock.unlock();
                RemoveLeftParts(FOptions.SaveDir);
                lock.lock();
                continue;
            }
            if (FPlaylistDue && !PlaylistName.isEmpty()) {
                // Outside the lock: it reads every song file's tag. Songs
                // queued meanwhile make it due again.
                FPlaylistDue = false;
                const QList<TPlaylistRow> rows = PlaylistRowsLocked();
                lock.unlock();
                QString why;
                const QString name = PlaylistName;
                const bool saved = SavePlaylistFile(FOptions.SaveDir, name, rows, why);
                lock.lock();
                if (!saved && FEvents.Message)
                    FEvents.Message(QStringLiteral("播放列表无法保存：%1（%2）")
                                        .arg(PlaylistFileName(name), why));
                continue;
            }
            FinishLocked();
            // The kept connections stay for the transfer thread's idle time
            // (or as long as other sessions hold it).
            lock.unlock();
            Transfer.reset();
            return;
        }
        if (!FPause.Paused() && int(FRunning.size()) < FMaxJobs && !FQueue.empty()) {
            const int id = FQueue.front();
            FQueue.pop_front();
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
        if (FPause.Until && (!hasNext || *FPause.Until < next)) {
            next = *FPause.Until;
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
    if (d->AsksAhead()) {
        std::shared_ptr<void> askerBusy = d->Clock->Busy();
        d->Asker = std::thread([core, askerBusy]() mutable {
            core->AskAheadLoop();
            askerBusy.reset();
        });
    }
}

TDownloadRun::~TDownloadRun() {
    d->Close(false);
    if (d->Dispatcher.joinable())
        d->Dispatcher.join();
    if (d->Asker.joinable())
        d->Asker.join();
}

bool TDownloadRun::Add(const QList<int>& APositions) {
    return d->Add(APositions);
}

bool TDownloadRun::Append(const QList<TRunSong>& ARows, bool AQueue) {
    return d->Append(ARows, AQueue);
}

int TDownloadRun::Size() const {
    std::lock_guard<std::mutex> lock(d->Lock);
    return int(d->EntryOfPosition.size());
}

void TDownloadRun::KeepOpen(bool AOpen) {
    d->KeepOpen(AOpen);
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

void TDownloadRun::NamePlaylist(const QString& AName) {
    std::lock_guard<std::mutex> lock(d->Lock);
    d->PlaylistName = AName;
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
