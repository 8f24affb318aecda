#pragma once
// The inside of a download run (TDownloadRun's core), for the run's own
// sources alone: DownloadRun.cpp holds the lock, the dispatcher, the songs'
// jobs and their tickets, closing and stopping; RunAhead.cpp the thread that
// asks ahead; RunHeld.cpp the pauses that wait for the disk or the network;
// RunSources.cpp which source the songs begin with. The list, the rules and
// the save folder's verdict are rooms of
// their own (RunList, RunRules, SaveFolder).
#include "client/RunClock.h"
#include "client/RunList.h"
#include "client/RunRules.h"
#include "client/RunTypes.h"
#include "platform/QWorker.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TCancelToken;
class TTransferThread;

// The free space of ADir's file system in bytes (-1: unknown): the real
// TRunSeams::FreeSpace (RunHeld.cpp).
qint64 SystemFreeSpace(const QString& ADir);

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
    // A source refused song AEntry: songs started from now on begin after
    // it; with the user's sign-in and a sign-in code, only once
    // KSignInTurnAfter songs in a row were so refused.
    void SourceRefused(int AEntry, const QString& ASource, int ACode);
    // A running song's audio is on its way.
    void AudioBegun(int AEntry);
    // A request of a song reached the host of AUrl (AAnswered) or could not:
    // failures in a row to hosts that answered before pause the run.
    void Reached(int AEntry, const QString& AUrl, bool AAnswered);
    // In the song's job, before its download: the answer asked ahead for it,
    // once a request for it on its way has come back; an old one is dropped.
    void TakeAhead(int AEntry, TSongTask& ATask);
    // The thread that asks ahead (RunAhead.cpp).
    void AskAheadLoop();
    bool AsksAhead() const { return FOptions.AskAhead; }
    TRunProgress Progress() const;

    mutable std::mutex Lock;
    std::condition_variable Wake;
    TRunList List;
    std::thread Dispatcher;
    // Asks ahead (TRunOptions::AskAhead), one request at a time, so that
    // those requests go one after the other on one connection beside the
    // audio's.
    std::thread Asker;
    // Held until the run finishes: its songs' sessions come and go, and the
    // connections they leave stay for the next song.
    std::shared_ptr<TTransferThread> Transfer;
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
    void PromoteRetriesLocked(TRunClock::TTime ANow, TRunClock::TTime& ANext, bool& AHasNext);
    void PauseRunLocked(TPauseKind AKind, const QString& AWhy);
    void PauseChangedLocked();
    // What a download's outcome costs the song: a try the disk or the
    // network cut costs none (RunHeld.cpp, with the four below).
    TSongOutcome CountedLocked(int AEntry, const TSongOutcome& AOutcome);
    // The run waits for room on the disk: a song could not be written, its
    // file being ASize bytes (-1: unknown); the running songs are cut.
    void DiskFullLocked(qint64 ASize);
    // The run waits for the network, probing AUrl's host; the tries of the
    // failures that found the outage are given back.
    void NetworkLostLocked(const QString& AUrl);
    // While the run waits for the disk or the network, the look at the free
    // space or the probe, once due (the lock let go meanwhile); ANext gets
    // the next one's time. True when it looked.
    bool LookWhileHeld(std::unique_lock<std::mutex>& ALock, TRunClock::TTime ANow, TRunClock::TTime& ANext,
                       bool& AHasNext);
    void FinishLocked();
    void SourceRefusedLocked(int AEntry, const QString& ASource, int ACode);
    // The task of a song as the run hands it to its steps.
    TSongTask TaskLocked(int AEntry);
    // The waiting song to ask ahead for now (-1: none), and the moment to
    // look again (ANext, Never: when woken).
    int AheadCandidateLocked(TRunClock::TTime ANow, TRunClock::TTime& ANext) const;
    // An answer asked ahead for the song: kept for it (true), or not.
    bool AheadAnsweredLocked(int AEntry, const TSongInfo& AInfo, const TPlaySource& ASource);

    const TRunOptions FOptions;
    const int FMaxJobs;
    TQJobGroup& FGroup;
    const TRunEvents FEvents;
    const TRunTimings FTimings;
    const TSongStepsMaker FSteps;
    // Cut by closing: pauses end and no new request starts.
    const std::shared_ptr<TCancelToken> FCloseToken;
    // Cut by stopping: running transfers are aborted too.
    const std::shared_ptr<TCancelToken> FStopToken;
    std::deque<int> FQueue;
    std::vector<int> FRetrying;
    std::vector<int> FRunning; // the songs running, as they started
    bool FAsking = false;      // a request asked ahead is on its way
    bool FStarted = false;     // a song has been added
    bool FKeepOpen = false;    // more rows are coming
    bool FAdding = false;      // the dispatcher is handing a job to the group
    bool FClosing = false;
    TRulesState FRules;
    // The source the run's songs begin with (empty: the first of
    // TRunOptions::Sources): the one after the last source that refused.
    QString FStartSource;
    // With the user's sign-in: the songs the start source refused with a
    // sign-in code since the last song it served, in order.
    static constexpr int KSignInTurnAfter = 5;
    QList<int> FSignInRefused;
    bool FStopped = false;
    bool FPlaylistDue = false; // songs were queued since the playlist file was last written
    bool FPartsDue = false;    // songs have run since the folder's part files were last removed
    qint64 FBytesDone = 0;     // audio bytes of songs that ended
    const std::function<qint64(const QString&)> FFreeSpace;
    // The disk pause: the room it waits for; the network pause: the address
    // probed and the time between probes; the next look for either.
    qint64 FDiskNeed = 0;
    QString FProbeUrl;
    std::chrono::milliseconds FProbeEvery{0};
    TRunClock::TTime FNextLook;
    std::unique_ptr<TSongSteps> FProber;
    // Hosts (scheme, host and port) that answered in this run; failures in a
    // row to reach one of them, and the songs whose tries they cost.
    QSet<QString> FAnswered;
    int FUnreachable = 0;
    std::vector<int> FUnreachableTries;
};
