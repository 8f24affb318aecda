#pragma once
// Asking ahead: while running songs' audio comes, the play addresses of the
// songs that start next are asked for, one request at a time on a thread of
// the run, so that a song whose slot frees starts its audio at once. Which
// song is asked for next is a pure function of the run at one moment; the
// thread (TDownloadRunCore::AskAheadLoop, in RunAhead.cpp) asks and hands the
// answer to the song.
#include "client/RunClock.h"
#include "client/ServiceConfig.h"

#include <QtGlobal>

#include <vector>

// A running song, as asking ahead looks at it.
struct TAheadRunning {
    bool InAudio = false; // its audio is on its way, since AudioAt
    TRunClock::TTime AudioAt;
    qint64 Received = 0;
    qint64 Total = -1; // -1 while the length is unknown
};

// A waiting song, in the order the songs start.
struct TAheadWaiting {
    int Id = 0;
    bool NotNeeded = false; // its file is there: it is skipped, nothing to ask
    bool Asking = false;    // a request for it is on its way
    bool Answered = false;  // an answer is kept for it, since AnsweredAt
    TRunClock::TTime AnsweredAt;
};

struct TAheadPick {
    int Id = -1; // the song to ask for now (-1: none)
    // When to look again (Never: when something changes).
    TRunClock::TTime Next = TRunClock::Never;
};

// The song to ask for at ANow. Each running song whose audio has passed half
// its length, or has been coming for ATimings.AheadAfter when its length is
// unknown, stands for one waiting song (songs to be skipped left out) that
// should have an answer by now, fresher than AheadAge; the others' points are
// looked at again every AheadLook. AWaiting: the waiting songs in the order
// they start, at least as many that are needed as there are songs in audio
// (or all of them).
TAheadPick PickAhead(const std::vector<TAheadRunning>& ARunning, const std::vector<TAheadWaiting>& AWaiting,
                     TRunClock::TTime ANow, const TRunTimings& ATimings);

// An answer kept since AAnsweredAt is still fresh at ANow.
bool AheadFresh(TRunClock::TTime AAnsweredAt, TRunClock::TTime ANow, const TRunTimings& ATimings);
