#pragma once
// One download of one song, as two steps behind an interface: ask the service
// for the song's data, then fetch and save its audio. TClient takes the steps
// against the real service; tests script them. DownloadSongWith holds the
// rules between the steps (how often the service is asked, what ends a
// song at once).
#include "client/RunClock.h"
#include "client/SongData.h"
#include "client/SongTags.h"

#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class TCancelToken;
struct TTransferProgress;

// How one download of a song ended.
enum class TSongEnd {
    Saved,
    NoPlayUrl,    // no answer of the tries named a play URL (passing)
    EmptyPlayUrl, // the service gives no address for the song (final)
    Paid,         // the song must be paid for (final)
    Unavailable,  // the second source says the song cannot be had (final)
    Preview,      // the service gives a preview clip only (final)
    BadPlayUrl,   // the address is not a web address (final)
    AudioStatus,  // the audio answer's HTTP status (passing for 5xx, 408, 429)
    Network,      // the audio transfer failed or was cut (passing)
    NoConnection, // a song-data request got no answer at all (passing)
    NotAudio,     // the audio address answered with something else (passing)
    WriteError,   // the file cannot be written (final)
    BadName,      // no file name can be made for the song (final)
    Flooded,      // the service asks to slow down (the run pauses)
    Stopped,      // the run was stopped before the song ended
};

struct TSongOutcome {
    TSongEnd End = TSongEnd::Stopped;
    // What happened, in Chinese, for the row's remark and the log.
    QString Reason;
    int Status = 0; // HTTP status of the audio, when there was one
    // An earlier attempt of the same download (another address of the song)
    // failed for a passing reason: the whole download counts as passing.
    bool EarlierPassing = false;
    // The file a saved song went into, in the save folder (its name's stem
    // with the extension of what came: ".mp3" or ".flac").
    QString FileName = QString();
    // Worth another try later: the service or the network may do better.
    bool Passing() const;
};

TSongOutcome SongOutcome(TSongEnd AEnd, QString AReason, int AStatus = 0);

// The reason of a song that a flooded service ended, AFlood being what said
// so (FloodSignal).
QString FloodReason(const QString& AFlood);

// The cover of an answer asked for ahead, fetched with it (tags on).
struct TAheadCover {
    QString Url; // the address it was asked for at
    bool Fetched = false;
    TCoverPicture Picture;
    QString Why; // why not, when not
    // Not fetched because the run was closed or stopped meanwhile: the
    // song's own session asks for it.
    bool Cut = false;
};

// An answer the run asked for before the song started (asking ahead): it
// stands for the download's first request to its source.
struct TAheadAnswer {
    TSongInfo Info;
    bool SecondSource = false; // a play-info answer, else a song-data one
    // The answer's cover, on its way or there (valid when it was asked for):
    // taken in place of the cover request after the audio.
    std::shared_future<TAheadCover> Cover;
};

// One song as a download run hands it to the client.
struct TSongTask {
    int Index = 0;
    QString SongName;
    QString Singer;
    QString Hash;
    // The file name in the save folder, ".mp3" included; empty when none can
    // be made.
    QString FileName;
    // The folder the file goes into; nothing is saved without one.
    QString SaveDir;
    // The song's length as the list gives it, in ms (0: unknown). Audio far
    // shorter than a long song's listed length is a preview clip
    // (IsShortOfListed).
    int ListedMs = 0;
    // The answer's title, singer, album, cover and lyrics go into the file
    // as ID3v2.3 tags (MP3 audio only; anything else is saved as received).
    bool WriteTags = true;
    // The answer's lyrics also go into "<name>.lrc" beside the song.
    bool SaveLyrics = false;
    // Between song-data requests that name no play address.
    std::chrono::milliseconds SongDataPause{5000};
    // The clock of the pauses (null: the real one).
    std::shared_ptr<TRunClock> Clock;
    // Counters of the audio transfer, read by the run's owner (may be null).
    std::shared_ptr<TTransferProgress> Progress;
    // Cut short by the run's stop or the window's closing: the pauses between
    // tries end at once and no further request is made.
    std::shared_ptr<TCancelToken> Cancel;
    // Called before every request; blocks while the run is paused and returns
    // false when the song must not go on.
    std::function<bool()> BeforeRequest;
    // The first source is known to refuse: ask the second one at once.
    bool SecondSourceOnly = false;
    // Called when the first source refuses the song's request, with the
    // refusal's error code, as soon as it does.
    std::function<void(int)> OnRefused;
    // Taken instead of the first song-data request (or, from the second
    // source, instead of the play-info request).
    std::optional<TAheadAnswer> Ahead;
    // Called once the play address is known, just before its audio is asked
    // for.
    std::function<void()> OnAudio;
};

class TSongSteps {
public:
    virtual ~TSongSteps() = default;
    // One song-data request for the task's song. Never raises: a request
    // that gets no answer is an info that says so (NoAnswer).
    virtual TSongInfo AskSongData(const TSongTask& ATask) = 0;
    // One request of the second source (the mobile play-info request), the
    // same way.
    virtual TSongInfo AskSongInfo(const TSongTask& ATask) = 0;
    // Fetches the audio at AInfo's play address into the task's file, checks
    // it, tags it and saves it. Never raises.
    virtual TSongOutcome FetchAudio(const TSongTask& ATask, const TSongInfo& AInfo) = 0;
    // The cover at AUrl for a song asked for ahead, when the steps fetch
    // covers (the default does not: nothing to take then). Never raises.
    virtual std::optional<TAheadCover> FetchCoverAhead(const TSongTask& ATask, const QString& AUrl) {
        (void)ATask;
        (void)AUrl;
        return std::nullopt;
    }
};

// How many song-data requests one download sends at most when the answers
// name no play address.
constexpr int SongDataTries = 5;

// One download of ATask's song through ASteps. The first source (song-data
// requests) is asked until an answer names a play address: at most
// SongDataTries times, ATask.SongDataPause after each answer without one.
// It is left for the second source (one play-info request) when it refuses
// (Refusal), gives an empty address, or has given none in SongDataTries
// answers. A request that gets no answer ends the download at once
// (NoConnection), and so do a flooded service (Flooded), a song to be paid
// for (Paid), a preview and a second source that says the song cannot be had
// (Unavailable). The audio is then fetched from the play address and, while
// that fails, from each further address in turn; the download is passing
// when any of these attempts failed for a passing reason, with the last
// attempt's reason. ATask.Ahead, when set, is taken for the first request of
// its source. Never raises.
TSongOutcome DownloadSongWith(TSongSteps& ASteps, const TSongTask& ATask);
