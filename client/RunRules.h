#pragma once
// The rules of a download run, as pure functions: what becomes of a song
// after one download (saved, tried again after a pause, failed for good, or
// back to waiting when it was not the song's fault), when the whole run
// pauses and for how long, and the line that ends the run. They read and
// change only what they are handed; the run holds its lock around them.
#include "client/RunClock.h"
#include "client/RunPause.h"
#include "client/ServiceConfig.h"
#include "client/SongOutcome.h"

#include <QString>

#include <chrono>

// The run's state as the rules keep it between songs.
struct TRulesState {
    TRunPause Pause;
    // The length of the next flood pause: TRunTimings::FloodPause, doubling
    // with each pause up to FloodPauseMax, back to the first after a saved
    // song.
    std::chrono::milliseconds NextPause{0};
    // Songs in a row that failed for a passing reason other than a flood.
    int FailStreak = 0;
};

// The state of a run that has not begun.
TRulesState FirstRulesState(const TRunTimings& ATimings);

// What becomes of a song after one download.
struct TSongNext {
    enum TWhat {
        Saved,
        Waiting,  // not the song's fault (a stop, a close): it waits again
        Retrying, // tried again after RetryIn
        Failed,   // failed for good
    };
    TWhat What = Waiting;
    // The retries the song has used after this one (Retrying: this one
    // included).
    int RetriesUsed = 0;
    std::chrono::milliseconds RetryIn{0};
    // The run's pause began with this outcome (AState.Pause tells it): a
    // flood's before the song's own change is told, the fail streak's after.
    enum TPauseBegan { NoPause, BeforeSong, AfterSong };
    TPauseBegan PauseBegan = NoPause;
};

// A song that had used ARetriesUsed retries ended one download with
// AOutcome at ANow; AClosing: the run is closing or stopping. Passing
// failures are tried again after TRunTimings::RetryPauses, one pause each,
// then fail for good; a flood pauses the run (and still uses one of the
// song's retries); FailStreak passing failures in a row pause it too.
TSongNext AfterDownload(const TSongOutcome& AOutcome, int ARetriesUsed, bool AClosing, TRulesState& AState,
                        const TRunTimings& ATimings, TRunClock::TTime ANow);

// Pauses the run for the next pause's length, unless a pause holds already
// (one at a time, however many songs report it). True when it began.
bool PauseRun(TRulesState& AState, TPauseKind AKind, const QString& AWhy, const TRunTimings& ATimings,
              TRunClock::TTime ANow);

// Ends a pause whose time is up at ANow. True when it ended.
bool EndPauseIfOver(TRulesState& AState, TRunClock::TTime ANow);

struct TRunSummary {
    int Saved = 0;
    int Failed = 0;
    int NotDone = 0;      // dropped by closing or stopping
    bool Stopped = false; // ended by Stop
    bool AllSaved() const { return Failed == 0 && NotDone == 0; }
    // The line that ends a run: "全部下载完成", "下载结束：成功 <n> 首，失败 <m> 首"
    // or, after Stop, "已停止：成功 <n> 首，失败 <m> 首，未下载 <k> 首".
    QString Text() const;
};
