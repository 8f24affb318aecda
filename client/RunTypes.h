#pragma once
// What a download run is made from and given (its rows, its options, the
// seams it is built on) and what it tells its owner (a song's state, the
// progress, its events).
#include "client/FileNames.h"
#include "client/PlaySource.h"
#include "client/RunClock.h"
#include "client/RunPause.h"
#include "client/RunRules.h"
#include "client/ServiceConfig.h"
#include "client/SongSteps.h"
#include "client/SongsAtOnce.h"
#include "net/uSimpleClass.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TCancelToken;

// A row of the list the run was made from.
struct TRunSong {
    QString SongName;
    QString Singer;
    QString Hash;
    // The listed length (0: unknown), see TSongTask::ListedMs; a window row
    // gives it as text (DurationTextMs).
    int ListedMs = 0;
    // The record's hashes of the higher qualities (TSongTask).
    QString HighHash = QString();
    QString LosslessHash = QString();
};

enum class TSongState { Waiting, Running, RetryWaiting, Saved, Failed };

// A song's state as the run reports it.
struct TSongStatus {
    QList<int> Positions; // the rows of the run's list that hold this song
    QString Hash;
    // The name of the song's file in the save folder: given when its first
    // row joined the run, moved on when a file of another song held it, and
    // kept for the rest of the run. Empty when none can be made.
    QString FileName;
    TSongState State = TSongState::Waiting;
    int Tries = 0;         // downloads started for it in this run
    QString Reason;        // why it failed (Failed, RetryWaiting)
    bool Existing = false; // Saved without a request: its file was there already
    // RetryWaiting: how long from this report until its next try begins.
    std::chrono::milliseconds RetryIn{0};
    // Saved below the quality asked: what was saved (QualityNote).
    QString QualityNote = QString();
};

// What a run is asked to do, besides which songs.
struct TRunOptions {
    // The folder the songs go into.
    QString SaveDir;
    int MaxJobs = KSongsAtOnce;
    TNamePattern Pattern = TNamePattern::SongName;
    // A song whose file exists with a size above zero and holds the song's
    // hash, or none (saved without tags or by an older version), counts as
    // saved without any request. Whatever this says, a file that holds another
    // song's hash is never replaced: the song moves on to another name.
    bool SkipExisting = false;
    // Handed to every session of the run (empty host: the environment's).
    TProxySettings Proxy;
    // Title, singer, album, cover, lyrics and the song's hash as ID3v2.3 tags
    // of each MP3.
    bool WriteTags = true;
    // "<name>.lrc" beside each song whose answer has lyrics.
    bool SaveLyrics = false;
    // The quality each song is asked at (TSongTask::Quality).
    TQuality Quality = TQuality::Standard;
    // The service's addresses and the run's pauses.
    TServiceConfig Service;
    // The sources of play addresses, in the order a song asks them; the
    // songs' downloads and asking ahead go through the same list.
    TPlaySources Sources = DefaultPlaySources();
    // While running songs' audio comes, the play addresses of the songs that
    // start next are asked for (TRunTimings::AheadAfter), one song-data
    // request each, which then stands for the song's first.
    bool AskAhead = true;
    // When not empty: at the end of the run (and again whenever it ends after
    // songs were queued anew), "<PlaylistName>.m3u8" is written in SaveDir
    // (PlaylistFile), before Finished; a failure is a Message.
    QString PlaylistName;
};

// A running song's transfer, as far as it has come.
struct TSongProgress {
    QList<int> Positions;
    QString Hash;
    qint64 Received = 0;
    qint64 Total = -1; // -1 while the length is unknown
};

// The run at one moment, for a progress display.
struct TRunProgress {
    int Songs = 0; // queued in this run
    int Saved = 0;
    int Failed = 0;
    qint64 Bytes = 0; // audio bytes received so far, the running songs' included
    QList<TSongProgress> Running;
    // The run's pause (not paused: Kind None), and the time it has left
    // (none when it has no end).
    TRunPause Pause;
    std::optional<std::chrono::milliseconds> PauseLeft;
};

// What the run tells its owner. Called on the run's own threads with the
// run's lock held, in the order things happened: they must not block or call
// back into the run (post the work to another thread instead).
struct TRunEvents {
    std::function<void(const TSongStatus&)> SongChanged;
    // A line for the user (a song that failed for good, a file name moved on).
    std::function<void(const QString&)> Message;
    // The run's pause began (Paused()) or ended (Kind None; not told when
    // closing or stopping cut it short: Finished follows). Its Text() is the
    // line for the user.
    std::function<void(const TRunPause&)> PauseChanged;
    // Once, when no song waits or runs any more.
    std::function<void(const TRunSummary&)> Finished;
};

// Makes the steps of one song's download for a job of the run: the real
// run makes a TClient per job, with the run's proxy and service, its
// transfers bound to AStop.
using TSongStepsMaker = std::function<std::unique_ptr<TSongSteps>(
    const TRunOptions& AOptions, const std::shared_ptr<TCancelToken>& AStop)>;
std::unique_ptr<TSongSteps> ClientSongSteps(const TRunOptions& AOptions,
                                            const std::shared_ptr<TCancelToken>& AStop);

// What a run is built on besides its options: the steps of a song and the
// clock. Empty members take the real ones (ClientSongSteps, RealRunClock).
struct TRunSeams {
    TSongStepsMaker Steps;
    std::shared_ptr<TRunClock> Clock;
    // The bytes free for the user on the disk of a folder (-1: unknown);
    // empty: the system's (QStorageInfo).
    std::function<qint64(const QString& ADir)> FreeSpace;
};
