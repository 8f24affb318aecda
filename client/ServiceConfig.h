#pragma once
// Where the music service is and how patiently it is asked. A fetch and a
// download run carry their own copy; nothing here is process-wide. The
// defaults are the program's own (addresses from the build).
#include "platform/BodyLimits.h"
#include "platform/CookieStore.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

#include <chrono>

// The pauses of a download run and of one song's download.
struct TRunTimings {
    // Before a song's 1st, 2nd, 3rd retry; a song fails for good after them.
    QList<std::chrono::milliseconds> RetryPauses{std::chrono::seconds(10), std::chrono::seconds(30),
                                                std::chrono::seconds(90)};
    // A flooded service pauses the whole run: first this, doubling up to the
    // maximum, back to the first after a saved song.
    std::chrono::milliseconds FloodPause{std::chrono::seconds(30)};
    std::chrono::milliseconds FloodPauseMax{std::chrono::seconds(300)};
    // This many songs in a row failing for passing reasons count as flooding.
    int FailStreak = 10;
    // Between the song-data requests of one download that name no play
    // address.
    std::chrono::milliseconds SongDataPause{5000};
    // Between the pages of a playlist's list request.
    std::chrono::milliseconds ListPagePause{200};
    // Asking ahead: the next waiting song's play address is asked for once a
    // running song's audio has passed half its length, or has been coming
    // for AheadAfter when its length is unknown; how far a running transfer
    // has come is looked at every AheadLook. An address asked for more than
    // AheadAge ago is asked for again before it is used.
    std::chrono::milliseconds AheadAfter{std::chrono::seconds(1)};
    std::chrono::milliseconds AheadLook{100};
    std::chrono::milliseconds AheadAge{std::chrono::seconds(60)};
    // A run paused by a full disk looks at the free space this often.
    std::chrono::milliseconds DiskCheck{std::chrono::seconds(5)};
    // This many failures in a row to connect to (or resolve) hosts that
    // answered before in the run pause it until the network is back; the
    // host is asked again after ProbeFirst, the pause doubling up to
    // ProbeMax.
    int OutageFailures = 5;
    std::chrono::milliseconds ProbeFirst{std::chrono::seconds(5)};
    std::chrono::milliseconds ProbeMax{std::chrono::seconds(60)};
};

// Scheme and host of the service's short share links: a share code pasted
// alone stands for "<ShortLinkBase>/<code>".
QString DefaultShortLinkBase();

class TAnswerKeeper;

struct TServiceConfig {
    // Scheme and host of each source by its id: the play addresses'
    // (TPlaySource::Id) and the lists' (TListSource::Id); a source without an
    // entry asks at its default (from the build).
    QMap<QString, QString> Addresses;
    QString ShortLinkBase = DefaultShortLinkBase();
    TRunTimings Timings;
    // How much of the service's answers is taken: a page or an answer in
    // memory, an audio file.
    TBodyLimits Limits;
    // The user's own sign-in (platform/CookieFile), put into each session's
    // store at its start and sent only on the service's own requests: song
    // data, play info, the list. A cookie without a domain (a pasted header)
    // goes to every host of the service. Empty: none.
    QList<TCookie> SignIn;
    // Where the answers the program could not use are kept for a report
    // (client/AnswerKeeper); null: nowhere.
    std::shared_ptr<TAnswerKeeper> Answers;
};
