/*
 * Runs a playlist's downloads from one dispatcher thread that sleeps until something changes.
 * Queued songs become jobs on the worker group, and each job reports back through Ended, which
 * settles the song, puts it back for another try or lets a pause begin, then wakes the dispatcher.
 * The queues, the running list, the pause rules and the song list are shared by the caller, the
 * dispatcher and the workers under Lock, with Wake as the signal. When nothing is queued, retrying
 * or running, and the run is not kept open, the dispatcher clears left parts, writes the playlist
 * and finishes. TDownloadRun owns the threads and joins them.
 */
#include "client/DownloadRun.h"

#include "client/PlaylistFile.h"
#include "client/RunCore.h"
#include "client/SaveFolder.h"
#include "client/SongFile.h"
#include "client/SongDownload.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"
#include "platform/TransferThread.h"

#include <algorithm>

using TTime = TRunClock::TTime;

// Seams left empty fall back to the real clock, the client's steps and the system's free space. At
// least one job is allowed, so a MaxJobs of 0 still runs songs one by one.
TDownloadRunCore::TDownloadRunCore(const QList<TRunSong>& AList, const TRunOptions& AOptions,
                                   TQJobGroup& AGroup, TRunEvents AEvents, TRunSeams ASeams)
    : List(AOptions.Pattern), Transfer(TTransferThread::Hold()),
      Clock(ASeams.Clock ? ASeams.Clock : RealRunClock()), FOptions(AOptions),
      FMaxJobs(std::max(1, AOptions.MaxJobs)), FGroup(AGroup), FEvents(std::move(AEvents)),
      FTimings(AOptions.Service.Timings),
      FSteps(ASeams.Steps ? ASeams.Steps : TSongStepsMaker(ClientSongSteps)),
      FCloseToken(std::make_shared<TCancelToken>()), FStopToken(std::make_shared<TCancelToken>()),
      FRules(FirstRulesState(FTimings)),
      FFreeSpace(ASeams.FreeSpace ? ASeams.FreeSpace : std::function<qint64(const QString&)>(SystemFreeSpace)) {
    PlaylistName = AOptions.PlaylistName;
    // No thread exists yet, so this needs no lock. The rows get their entries here, but nothing is
    // queued until Add or Append asks for it.
    AppendLocked(AList, false);
}

// Past construction the callers here hold Lock, so a listener must not call back into the run from
// inside the event: the mutex is not recursive.
void TDownloadRunCore::Changed(const TRunEntry& AEntry) {
    if (FEvents.SongChanged)
        FEvents.SongChanged(AEntry.Status);
}

// Queues only songs that have never been in the run. A song that already ended keeps its result
// here, unlike in Add, which may queue it again.
void TDownloadRunCore::AppendLocked(const QList<TRunSong>& ARows, bool AQueue) {
    List.Append(ARows, [this, AQueue](int AId) {
        const TRunEntry& entry = List.Entry(AId);
        if (AQueue && !entry.InRun)
            QueueLocked(AId);
        else if (entry.InRun)
            Changed(entry); // the new row shows how its song stands
    });
}

// The Queued flag set here is what keeps Add from putting a song into FQueue twice. Retries start
// from zero again and whatever was fetched ahead is dropped, while Status.Tries is left as it
// stands.
void TDownloadRunCore::QueueLocked(int AId) {
    TRunEntry& entry = List.Entry(AId);
    entry.InRun = true;
    entry.Queued = true;
    entry.RetriesUsed = 0;
    entry.Status.State = TSongState::Waiting;
    entry.Status.Reason.clear();
    entry.Status.Existing = false;
    entry.Ahead.reset();
    entry.AheadNotNeeded = false;
    FQueue.push_back(AId);
    // FStarted lets Loop leave its first wait, and FPlaylistDue makes the playlist be written
    // again even if it was already saved for earlier songs.
    FStarted = true;
    FPlaylistDue = true;
    Changed(entry);
}

