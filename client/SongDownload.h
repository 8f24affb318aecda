#pragma once
// One download of one song, as two steps behind an interface: ask the service
// for the song's data, then fetch and save its audio. TClient takes the steps
// against the real service; tests script them. DownloadSongWith holds the
// rules between the steps (how often the service is asked, what ends a
// song at once).
#include "client/SongSteps.h"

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
TSongOutcome DownloadSongAt(TSongSteps& ASteps, const TSongTask& ATask);

// ATask's song at ATask.Quality or, step by step, below it: a higher quality
// is asked with the record's hash for it (AskHash) through the same sources
// (without an answer asked ahead, which is the standard one's), and the
// song is asked one step lower when that hash is not known, or the answer is
// a paid song, a refusal or a preview clip (the audio's own length told).
// A song saved below the quality asked carries QualityNote; every step down
// is logged. At the standard quality, DownloadSongAt.
TSongOutcome DownloadSongWith(TSongSteps& ASteps, const TSongTask& ATask);
