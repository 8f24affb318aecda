/*
 * Keeps a run's songs as one entry per hash, beside a table that leads from each list position to
 * its entry, so a song listed twice is one piece of work. Append fills both; an entry's id is its
 * index in FEntries, which is why entries are only added at the end. Task copies an entry into
 * what a song's job needs, and Settle writes the result back. Finish and Progress count the
 * entries that are in the run, while PlaylistRows goes by position. Nothing here takes a lock.
 */
#include "client/RunList.h"

#include "client/SongFile.h"
#include "platform/NetHttpClient.h"

#include <algorithm>

TRunList::TRunList(TNamePattern APattern) : FNames(APattern) {}

void TRunList::Append(const QList<TRunSong>& ARows, const std::function<void(int AEntry)>& AJoined) {
    // Room for every row at once (a list of thousands of new songs moves no
    // entry twice), growing by half at least (blocks appended one after
    // another while a list is fetched move each entry a few times only).
    const auto room = [](auto& AVector, size_t AMore) {
        // With 100 rows in a full vector of capacity 100, a block of 10 reserves 150, not 110, so
        // the next blocks fit without a move.
        if (AVector.size() + AMore > AVector.capacity())
            AVector.reserve(std::max(AVector.size() + AMore, AVector.capacity() + AVector.capacity() / 2));
    };
    room(FEntryOfPosition, size_t(ARows.size()));
    room(FEntries, size_t(ARows.size()));
    for (const TRunSong& song : ARows) {
        const int pos = int(FEntryOfPosition.size());
        // Folded, so that the same hash in capitals and small letters finds one entry; the entry
        // keeps the first spelling.
        const QString key = song.Hash.toCaseFolded();
        auto it = FEntryOfHash.constFind(key);
        if (it == FEntryOfHash.constEnd()) {
            // Only the first row of a hash gives the names and details; a later one just adds its
            // position. Rows A, B, A become entries 0, 1, 0, and entry 0 holds positions 0 and 2.
            TRunEntry entry;
            entry.Status.Hash = song.Hash;
            entry.Status.FileName = FNames.NameOf({song.SongName, song.Singer, song.Hash});
            entry.SongName = song.SongName;
            entry.Singer = song.Singer;
            entry.ListedMs = song.ListedMs;
            entry.HighHash = song.HighHash;
            entry.LosslessHash = song.LosslessHash;
            entry.Part = std::make_shared<TPartNote>();
            // The size before the push is the index the new entry gets, so the insert has to come
            // first.
            it = FEntryOfHash.insert(key, int(FEntries.size()));
            FEntries.push_back(std::move(entry));
        }
        const int id = *it;
        FEntries[size_t(id)].Status.Positions.append(pos);
        FEntryOfPosition.push_back(id);
        // Called for a repeated song too, so the same id can come more than once.
        if (AJoined)
            AJoined(id);
    }
}

int TRunList::EntryOf(int APosition) const {
    if (APosition < 0 || APosition >= int(FEntryOfPosition.size()))
        return -1;
    return FEntryOfPosition[size_t(APosition)];
}

// Tasks made from now on carry the new name; one already handed out keeps its copy of the old.
QString TRunList::MoveOnName(int AEntry) {
    TRunEntry& entry = FEntries[size_t(AEntry)];
    entry.Status.FileName = FNames.NextName({entry.SongName, entry.Singer, entry.Status.Hash});
    return entry.Status.FileName;
}

// ANext decides the new state, AOutcome supplies the texts. Queued is cleared only for Saved and
// Failed: a song that waits, for a retry or otherwise, still has work to come.
void TRunList::Settle(int AEntry, const TSongNext& ANext, const TSongOutcome& AOutcome, bool AExisting,
                      TRunClock::TTime ANow) {
    TRunEntry& entry = FEntries[size_t(AEntry)];
    entry.RetriesUsed = ANext.RetriesUsed;
    switch (ANext.What) {
    case TSongNext::Saved:
        entry.Queued = false;
        entry.Status.State = TSongState::Saved;
        entry.Status.Reason.clear();
        entry.Status.Existing = AExisting;
        entry.Status.QualityNote = AOutcome.QualityNote;
        // ".flac" or ".mp3", whichever came.
        if (!AOutcome.FileName.isEmpty())
            entry.Status.FileName = AOutcome.FileName;
        break;
    case TSongNext::Waiting:
        entry.Status.State = TSongState::Waiting;
        break;
    case TSongNext::Retrying:
        // The entry keeps the moment the retry is due, the status the length of the wait in
        // milliseconds.
        entry.RetryAt = ANow + ANext.RetryIn;
        entry.Status.RetryIn = std::chrono::duration_cast<std::chrono::milliseconds>(ANext.RetryIn);
        entry.Status.State = TSongState::RetryWaiting;
        entry.Status.Reason = AOutcome.Reason;
        break;
    case TSongNext::Failed:
        entry.Queued = false;
        entry.Status.State = TSongState::Failed;
        entry.Status.Reason = AOutcome.Reason;
        break;
    }
}

