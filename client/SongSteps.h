#pragma once
// The seam between a download run and the service: one song as the run hands
// it over (TSongTask), the steps a download takes against the service
// (TSongSteps: TClient's against the real one, scripted ones in tests), and
// the answers the run asked for ahead of a song's start.
#include "client/Quality.h"
#include "client/PlaySource.h"
#include "client/RunClock.h"
#include "client/SongData.h"
#include "client/SongOutcome.h"
#include "client/SongTags.h"

#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class TCancelToken;
struct TPartNote;
struct TTransferProgress;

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
    QString Source; // the id of the source that answered
    // The answer's cover, on its way or there (valid when it was asked for):
    // taken in place of the cover request after the audio.
    std::shared_future<TAheadCover> Cover;
};

// One song as a download run hands it to the client.
struct TSongTask {
    int Index = 0;
    QString SongName;
    QString Singer;
    // The song's hash: its identity (the file's tag, the name book) and what
    // the sources ask with at the standard quality.
    QString Hash;
    // The quality asked for (DownloadSongWith steps down from it), the
    // record's hashes of the higher ones (empty: not known), and the hash
    // this attempt asks with (empty: Hash; see AskedHash).
    TQuality Quality = TQuality::Standard;
    QString HighHash;
    QString LosslessHash;
    QString AskHash;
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
    // The song's own transfers' switch (the run's stop, a full disk): once
    // thrown, no further request is made either.
    std::shared_ptr<TCancelToken> Abort;
    // Called before every request; blocks while the run is paused and returns
    // false when the song must not go on.
    std::function<bool()> BeforeRequest;
    // The sources of the play address in the order they are asked (empty:
    // DefaultPlaySources()), and the id of the one to begin with (empty: the
    // first): the run begins after a source known to refuse.
    TPlaySources Sources;
    QString StartSource;
    // Called when a source refuses the song's request, with the source's id
    // and the refusal's error code, as soon as it does.
    std::function<void(const QString& ASource, int ACode)> OnRefused;
    // Taken instead of the first request to the source that gave it.
    std::optional<TAheadAnswer> Ahead;
    // Called once the play address is known, just before its audio is asked
    // for.
    std::function<void()> OnAudio;
    // Told after each request whether the host of its address (AUrl)
    // answered at all, or could not be reached (no such name, no connection).
    std::function<void(const QString& AUrl, bool AAnswered)> OnReach;
    // The song's cut transfer kept from an earlier try of this run, and where
    // a cut one is noted for the next (null: nothing is kept).
    std::shared_ptr<TPartNote> Part;
};

// The hash a source asks with for ATask: its AskHash, else its Hash.
inline const QString& AskedHash(const TSongTask& ATask) {
    return ATask.AskHash.isEmpty() ? ATask.Hash : ATask.AskHash;
}

class TSongSteps {
public:
    virtual ~TSongSteps() = default;
    // One request of ASource for the task's song, its answer read by the
    // source. Never raises: a request that gets no answer is an info that
    // says so (NoAnswer).
    virtual TSongInfo Ask(const TPlaySource& ASource, const TSongTask& ATask) = 0;
    // Fetches the audio at AInfo's play address into the task's file, checks
    // it, tags it and saves it. Never raises.
    virtual TSongOutcome FetchAudio(const TSongTask& ATask, const TSongInfo& AInfo) = 0;
    // The cover at AUrl for a song asked for ahead, when the steps fetch
    // covers (the default does not: nothing to take then). Never raises.
    // Whether the host of AUrl answers at all now (any answer counts), for
    // a run that waits for the network. The default has no network.
    virtual bool Answers(const QString& AUrl) {
        (void)AUrl;
        return true;
    }
    virtual std::optional<TAheadCover> FetchCoverAhead(const TSongTask& ATask, const QString& AUrl) {
        (void)ATask;
        (void)AUrl;
        return std::nullopt;
    }
};
