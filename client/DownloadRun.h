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
#include "client/RunTypes.h"

#include <QList>
#include <QString>

#include <memory>

class TQJobGroup;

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
