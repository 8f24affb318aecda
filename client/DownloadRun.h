#pragma once
// TDownloadRun: one download run over a playlist, without widgets, so that the
// window and a command line drive the same run. It knows every song's state and
// how it ended, tries a song again after a pause that grows (a few times at
// most), and pauses the whole run when the service says it is asked too often.
//
// Songs are identified by their hash: rows of the list with the same hash are
// one song, downloaded once into one file. The list may grow while the run
// goes (a list still being fetched, rows listed after the start); each row's
// file name is decided when it joins, after the names already given, and a
// song whose file name is held by a file of another song moves on to its next
// free name (FileNames: TFileNameBook). A dispatcher thread of the run
// starts songs on the worker pool, at most MaxJobs at a time; a song waiting
// for its next try holds neither a slot nor a worker. Until it finishes, the
// run holds the process's transfer thread (platform/TransferThread), so that
// a song takes the connection an earlier song's session left.
#include "client/FileNames.h"
#include "client/RunClock.h"
#include "client/RunPause.h"
#include "client/ServiceConfig.h"
#include "client/SongDownload.h"
#include "client/SongPage.h"
#include "client/SongsAtOnce.h"
#include "net/uSimpleClass.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TCancelToken;
class TQJobGroup;

// A row of the list the run was made from.
struct TRunSong {
    QString SongName;
    QString Singer;
    QString Hash;
    // The listed length (0: unknown), see TSongTask::ListedMs; a window row
    // gives it as text (DurationTextMs).
    int ListedMs = 0;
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
    int Tries = 0;      // downloads started for it in this run
    QString Reason;     // why it failed (Failed, RetryWaiting)
    bool Existing = false; // Saved without a request: its file was there already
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
    // The service's addresses and the run's pauses.
    TServiceConfig Service;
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
    int Songs = 0;   // queued in this run
    int Saved = 0;
    int Failed = 0;
    qint64 Bytes = 0; // audio bytes received so far, the running songs' included
    QList<TSongProgress> Running;
    // The run's pause (not paused: Kind None), and the time it has left
    // (none when it has no end).
    TRunPause Pause;
    std::optional<std::chrono::milliseconds> PauseLeft;
};

struct TRunSummary {
    int Saved = 0;
    int Failed = 0;
    int NotDone = 0; // dropped by closing or stopping
    bool Stopped = false; // ended by Stop
    bool AllSaved() const { return Failed == 0 && NotDone == 0; }
    // The line that ends a run: "全部下载完成", "下载结束：成功 <n> 首，失败 <m> 首"
    // or, after Stop, "已停止：成功 <n> 首，失败 <m> 首，未下载 <k> 首".
    QString Text() const;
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
using TSongStepsMaker =
    std::function<std::unique_ptr<TSongSteps>(const TRunOptions& AOptions, const std::shared_ptr<TCancelToken>& AStop)>;
std::unique_ptr<TSongSteps> ClientSongSteps(const TRunOptions& AOptions, const std::shared_ptr<TCancelToken>& AStop);

// What a run is built on besides its options: the steps of a song and the
// clock. Empty members take the real ones (ClientSongSteps, RealRunClock).
struct TRunSeams {
    TSongStepsMaker Steps;
    std::shared_ptr<TRunClock> Clock;
};

class TDownloadRunCore;

class TDownloadRun {
public:
    // AList: every row of the list as far as it is known (file names are
    // decided over the whole list in its order, so a song gets the same name
    // whichever rows are downloaded). Songs run as jobs of AGroup, which must
    // outlive the run's jobs.
    TDownloadRun(const QList<TRunSong>& AList, const TRunOptions& AOptions, TQJobGroup& AGroup, TRunEvents AEvents,
                 TRunSeams ASeams = {});
    // Closes the run (waiting songs dropped, pauses cut short) and waits
    // until its dispatcher has ended, which is when the songs still running
    // have ended: their transfers finish (Close), or are aborted first when
    // the owner called Stop.
    ~TDownloadRun();
    TDownloadRun(const TDownloadRun&) = delete;
    TDownloadRun& operator=(const TDownloadRun&) = delete;

    // Queues the songs of these rows. A song already waiting or running stays
    // as it is; a saved or failed one is queued again with fresh tries. False
    // when the run has already finished (nothing is queued then).
    bool Add(const QList<int>& APositions);
    // Adds rows at the end of the run's list (their positions follow Size()),
    // their songs' file names given after those already given. With AQueue,
    // the songs of these rows that are not yet in this run are queued. A row
    // of a song already in the run reports the song's state (SongChanged).
    // False, and nothing added, when the run has finished or is closing.
    bool Append(const QList<TRunSong>& ARows, bool AQueue);
    // The rows of the run's list.
    int Size() const;
    // While kept open the run does not finish when no song waits or runs:
    // more rows are coming (a list still being fetched). Closing and stopping
    // end it all the same.
    void KeepOpen(bool AOpen);

    // Waiting songs are dropped and every pause ends at once; transfers that
    // already run finish. The run then finishes when they have ended.
    void Close();
    // As Close, and running transfers are aborted too.
    void Stop();

    bool Finished() const;
    // Any thread; cheap enough for a few calls a second.
    TRunProgress Progress() const;
    // The playlist's name, for a run begun before it was known (see
    // TRunOptions::PlaylistName).
    void NamePlaylist(const QString& AName);
    // The file name of a row of the list (empty when none can be made).
    QString FileName(int APosition) const;

private:
    std::shared_ptr<TDownloadRunCore> d;
};
