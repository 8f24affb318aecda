/*
 * Keeps the rows of the song list and applies to them what download runs report. A run gets every
 * row as a song, in row order, so a position in the run is also a row number; rows are then queued
 * by that number. Run events are posted with the list generation or run serial they were made
 * under, and the handlers on the UI thread compare it with the current one. State changes arrive
 * as events, while byte counts are fetched by ReadProgress.
 */
#include "app/RunPresenter.h"

#include "app/RunSetup.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"
#include "platform/ThreadCheck.h"

#include <algorithm>
#include <utility>

namespace {

// Whole KB below 1 MiB, rounded down, then MB with one decimal: 1,536 bytes give "1 KB" and
// 1,572,864 give "1.5 MB".
QString SizeText(qint64 ABytes) {
    if (ABytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(ABytes / 1024);
    return QStringLiteral("%1 MB").arg(double(ABytes) / (1024 * 1024), 0, 'f', 1);
}

} // namespace

QString StateRemark(const TRunRow& ARow) {
    switch (ARow.State) {
    case TSongState::Waiting:
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "等待下载"));
    case TSongState::Running:
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载中"));
    case TSongState::Saved:
        return ARow.Existing ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "已存在"))
                            : QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载完成"));
    case TSongState::RetryWaiting:
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载失败,稍后重试"));
    case TSongState::Failed:
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载失败：%1")).arg(ARow.Reason);
    }
    return QString();
}

QString RowRemark(const TRunRow& ARow) {
    // ApplySongStatus sets Received back to -1, so a row that has finished or failed shows its
    // state's text again and not an old percentage.
    if (ARow.Received < 0)
        return StateRemark(ARow);
    // The product is taken in 64 bits before dividing: 3,000,000 of 7,000,000 bytes give 42. A
    // total of 0 or -1 takes the size text, which also avoids dividing by zero.
    return ARow.Total > 0 ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载中 %1%")).arg(int(ARow.Received * 100 / ARow.Total))
                          : QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载中 %1")).arg(SizeText(ARow.Received));
}

TRunPresenter::TRunPresenter(TPost APost, QObject* AParent) : QObject(AParent), FPost(std::move(APost)) {}

TRunPresenter::~TRunPresenter() = default;

QList<int> TRunPresenter::FailedRows() const {
    QList<int> rows;
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows.at(i).State == TSongState::Failed)
            rows.append(i);
    return rows;
}

std::shared_ptr<TCancelToken> TRunPresenter::NewList() {
    ASSERT_UI_THREAD();
    FRows.clear();
    FRowsOfHash.clear();
    emit RowsCleared();
    // Outcomes of a run over the old list must not reach the new rows.
    ++FListGeneration;
    FListFilling = false;
    FPlaylistName.clear();
    if (FFetchStop)
        FFetchStop->Cancel();
    // Each list needs its own token: the old one stays cancelled and would stop the new fetch too.
    FFetchStop = std::make_shared<TCancelToken>();
    return FFetchStop;
}

void TRunPresenter::AppendRows(const QList<TSongRecord>& ASongs) {
    ASSERT_UI_THREAD();
    if (ASongs.isEmpty())
        return;
    const int first = FRows.size();
    FRows.reserve(first + ASongs.size());
    for (const TSongRecord& song : ASongs) {
        // The size is read before the row is appended, so it is the index the row is about to get.
        // A song listed twice keeps both: the same hash at rows 2 and 5 gives 2, 5.
        FRowsOfHash[song.Hash].append(FRows.size());
        TRunRow row;
        row.Song = song;
        FRows.append(row);
    }
    emit RowsAppended(first, ASongs.size());
    // A run started by "开始下载" while the list was filling takes them too.
    if (FRun && FRunTakesComing && FRunGeneration == FListGeneration)
        FRun->Append(RunSongs(FRun->Size()), true);
}

void TRunPresenter::PlaylistNamed(int AListGeneration, const QString& AName) {
    ASSERT_UI_THREAD();
    if (AListGeneration != FListGeneration)
        return;
    FPlaylistName = AName;
    // A run begun while the list was filling writes it too.
    if (FRun && FRunGeneration == FListGeneration && !FRun->Finished() && FRunNamesPlaylist)
        FRun->NamePlaylist(AName);
}