TSongTask TRunList::Task(int AEntry, const TRunOptions& AOptions) const {
    const TRunEntry& entry = FEntries[size_t(AEntry)];
    TSongTask task;
    // Append gives each entry a position as it makes it, so the first one is there; a repeated
    // song goes by its earliest.
    task.Index = entry.Status.Positions.value(0);
    task.SongName = entry.SongName;
    task.Singer = entry.Singer;
    task.Hash = entry.Status.Hash;
    task.FileName = entry.Status.FileName;
    task.SaveDir = AOptions.SaveDir;
    task.ListedMs = entry.ListedMs;
    task.Quality = AOptions.Quality;
    task.HighHash = entry.HighHash;
    task.LosslessHash = entry.LosslessHash;
    task.WriteTags = AOptions.WriteTags;
    task.SaveLyrics = AOptions.SaveLyrics;
    task.SongDataPause = AOptions.Service.Timings.SongDataPause;
    // The pointer is shared, so each task made for this song, retries included, works on the same
    // note.
    task.Part = entry.Part;
    return task;
}

TRunSummary TRunList::Finish(bool AStopped, const std::function<void(const TRunEntry&)>& ADropped) {
    TRunSummary summary;
    summary.Stopped = AStopped;
    for (TRunEntry& entry : FEntries) {
        if (!entry.InRun)
            continue;
        entry.Queued = false;
        if (entry.Status.State == TSongState::Saved) {
            ++summary.Saved;
        } else if (entry.Status.State == TSongState::Failed) {
            ++summary.Failed;
        } else {
            // Running and retry-waiting songs land here as well, so Saved, Failed and NotDone add
            // up to the songs in the run. The state is reset before ADropped sees the entry.
            ++summary.NotDone;
            entry.Status.State = TSongState::Waiting;
            entry.Status.Reason.clear();
            if (ADropped)
                ADropped(entry);
        }
    }
    return summary;
}

// ABytesDone covers songs that ended, and the bytes of running ones are added: 10 MB done with 2
// and 3 MB under way gives 15 MB.
TRunProgress TRunList::Progress(qint64 ABytesDone) const {
    TRunProgress out;
    out.Bytes = ABytesDone;
    for (const TRunEntry& entry : FEntries) {
        if (!entry.InRun)
            continue;
        ++out.Songs;
        out.Saved += entry.Status.State == TSongState::Saved;
        out.Failed += entry.Status.State == TSongState::Failed;
        if (entry.Status.State == TSongState::Running && entry.Progress) {
            TSongProgress song;
            song.Positions = entry.Status.Positions;
            song.Hash = entry.Status.Hash;
            // The two counters are read one after the other while the transfer may go on, so they
            // need not belong to the same moment.
            song.Received = entry.Progress->Received.load();
            song.Total = entry.Progress->Total.load();
            out.Bytes += song.Received;
            out.Running.append(song);
        }
    }
    return out;
}

// One row per position in list order, so a repeated song appears again with the same file name.
// Songs not saved are listed too, under the name they have at this moment.
QList<TPlaylistRow> TRunList::PlaylistRows() const {
    QList<TPlaylistRow> rows;
    rows.reserve(qsizetype(FEntryOfPosition.size()));
    for (int id : FEntryOfPosition) {
        const TRunEntry& entry = FEntries[size_t(id)];
        rows.append(TPlaylistRow{entry.Status.FileName, entry.SongName, entry.Singer, entry.Status.Hash,
                                 entry.ListedMs});
    }
    return rows;
}
