#pragma once
// TRunPresenter: the window's song list and its download runs, without
// widgets. It holds the rows as listed and each row's state as the runs report
// it, the generations of the list (a new fetch makes a new one, and what a run
// over an older list reports no longer reaches the rows), the current run and
// the runs over older lists that are still ending. The window shows what it
// says (the rows, their remarks, the run's messages and end) and asks it which
// rows to queue; every rule about the rows is answered from their state here,
// never from what a widget shows.
//
// UI thread only. The runs' events come on their own threads and reach it
// through APost, which hands them to the UI thread (and drops them once the
// window closes).
#include "client/DownloadRun.h"
#include "client/SongPage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TCancelToken;
class TQJobGroup;

// A row of the list: the song as listed and how far its download has come.
struct TRunRow {
    TSongRecord Song;
    // As the runs last told it; Waiting also before any run took the row.
    TSongState State = TSongState::Waiting;
    bool Existing = false; // Saved without a request: its file was there already
    QString Reason;        // why it failed (Failed)
    QString QualityNote;   // saved below the quality asked: what was saved (Saved)
    // While its transfer runs: the bytes received so far (-1: not read yet)
    // and in all (-1: unknown). Reset by every change of state.
    qint64 Received = -1;
    qint64 Total = -1;
    qint64 Speed = 0; // bytes a second over the last reading, 0 when unknown
    int Tries = 0;     // downloads started for it in the run
    QString FileName;  // its file's name in the save folder, once the run gave it one
    QDateTime NextTry; // when its next try begins (RetryWaiting; UTC)
    // The last reading of its transfer (for the speed).
    qint64 LastReceived = -1;
    qint64 LastReadMs = 0;
};

// What a row's state says in the remark column: "等待下载", "下载中", "已存在",
// "下载完成", "下载失败,稍后重试" or "下载失败：<reason>".
QString StateRemark(const TRunRow& ARow);
// The remark as shown: the state's, or while the transfer runs and has been
// read, how far it has come ("下载中 42%", "下载中 512 KB").
QString RowRemark(const TRunRow& ARow);

class TRunPresenter : public QObject {
    Q_OBJECT

public:
    // Hands work to the UI thread, without waiting, from any thread.
    using TPost = std::function<void(std::function<void(TRunPresenter&)>)>;
    explicit TRunPresenter(TPost APost, QObject* AParent = nullptr);
    // The runs must have been dropped (DropRuns) before.
    ~TRunPresenter() override;

    // The list.
    int RowCount() const { return FRows.size(); }
    // ARow in [0, RowCount()).
    const TRunRow& Row(int ARow) const { return FRows.at(ARow); }
    // The rows that hold the song of AHash, in list order.
    QList<int> RowsOf(const QString& AHash) const { return FRowsOfHash.value(AHash); }
    // The rows whose song failed for good, in list order.
    QList<int> FailedRows() const;
    // The current list's generation; every new list counts one up.
    int ListGeneration() const { return FListGeneration; }
    // The current list's name, once its fetch has read it.
    QString PlaylistName() const { return FPlaylistName; }

    // A new list begins: the rows go, a fetch of the old list stops reading
    // it, and what runs over the old list report no longer reaches the rows.
    // Gives the stop of the new list's fetch.
    std::shared_ptr<TCancelToken> NewList();
    // The fetch of the new list has been started.
    void ListingStarted() { FListFilling = true; }
    // Songs of the current list, appended in list order; a run that takes
    // the rows still to come takes them too.
    void AppendRows(const QList<TSongRecord>& ASongs);
    // The fetch of list AListGeneration has read the list's name.
    void PlaylistNamed(int AListGeneration, const QString& AName);
    // The fetch of list AListGeneration has ended: no more rows.
    void ListingEnded(int AListGeneration);
    // Closing: the fetch of the current list stops reading it.
    void StopListing();

    // The runs.
    // Queues these rows in the current run, which first takes the rows
    // listed since it began. False when that run cannot take them (there is
    // none, it has ended or it is over an older list): it is then no longer
    // the current one, and StartRun must make one. ATakeComing: the run also
    // takes the rows still to come while the list is being fetched.
    bool QueueInCurrentRun(const QList<int>& ARows, bool ATakeComing);
    // A new current run over the list as it stands, its songs jobs of
    // AGroup, queueing these rows. ANamePlaylist: the run writes the
    // playlist file, under the list's name once it is known.
    void StartRun(const QList<int>& ARows, bool ATakeComing, const TRunOptions& AOptions, bool ANamePlaylist,
                  TQJobGroup& AGroup);
    // The current run, finished or not; null before the first and after a
    // refused start.
    TDownloadRun* CurrentRun() const { return FRun.get(); }
    // Some run, the current one or one over an older list, has not finished.
    bool AnyRunGoing() const;
    // "停止下载": the current run stops, its transfers aborted.
    void StopRun();
    // Closing: every run drops its waiting songs and ends its pauses.
    void CloseRuns();
    // Closing, once the download group has ended its jobs: the runs go.
    void DropRuns();
    // The current run's progress now; the running songs' rows of the current
    // list take their transfers' counts (RowProgressChanged for each row whose
    // bytes, length or speed changed).
    TRunProgress ReadProgress();

signals:
    // Every row went (a new list).
    void RowsCleared();
    // ACount rows were appended from AFirst on.
    void RowsAppended(int AFirst, int ACount);
    // A row's state changed (its remark with it).
    void RowStateChanged(int ARow);
    // A running row's transfer has come further (its remark, not its state).
    void RowProgressChanged(int ARow);
    // A line for the user from a run (a song that failed for good, a pause).
    void RunMessage(const QString& AMsg);
    // A run has ended; ACurrent: it is the current run, not one over an
    // older list or one begun since.
    void RunEnded(const TRunSummary& ASummary, bool ACurrent);

private:
    // The rows from AFrom on, as a run takes them.
    QList<TRunSong> RunSongs(int AFrom) const;
    void TakeComing(bool ATakeComing);
    // The current run, unless it has finished, joins the older runs still
    // ending; those that have finished go.
    void RetireCurrentRun();
    void ApplySongStatus(int AListGeneration, const TSongStatus& AStatus);
    void RunFinished(int ARunSerial, const TRunSummary& ASummary);

    const TPost FPost;
    QList<TRunRow> FRows;
    QHash<QString, QList<int>> FRowsOfHash;
    int FListGeneration = 0;  // counts the lists
    bool FListFilling = false; // the fetch of the current list still runs
    std::shared_ptr<TCancelToken> FFetchStop; // stops the fetch of the current list
    QString FPlaylistName;
    std::unique_ptr<TDownloadRun> FRun;
    // Runs over a list that has been replaced since, still ending.
    std::vector<std::unique_ptr<TDownloadRun>> FOldRuns;
    int FRunGeneration = -1;      // the list generation FRun was made from
    int FRunSerial = 0;           // counts the runs; FRun is the last
    bool FRunTakesComing = false; // FRun takes the rows still to come
    bool FRunNamesPlaylist = false; // FRun writes the playlist file
};