void TRunPresenter::ListingEnded(int AListGeneration) {
    ASSERT_UI_THREAD();
    if (AListGeneration != FListGeneration)
        return;
    FListFilling = false;
    if (FRun && FRunTakesComing) {
        FRunTakesComing = false;
        FRun->KeepOpen(false);
    }
}

void TRunPresenter::StopListing() {
    if (FFetchStop)
        FFetchStop->Cancel();
}

// AFrom is clamped at both ends: a negative one starts at row 0, and one past the last row gives
// an empty list.
QList<TRunSong> TRunPresenter::RunSongs(int AFrom) const {
    QList<TRunSong> list;
    list.reserve(std::max(0, int(FRows.size()) - AFrom));
    for (int i = std::max(0, AFrom); i < FRows.size(); ++i)
        list.append(RunSongOf(FRows.at(i).Song));
    return list;
}

// FRun must be set: both callers get here only with a current run at hand. With no fetch going on,
// nothing changes and the run is not held open.
void TRunPresenter::TakeComing(bool ATakeComing) {
    // The fetch still runs: the run stays open for the rows to come, and
    // takes them as they are listed, until the fetch ends.
    if (ATakeComing && FListFilling) {
        FRunTakesComing = true;
        FRun->KeepOpen(true);
    }
}

bool TRunPresenter::QueueInCurrentRun(const QList<int>& ARows, bool ATakeComing) {
    ASSERT_UI_THREAD();
    // Rows listed since the run began join its list first, so that they have
    // the file names the whole list gives them.
    if (FRun && FRunGeneration == FListGeneration && FRun->Append(RunSongs(FRun->Size()), false) &&
        FRun->Add(ARows)) {
        TakeComing(ATakeComing);
        return true;
    }
    RetireCurrentRun();
    return false;
}

void TRunPresenter::RetireCurrentRun() {
    if (FRun) {
        if (!FRun->Finished())
            FOldRuns.push_back(std::move(FRun));
        FRun.reset();
    }
    // Runs over an older list that have ended can go now.
    FOldRuns.erase(std::remove_if(FOldRuns.begin(), FOldRuns.end(),
                                  [](const std::unique_ptr<TDownloadRun>& ARun) { return ARun->Finished(); }),
                   FOldRuns.end());
}

void TRunPresenter::StartRun(const QList<int>& ARows, bool ATakeComing, const TRunOptions& AOptions,
                             bool ANamePlaylist, TQJobGroup& AGroup) {
    ASSERT_UI_THREAD();
    // The events come on the run's threads with its lock held: each is posted
    // to this thread, in order, and nothing waits for it.
    RetireCurrentRun(); // none after a refusal of QueueInCurrentRun
    // The generation and serial are copied into the events, since the members may have changed by
    // the time a posted event is handled, and they belong to the UI thread.
    const int generation = FListGeneration;
    const int serial = ++FRunSerial;
    const TPost post = FPost;
    TRunEvents events;
    events.SongChanged = [post, generation](const TSongStatus& AStatus) {
        post([generation, AStatus](TRunPresenter& AThis) { AThis.ApplySongStatus(generation, AStatus); });
    };
    events.Message = [post](const QString& AMsg) {
        TQLog::Instance().Post(llError, AMsg);
        post([AMsg](TRunPresenter& AThis) { emit AThis.RunMessage(AMsg); });
    };
    // A pause goes the same way as a message, to the log and then the user. The copy of Message
    // must be taken before events is moved into the run.
    events.PauseChanged = [message = events.Message](const TRunPause& APause) { message(APause.Text()); };
    events.Finished = [post, serial](const TRunSummary& ASummary) {
        post([serial, ASummary](TRunPresenter& AThis) { AThis.RunFinished(serial, ASummary); });
    };
    // The run gets the whole list, not just ARows, so that its positions match the row numbers.
    // Add then queues the chosen ones.
    FRun = std::make_unique<TDownloadRun>(RunSongs(0), AOptions, AGroup, std::move(events));
    FRunGeneration = generation;
    FRunTakesComing = false;
    FRunNamesPlaylist = ANamePlaylist;
    FRun->Add(ARows);
    TakeComing(ATakeComing);
}