// Two positions of the same song queue it once, since the first sets Queued before the second is
// looked at. Positions without an entry are skipped, and the result is still true when nothing new
// was queued.
bool TDownloadRunCore::Add(const QList<int>& APositions) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Done || FClosing)
        return false;
    for (int pos : APositions) {
        const int id = List.EntryOf(pos);
        if (id >= 0 && !List.Entry(id).Queued)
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

// The dispatcher may be asleep with no work left, held back only by this flag, so it has to be
// woken to look again and finish.
void TDownloadRunCore::KeepOpen(bool AOpen) {
    std::lock_guard<std::mutex> lock(Lock);
    FKeepOpen = AOpen;
    Clock->Notify(Wake);
}

// FClosing is never taken back, so later calls of Add and Append are refused. The token cancels
// what waits on it, and the notify wakes the dispatcher as well as workers held in
// WaitWhilePaused. This returns before running songs have ended; only the destructor waits for
// that.
void TDownloadRunCore::Close(bool AAbortTransfers) {
    std::unique_lock<std::mutex> lock(Lock);
    FClosing = true;
    FCloseToken->Cancel();
    if (AAbortTransfers) {
        FStopped = true;
        FStopToken->Cancel();
        for (int id : FRunning)
            if (const auto& abort = List.Entry(id).Abort)
                abort->Cancel();
    }
    Clock->Notify(Wake);
    // Once this returns the dispatcher touches the group no more, so the
    // owner may free the group.
    Wake.wait(lock, [this] { return !FAdding; });
}

// Called on the thread of a song's transfer before a request. The loop is needed because the pause
// may have been prolonged, or the wake may have been meant for someone else. False means the run
// is closing and the request must not be made.
bool TDownloadRunCore::WaitWhilePaused() {
    std::unique_lock<std::mutex> lock(Lock);
    while (!FClosing && FRules.Pause.Holds(Clock->Now()))
        Clock->WaitUntil(lock, Wake, FRules.Pause.Until.value_or(TRunClock::Never));
    return !FClosing;
}

// Builds what a song's task shares with the run. The callbacks hold weak pointers, so a task alone
// does not keep the core alive; once the core is gone BeforeRequest answers false and the others
// do nothing. StartLocked adds the abort token, the progress counter and OnAudio for a real
// download.
TSongTask TDownloadRunCore::TaskLocked(int AId) {
    TSongTask task = List.Task(AId, FOptions);
    task.Clock = Clock;
    task.Cancel = FCloseToken;
    std::weak_ptr<TDownloadRunCore> weak = weak_from_this();
    task.BeforeRequest = [weak] {
        const auto core = weak.lock();
        return core && core->WaitWhilePaused();
    };
    task.Sources = FOptions.Sources;
    task.StartSource = FStartSource;
    task.OnRefused = [weak, AId](const QString& ASource, int ACode) {
        if (const auto core = weak.lock())
            core->SourceRefused(AId, ASource, ACode);
    };
    task.OnReach = [weak, AId](const QString& AUrl, bool AAnswered) {
        if (const auto core = weak.lock())
            core->Reached(AId, AUrl, AAnswered);
    };
    return task;
}

// The song enters FRunning before its job reaches the group, so the limit of jobs counts it at
// once. The flags, the abort token and the progress counter belong to a single try and are made
// anew each time.
TQJobProc TDownloadRunCore::StartLocked(int AId) {
    TRunEntry& entry = List.Entry(AId);
    entry.Status.State = TSongState::Running;
    ++entry.Status.Tries;
    FPartsDue = true;
    entry.PauseCut = false;
    entry.Unreached = false;
    entry.Abort = std::make_shared<TCancelToken>();
    entry.InAudio = false;
    FRunning.push_back(AId);
    Changed(entry);

    TSongTask task = TaskLocked(AId);
    entry.Progress = std::make_shared<TTransferProgress>();
    task.Progress = entry.Progress;
    task.Abort = entry.Abort;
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
                Core->Ended(Id, TSongOutcome{TSongEnd::Stopped, QStringLiteral(QT_TRANSLATE_NOOP("Message", "已停止")), 0});
        }
    };
    // The job's copies share this one ticket, so its destructor reports only after the last copy
    // is gone. Its pointer to the core also keeps the core alive as long as the job exists.
    auto ticket = std::make_shared<TTicket>();
    ticket->Core = shared_from_this();
    ticket->Id = AId;
    // Released by the job only after Ended, so the song counts as work for the clock until its
    // result is recorded and any next try is listed.
    ticket->Busy = Clock->Busy();
    const std::shared_ptr<TCancelToken> stop = entry.Abort;
    const TRunOptions options = FOptions;
    const TSongStepsMaker makeSteps = FSteps;
    return [ticket, task, stop, options, makeSteps](TQJob&) {
        TSongOutcome outcome;
        // The captured task is constant inside the job; this copy is the one whose file name and
        // prepared data may still change.
        TSongTask songTask = task;
        // Read from the folder here, never under the run's lock.
        if (ticket->Core->SettleFileName(ticket->Id, songTask)) {
            ticket->Reported = true;
            // The last argument marks a file that was already there. It counts as saved but says
            // nothing about the source, so it does not end a row of sign-in refusals.
            ticket->Core->Ended(ticket->Id, SongOutcome(TSongEnd::Saved, QStringLiteral(QT_TRANSLATE_NOOP("Message", "已存在"))), true);
            ticket->Busy.reset();
            return;
        }
        ticket->Core->TakeAhead(ticket->Id, songTask);
        // An exception from the steps becomes a network outcome, so it goes through the same retry
        // rules as a failed transfer and does not escape into the worker.
        try {
            const std::unique_ptr<TSongSteps> steps = makeSteps(options, stop);
            outcome = DownloadSongWith(*steps, songTask);
        } catch (const std::exception& e) {
            outcome = SongOutcome(TSongEnd::Network, QString::fromUtf8(e.what()));
        }
        // The progress message of the download, for the log's readers.
        TQLog::Instance().Post(llError, ProgressMessage(outcome, task.Index));
        // Set before Ended is called, so that the ticket's destructor does not report the same
        // song a second time.
        ticket->Reported = true;
        ticket->Core->Ended(ticket->Id, outcome);
        ticket->Busy.reset();
    };
}

