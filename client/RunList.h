#pragma once
// The list a download run goes through: its rows in order, the songs they
// hold (rows of the same hash are one song, under one file name), each
// song's state in the run, and what the list shows as a whole (the progress
// snapshot, the playlist file's rows). Not locked: the run holds its lock
// around every use.
#include "client/FileNames.h"
#include "client/PlaylistFile.h"
#include "client/RunClock.h"
#include "client/RunRules.h"
#include "client/RunTypes.h"
#include "client/SongSteps.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TTransferProgress;

// One song of the run: the rows that hold it, its state, its tries.
class TCancelToken;

struct TRunEntry {
    TSongStatus Status;
    QString SongName;
    QString Singer;
    int ListedMs = 0;
    QString HighHash;
    QString LosslessHash;
    bool InRun = false;  // queued at least once in this run
    bool Queued = false; // in the queue, running or waiting for a retry
    int RetriesUsed = 0;
    TRunClock::TTime RetryAt;
    std::shared_ptr<TTransferProgress> Progress; // while it runs
    // Asking ahead, while the song waits: the answer asked for it and when,
    // a request for it on its way, or its file there to be skipped.
    std::optional<TAheadAnswer> Ahead;
    TRunClock::TTime AheadAt;
    bool AheadAsking = false;
    bool AheadNotNeeded = false;
    // While it runs: its audio is on its way, since AudioAt.
    bool InAudio = false;
    TRunClock::TTime AudioAt;
    // What its last try left of a cut transfer, for the next one to resume.
    std::shared_ptr<TPartNote> Part;
    // While it runs: the switch that aborts its transfers (a stop, a full
    // disk), and whether a pause of the run cut it (the try is not counted).
    std::shared_ptr<TCancelToken> Abort;
    bool PauseCut = false;
    // Its last request could not reach a host that had answered in the run.
    bool Unreached = false;
};

class TRunList {
public:
    explicit TRunList(TNamePattern APattern);

    // Adds rows at the end; a row of a new hash makes a new song, whose file
    // name is given after those already given. AJoined is called for each
    // row with its song's index, in order.
    void Append(const QList<TRunSong>& ARows, const std::function<void(int AEntry)>& AJoined);
    // The rows.
    int Size() const { return int(FEntryOfPosition.size()); }
    // The song of a row (-1: no such row).
    int EntryOf(int APosition) const;
    TRunEntry& Entry(int AEntry) { return FEntries[size_t(AEntry)]; }
    const TRunEntry& Entry(int AEntry) const { return FEntries[size_t(AEntry)]; }
    const std::vector<TRunEntry>& Entries() const { return FEntries; }
    std::vector<TRunEntry>& Entries() { return FEntries; }
    // The song's next free file name, once a file of another song holds its
    // name (empty: none left); the song keeps it for the rest of the run.
    QString MoveOnName(int AEntry);

    // The song's state after a download that ended with AOutcome at ANow,
    // as the rules decided (ANext); AExisting: saved without a request.
    void Settle(int AEntry, const TSongNext& ANext, const TSongOutcome& AOutcome, bool AExisting,
                TRunClock::TTime ANow);
    // The song's task as far as the list and the options tell it (the run
    // adds its clock, its tokens and its callbacks).
    TSongTask Task(int AEntry, const TRunOptions& AOptions) const;
    // The run's end: the songs queued in it counted, those neither saved nor
    // failed (dropped by closing or stopping) back to waiting, each of them
    // handed to ADropped.
    TRunSummary Finish(bool AStopped, const std::function<void(const TRunEntry&)>& ADropped);

    // The songs queued in this run, counted, and the running ones' transfers;
    // ABytesDone the audio bytes of songs that ended.
    TRunProgress Progress(qint64 ABytesDone) const;
    // Every row, for the playlist file.
    QList<TPlaylistRow> PlaylistRows() const;

private:
    TFileNameBook FNames;
    std::vector<TRunEntry> FEntries;
    std::vector<int> FEntryOfPosition;
    QHash<QString, int> FEntryOfHash; // by case-folded hash
};