bool TRunPresenter::AnyRunGoing() const {
    if (FRun && !FRun->Finished())
        return true;
    return std::any_of(FOldRuns.begin(), FOldRuns.end(),
                       [](const std::unique_ptr<TDownloadRun>& ARun) { return !ARun->Finished(); });
}

// Stops only the current run; those in FOldRuns go on to their own end.
void TRunPresenter::StopRun() {
    if (FRun && !FRun->Finished())
        FRun->Stop();
}

void TRunPresenter::CloseRuns() {
    // Waiting downloads are dropped and every pause ends; running transfers
    // go on.
    if (FRun)
        FRun->Close();
    for (const auto& run : FOldRuns)
        run->Close();
}

void TRunPresenter::DropRuns() {
    FRun.reset();
    FOldRuns.clear();
}

void TRunPresenter::ApplySongStatus(int AListGeneration, const TSongStatus& AStatus) {
    ASSERT_UI_THREAD();
    if (AListGeneration != FListGeneration) {
        TQLog::Instance().Post(llError, QStringLiteral("歌单已更换，不再显示 %1 的下载结果").arg(AStatus.FileName));
        return;
    }
    for (int pos : AStatus.Positions) {
        // One status can name several rows. The hash is compared as well as the range, so that a
        // position never marks a row holding another song.
        if (pos < 0 || pos >= FRows.size() || FRows.at(pos).Song.Hash != AStatus.Hash)
            continue;
        TRunRow& row = FRows[pos];
        row.State = AStatus.State;
        row.Existing = AStatus.Existing;
        row.Reason = AStatus.Reason;
        row.QualityNote = AStatus.QualityNote;
        row.Received = -1;
        row.Total = -1;
        row.Speed = 0;
        // Without an earlier reading, the next transfer's first count gives no speed; otherwise it
        // would be measured against the bytes of the previous try.
        row.LastReceived = -1;
        row.Tries = AStatus.Tries;
        // A status without a file name keeps the name the row got earlier.
        if (!AStatus.FileName.isEmpty())
            row.FileName = AStatus.FileName;
        row.NextTry = AStatus.State == TSongState::RetryWaiting
                          ? QDateTime::currentDateTimeUtc().addMSecs(qint64(AStatus.RetryIn.count()))
                          : QDateTime();
        emit RowStateChanged(pos);
    }
}

void TRunPresenter::RunFinished(int ARunSerial, const TRunSummary& ASummary) {
    ASSERT_UI_THREAD();
    TQLog::Instance().Post(llError, ASummary.Text());
    // The serial is compared and not the list generation, because two runs can share one list. If
    // run 3 reports its end after run 4 was started, ACurrent is false.
    emit RunEnded(ASummary, ARunSerial == FRunSerial);
}

TRunProgress TRunPresenter::ReadProgress() {
    ASSERT_UI_THREAD();
    if (!FRun)
        return TRunProgress();
    TRunProgress progress = FRun->Progress();
    // The running songs' rows, from the transfers' own counters.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // After a list change the progress is still returned, but the rows are left alone: the run's
    // positions belong to the old list.
    if (FRunGeneration == FListGeneration)
        for (const TSongProgress& song : progress.Running)
            for (int pos : song.Positions) {
                if (pos < 0 || pos >= FRows.size() || FRows.at(pos).Song.Hash != song.Hash)
                    continue;
                TRunRow& row = FRows[pos];
                qint64 speed = row.Speed;
                // Speed needs an earlier reading, a count that has not gone down and time passed,
                // which also rules out a zero divisor. From 500,000 to 900,000 bytes in 500 ms
                // gives 800,000 a second; otherwise the last speed stays.
                if (row.LastReceived >= 0 && song.Received >= row.LastReceived && now > row.LastReadMs)
                    speed = (song.Received - row.LastReceived) * 1000 / (now - row.LastReadMs);
                // Saved before the check that may skip the row, so that the next speed covers only
                // the time since this reading.
                row.LastReceived = song.Received;
                row.LastReadMs = now;
                // A reading that changes nothing the row shows (a song still
                // asking, a stalled transfer) is not told: no repaint, no
                // event for a screen reader.
                if (song.Received == row.Received && song.Total == row.Total && speed == row.Speed)
                    continue;
                row.Speed = speed;
                row.Received = song.Received;
                row.Total = song.Total;
                emit RowProgressChanged(pos);
            }
    return progress;
}