// True means the song's own file is there and no download is needed. False leaves in ATask a name
// the song may be saved under. With "Song.mp3" held by another song, the name book may offer "Song
// - Singer.mp3" and then "Song - Singer (2).mp3", and each is judged against the folder in turn.
bool TDownloadRunCore::SettleFileName(int AId, TSongTask& ATask) {
    for (;;) {
        const TSavedFile there =
            JudgeSavedFile(ATask.SaveDir, ATask.FileName, ATask.Hash, FOptions.SkipExisting, FOptions.Quality);
        if (there.Verdict != TSavedFile::Other)
            return there.Verdict == TSavedFile::Skip;
        // Another song's file: it stays, and this song takes its next name.
        std::lock_guard<std::mutex> lock(Lock);
        const QString next = List.MoveOnName(AId);
        const TRunEntry& entry = List.Entry(AId);
        const QString text = NameTakenText(there.FileName, entry.SongName, next);
        TQLog::Instance().Post(llError, text + QStringLiteral("（该文件的 hash：%1）").arg(there.HeldHash));
        if (FEvents.Message)
            FEvents.Message(text);
        ATask.FileName = next;
        Changed(entry);
    }
}

// Takes Lock itself, so it must not be called with the lock held. That is why jobs are handed to
// the group unlocked: one dropped there ends up here through its ticket.
void TDownloadRunCore::Ended(int AId, const TSongOutcome& AOutcome, bool AExisting) {
    std::lock_guard<std::mutex> lock(Lock);
    TRunEntry& entry = List.Entry(AId);
    entry.InAudio = false;
    FRunning.erase(std::remove(FRunning.begin(), FRunning.end(), AId), FRunning.end());
    if (entry.Progress) {
        // The received bytes move into the run's total and the counter goes away under the same
        // lock, so Progress sees the song on one side or the other.
        FBytesDone += entry.Progress->Received.load();
        entry.Progress.reset();
    }
    LogSongOutcome(entry.SongName, entry.Status.Tries, AOutcome);
    entry.Abort.reset();
    // A song the start source served ends a row of sign-in refusals.
    if (AOutcome.End == TSongEnd::Saved && !AExisting && !FSignInRefused.contains(AId))
        FSignInRefused.clear();
    const TSongOutcome counted = CountedLocked(AId, AOutcome);
    // The rules decide from the counted outcome, while the log and the failure message keep the
    // original one. PauseBegan says whether listeners hear of the pause before or after the song's
    // new state.
    const TSongNext next =
        AfterDownload(counted, entry.RetriesUsed, FClosing, FRules, FTimings, Clock->Now());
    if (next.PauseBegan == TSongNext::BeforeSong)
        PauseChangedLocked();
    List.Settle(AId, next, counted, AExisting, Clock->Now());
    Changed(entry);
    if (next.What == TSongNext::Waiting && !FClosing)
        FQueue.push_front(AId); // not the song's fault: it goes on
    else if (next.What == TSongNext::Retrying)
        FRetrying.push_back(AId);
    else if (next.What == TSongNext::Failed && FEvents.Message)
        //: %1 stays as it is: the song's name
        FEvents.Message(QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载失败：%1（%2）")).arg(entry.SongName, AOutcome.Reason));
    else if (next.What == TSongNext::Saved && !AOutcome.QualityNote.isEmpty() && FEvents.Message)
        //: %1 stays as it is: the song's name
        FEvents.Message(QStringLiteral(QT_TRANSLATE_NOOP("Message", "「%1」%2")).arg(entry.SongName, AOutcome.QualityNote));
    if (next.PauseBegan == TSongNext::AfterSong)
        PauseChangedLocked();
    Clock->Notify(Wake);
}

void TDownloadRunCore::PauseRunLocked(TPauseKind AKind, const QString& AWhy) {
    if (PauseRun(FRules, AKind, AWhy, FTimings, Clock->Now()))
        PauseChangedLocked();
}

void TDownloadRunCore::PauseChangedLocked() {
    if (FEvents.PauseChanged)
        FEvents.PauseChanged(FRules.Pause);
}

// Moves due songs to the queue and closes the gaps in FRetrying as it goes. With retries at 5, 9
// and 7 and the time at 6, the first is queued, 9 and 7 stay in that order, and ANext becomes 7.
// ANext has a meaning only when AHasNext is true.
void TDownloadRunCore::PromoteRetriesLocked(TTime ANow, TTime& ANext, bool& AHasNext) {
    AHasNext = false;
    auto keep = FRetrying.begin();
    for (int id : FRetrying) {
        const TRunEntry& entry = List.Entry(id);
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
    TRunProgress out = List.Progress(FBytesDone);
    out.Pause = FRules.Pause;
    out.PauseLeft = FRules.Pause.LeftAt(Clock->Now());
    return out;
}

// Done is set first, under the lock, so no song can be added after the summary is made.
void TDownloadRunCore::FinishLocked() {
    Done = true;
    const TRunSummary summary = List.Finish(FStopped, [this](const TRunEntry& AEntry) { Changed(AEntry); });
    if (FEvents.Finished)
        FEvents.Finished(summary);
    Clock->Notify(Wake); // the thread that asks ahead ends
}

void TDownloadRunCore::Loop() {
    // What a program that was killed left of its songs' files goes first.
    RemoveLeftParts(FOptions.SaveDir);
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
        // A run that was given rows but no song to download stays here rather than finishing at
        // once. Closing it ends the wait too.
        if (!FStarted && !FClosing) {
            Clock->WaitUntil(lock, Wake, TRunClock::Never);
            continue;
        }
        // Only waiting songs are dropped. Those in FRunning keep the loop alive until their jobs
        // have reported.
        if (FClosing) {
            FQueue.clear();
            FRetrying.clear();
        }
        const TTime now = Clock->Now();
        TTime next;
        bool hasNext = false;
        PromoteRetriesLocked(now, next, hasNext);
        if (LookWhileHeld(lock, now, next, hasNext))
            continue;
        // The notify is for the workers held in WaitWhilePaused. Listeners are not told of a pause
        // that ends while the run is closing.
        if (EndPauseIfOver(FRules, now)) {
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
                // A snapshot taken under the lock, because rows may be appended while the file is
                // being written.
                const QList<TPlaylistRow> rows = List.PlaylistRows();
                lock.unlock();
                QString why;
                const QString name = PlaylistName;
                const bool saved = SavePlaylistFile(FOptions.SaveDir, name, rows, why);
                lock.lock();
                if (!saved && FEvents.Message)
                    FEvents.Message(
                        QStringLiteral(QT_TRANSLATE_NOOP("Message", "播放列表无法保存：%1（%2）")).arg(PlaylistFileName(name), why));
                continue;
            }
            FinishLocked();
            // The kept connections stay for the transfer thread's idle time
            // (or as long as other sessions hold it).
            lock.unlock();
            FProber.reset();
            Transfer.reset();
            return;
        }
        // One song is started per pass, and the state is judged afresh after each. With three jobs
        // allowed and five songs queued, three passes start a song each, then the loop sleeps
        // until an Ended wakes it.
        if (!FRules.Pause.Paused() && int(FRunning.size()) < FMaxJobs && !FQueue.empty()) {
            const int id = FQueue.front();
            FQueue.pop_front();
            TQJobProc job = StartLocked(id);
            // Outside the lock: a job the group drops at once reports its
            // end through the run's lock.
            FAdding = true;
            // FAdding is already true when the lock opens, so a Close coming in now waits until
            // Add has returned. The notify below releases it.
            lock.unlock();
            FGroup.Add(std::move(job), nullptr);
            lock.lock();
            FAdding = false;
            Clock->Notify(Wake);
            continue;
        }
        // Sleeps until the earlier of the next retry and the pause's end. With a retry at 30 and a
        // pause until 50, it wakes at 30, queues the song, and sleeps on until 50 before starting
        // it.
        if (FRules.Pause.Until && (!hasNext || *FRules.Pause.Until < next)) {
            next = *FRules.Pause.Until;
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
    // The second thread exists only when songs are asked about ahead. It ends on the notify in
    // FinishLocked, so the dispatcher is joined before it.
    if (d->AsksAhead()) {
        std::shared_ptr<void> askerBusy = d->Clock->Busy();
        d->Asker = std::thread([core, askerBusy]() mutable {
            core->AskAheadLoop();
            askerBusy.reset();
        });
    }
}

// Closing without abort lets running transfers finish. After an earlier Stop their tokens stay
// cancelled and the run still counts as stopped, since nothing here takes that back.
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
    return d->List.Size();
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

// The dispatcher is not woken: the name is looked at only when the songs have ended, so one given
// at any time before that still counts.
void TDownloadRun::NamePlaylist(const QString& AName) {
    std::lock_guard<std::mutex> lock(d->Lock);
    d->PlaylistName = AName;
}

// A position with no entry in the list gives an empty name.
QString TDownloadRun::FileName(int APosition) const {
    std::lock_guard<std::mutex> lock(d->Lock);
    const int id = d->List.EntryOf(APosition);
    return id < 0 ? QString() : d->List.Entry(id).Status.FileName;
}
