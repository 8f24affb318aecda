/*
 * Drives one download run from the command line and turns its events into terminal lines, JSON
 * lines and an exit code. RunCliDownload builds a TCliRun, whose Exec starts the run and waits in
 * a local event loop until the finished event arrives. Song states, messages and the summary are
 * queued to that loop, so the tables and counters behind the output are changed on one thread
 * without a lock. A timer draws the live area meanwhile, and PrintEnd settles what no outcome line
 * has told. TCliSignals feeds quit signals into the same loop and decides the exit code when one
 * came.
 */
#include "app/CliRun.h"

#include "app/CliScreen.h"
#include "app/RunSetup.h"
#include "app/Translation.h"
#include "platform/OsCalls.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// A running song's speed, from one drawing of the area to the next.
struct TSongSpeed {
    // Bytes and At are the last reading, the base of the next difference. At 0 means no reading
    // yet.
    qint64 Bytes = 0;
    qint64 At = 0;
    // Smoothed bytes per second; 0 makes the next measured value count in full.
    double Speed = 0;
};

// One run of the command line: the run's events come back to this object's
// thread queued; on a live screen the area is drawn by a timer.
class TCliRun : public QObject {
public:
    TCliRun(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions, const TCliStyle& AStyle,
            TCliScreen& AScreen);
    int Exec(TCliSignals& ASignals);

private:
    TRunEvents Events();
    void SongChanged(const TSongStatus& AStatus);
    void Message(const QString& AText);
    void Outcome(const TSongStatus& AStatus);
    void Json(const TSongStatus& AStatus, const QString& AState, const QString& AReason);
    QString FileOf(const TSongStatus& AStatus) const;
    QString SongLine(const TSongProgress& ASong, qint64 ANow);
    void DrawArea();
    void PrintEnd(const TRunSummary& ASummary);

    // In playlist order, so an index here is the position that a status carries in Positions.
    QList<TRunSong> FList;
    TRunOptions FOptions;
    TCliStyle FStyle;
    TCliScreen& FScreen;
    QEventLoop FLoop;
    QTimer FTimer;
    QElapsedTimer FClock;
    TRunSpeed FSpeed;
    QHash<QString, TSongSpeed> FSongSpeeds;
    TRunSummary FSummary;
    bool FDone = false;
    // Every song's last state, by hash, and the songs whose outcome is told.
    QHash<QString, TSongStatus> FStatus;
    // Hashes, not rows: a song listed twice gets one outcome line and is counted once.
    QSet<QString> FTold;
    int FCounts[4] = {}; // saved, existing, failed, stopped: as told
    // The run's lines of failed songs, which their outcome lines have told.
    QStringList FToldFailures;
    // Declared before FRun, which is given a reference to it, so that the run is destroyed first.
    std::unique_ptr<TQJobGroup> FGroup;
    std::unique_ptr<TDownloadRun> FRun;
};

TCliRun::TCliRun(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions, const TCliStyle& AStyle,
                 TCliScreen& AScreen)
    : FOptions(AOptions), FStyle(AStyle), FScreen(AScreen) {
    for (const TSongRecord& rec : ASongs)
        FList.append(RunSongOf(rec));
}

// Each handler captures its data by value, since the queued call runs after the handler has
// returned. With this object as the context, Qt drops calls still pending when it is destroyed.
TRunEvents TCliRun::Events() {
    // Called on the run's threads with its lock held: posted, never waited for.
    TRunEvents events;
    events.SongChanged = [this](const TSongStatus& AStatus) {
        QMetaObject::invokeMethod(this, [this, AStatus] { SongChanged(AStatus); }, Qt::QueuedConnection);
    };
    events.Message = [this](const QString& AMsg) {
        // Logged at once on the calling thread; only the screen line waits for the event loop.
        TQLog::Instance().Post(llError, AMsg);
        QMetaObject::invokeMethod(this, [this, AMsg] { Message(AMsg); }, Qt::QueuedConnection);
    };
    events.PauseChanged = [this](const TRunPause& APause) {
        const QString text = APause.Text();
        TQLog::Instance().Post(llError, text);
        // Quiet hides the pause from the screen only; the log line above is written either way.
        if (!FStyle.Quiet)
            QMetaObject::invokeMethod(this, [this, text] { FScreen.Line(text); }, Qt::QueuedConnection);
    };
    events.Finished = [this](const TRunSummary& ASummary) {
        QMetaObject::invokeMethod(
            this,
            [this, ASummary] {
                // The summary is stored before the loop is told to quit, because Exec reads it as
                // soon as the loop returns.
                FSummary = ASummary;
                FDone = true;
                FLoop.quit();
            },
            Qt::QueuedConnection);
    };
    return events;
}

void TCliRun::SongChanged(const TSongStatus& AStatus) {
    // The newest state replaces the older one whether or not it is an outcome: SongLine reads the
    // tries from it and PrintEnd the final state.
    FStatus.insert(AStatus.Hash, AStatus);
    // Only Saved and Failed count as outcomes. FTold lets the first one through, so a repeated
    // status neither prints nor counts again.
    if ((AStatus.State == TSongState::Saved || AStatus.State == TSongState::Failed) && !FTold.contains(AStatus.Hash)) {
        FTold.insert(AStatus.Hash);
        Outcome(AStatus);
    }
}

// Messages are shown even when quiet. removeOne takes out a single entry, so one told failure
// silences one matching message.
void TCliRun::Message(const QString& AText) {
    // A song that failed for good is told by its outcome line already.
    if (FToldFailures.removeOne(AText))
        return;
    FScreen.Line(AText);
}

QString TCliRun::FileOf(const TSongStatus& AStatus) const {
    if (!AStatus.FileName.isEmpty())
        return AStatus.FileName;
    // The first listed position stands for all of them: with positions 4 and 9, the name comes
    // from row 4. No positions give -1, which falls through to the hash.
    const int pos = AStatus.Positions.value(0, -1);
    return pos >= 0 && pos < FList.size() ? FList.at(pos).SongName : AStatus.Hash;
}

void TCliRun::Outcome(const TSongStatus& AStatus) {
    const QString file = FileOf(AStatus);
    if (AStatus.State == TSongState::Failed) {
        // Keeps the text Message compares against, which must match exactly: the song's listed
        // name and the untranslated reason. The line shown below may differ from it, having the
        // file name and the translated reason.
        const int pos = AStatus.Positions.value(0, -1);
        if (pos >= 0 && pos < FList.size())
            FToldFailures.append(QStringLiteral("下载失败：%1（%2）").arg(FList.at(pos).SongName, AStatus.Reason));
        FScreen.Line(QStringLiteral("下载失败：%1（%2）").arg(file, TrMessage(AStatus.Reason)));
        ++FCounts[2];
        Json(AStatus, QStringLiteral("failed"), TrMessage(AStatus.Reason));
        return;
    }
    // Index 1 counts files that were already there, index 0 those newly saved.
    ++FCounts[AStatus.Existing ? 1 : 0];
    if (!FStyle.Quiet)
        FScreen.Line((AStatus.Existing ? Tr("CommandLine", "已存在：%1") : Tr("CommandLine", "下载完成：%1")).arg(file));
    Json(AStatus, AStatus.Existing ? QStringLiteral("existing") : QStringLiteral("saved"), QString());
}

void TCliRun::Json(const TSongStatus& AStatus, const QString& AState, const QString& AReason) {
    if (!FStyle.Json)
        return;
    // A status without positions is written with index -1 and the fields of an empty song.
    const int pos = AStatus.Positions.value(0, -1);
    const TRunSong song = pos >= 0 && pos < FList.size() ? FList.at(pos) : TRunSong{};
    const QString path = AStatus.FileName.isEmpty() ? QString() : QDir(FOptions.SaveDir).filePath(AStatus.FileName);
    // The size is read from the disk, and only for these two states; a failed or stopped song
    // reports 0 bytes even if it has a file name.
    const bool saved = AState == QStringLiteral("saved") || AState == QStringLiteral("existing");
    QJsonObject object{{QStringLiteral("index"), pos},
                       {QStringLiteral("hash"), AStatus.Hash},
                       {QStringLiteral("name"), song.SongName},
                       {QStringLiteral("state"), AState},
                       {QStringLiteral("reason"), AReason},
                       {QStringLiteral("file"), QDir::toNativeSeparators(path)},
                       {QStringLiteral("bytes"), saved && !path.isEmpty() ? double(QFileInfo(path).size()) : 0.0},
                       {QStringLiteral("seconds"), ListedSeconds(song.ListedMs)}};
    CliPrint(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

QString TCliRun::SongLine(const TSongProgress& ASong, qint64 ANow) {
    const int pos = ASong.Positions.value(0, -1);
    const QString name = pos >= 0 && pos < FList.size() ? FList.at(pos).SongName : ASong.Hash;
    // Adds an empty entry when the song is first seen. The reference stays valid because nothing
    // else is inserted into this table before the function returns.
    TSongSpeed& speed = FSongSpeeds[ASong.Hash];
    // The first sight only sets the base, so bytes received before it do not show up as a burst of
    // speed.
    if (speed.At == 0) {
        speed = {ASong.Received, ANow, 0};
    } else if (ANow > speed.At) {
        const double current = double(ASong.Received - speed.Bytes) * 1000.0 / double(ANow - speed.At);
        // Smooths the jumps between drawings: after 2.0 MB/s, a reading of 4.0 gives 0.7 * 2.0 +
        // 0.3 * 4.0 = 2.6. A byte count that fell gives a negative reading, and the display below
        // holds the result at 0.
        speed.Speed = speed.Speed == 0 ? current : 0.7 * speed.Speed + 0.3 * current;
        speed.Bytes = ASong.Received;
        speed.At = ANow;
    }
    // Whole percent, rounded down and padded to three places: 1000000 of 3000000 shows as " 33%".
    // With no known total, the megabytes received are shown instead.
    const QString done = ASong.Total > 0 ? QStringLiteral("%1%").arg(ASong.Received * 100 / ASong.Total, 3)
                                         : QStringLiteral("%1 MB").arg(double(ASong.Received) / (1024 * 1024), 0, 'f', 1);
    const QString tail = Tr("CommandLine", "  %1  %2 MB/s  第 %3 次")
                             .arg(done, QString::number(std::max(0.0, speed.Speed) / (1024 * 1024), 'f', 1),
                                  QString::number(std::max(1, FStatus.value(ASong.Hash).Tries)));
    int columns = 0;
    int rows = 0;
    TCliScreen::Size(columns, rows);
    // The name takes what the figures leave of the width.
    const int room = std::max(4, columns - 1 - TextColumns(tail));
    // Cut and padded by display columns, not characters, so that the figures line up under each
    // other. With 80 columns and a tail of 30, the name gets 49; on a narrow terminal it still
    // gets 4.
    const QString cut = CutToColumns(name, room);
    return cut + QString(std::max(0, room - TextColumns(cut)), QLatin1Char(' ')) + tail;
}

void TCliRun::DrawArea() {
    if (!FRun || !FScreen.Live())
        return;
    const TRunProgress progress = FRun->Progress();
    const qint64 now = FClock.elapsed();
    FSpeed.Read(progress.Bytes, now);
    QStringList songs;
    QSet<QString> running;
    for (const TSongProgress& song : progress.Running) {
        songs.append(SongLine(song, now));
        running.insert(song.Hash);
    }
    // Forgets songs that are no longer running. One that comes back starts from a new base instead
    // of averaging over the time it was away.
    for (auto it = FSongSpeeds.begin(); it != FSongSpeeds.end();)
        it = running.contains(it.key()) ? std::next(it) : FSongSpeeds.erase(it);
    QString pause;
    // The seconds left are rounded up: 1200 ms gives (1200 + 999) / 1000 = 2, so 0 appears only
    // when no time is left. A pause without a set end shows its reason alone.
    if (progress.Pause.Paused())
        pause = progress.PauseLeft
                    ? Tr("CommandLine", "%1，下载暂停，%2 秒后自动继续")
                          .arg(TrMessage(progress.Pause.Reason),
                               QString::number((progress.PauseLeft->count() + 999) / 1000))
                    : TrMessage(progress.Pause.Reason);
    const QString total = Tr("CommandLine", "已完成 %1/%2 · 失败 %3 · %4 MB/s")
                              .arg(progress.Saved)
                              .arg(progress.Songs)
                              .arg(progress.Failed)
                              .arg(FSpeed.BytesPerSecond() / (1024 * 1024), 0, 'f', 1);
    int columns = 0;
    int rows = 0;
    // Asked anew at each drawing, so the area follows a resized terminal.
    TCliScreen::Size(columns, rows);
    FScreen.Draw(FitArea(songs, pause, total, columns, rows));
}

void TCliRun::PrintEnd(const TRunSummary& ASummary) {
    FScreen.Clear();
    // The songs a stopped run never ended, in the list's order.
    QList<TSongStatus> failed;
    QSet<QString> seen;
    for (int pos = 0; pos < FList.size(); ++pos) {
        const QString& hash = FList.at(pos).Hash;
        // Later rows with the same hash are skipped, which makes the "songs" figure below a count
        // of distinct songs.
        if (seen.contains(hash))
            continue;
        seen.insert(hash);
        TSongStatus status = FStatus.value(hash);
        // No event ever came for this song, so its status is filled in from the list for the JSON
        // line.
        if (status.Hash.isEmpty()) {
            status.Hash = hash;
            status.Positions = {pos};
            status.FileName = FRun ? FRun->FileName(pos) : QString();
        }
        // Failed songs are gathered for the closing list, in playlist order rather than the order
        // they failed in. Whatever else was not told counts as stopped.
        if (status.State == TSongState::Failed)
            failed.append(status);
        else if (!FTold.contains(hash)) {
            ++FCounts[3];
            Json(status, QStringLiteral("stopped"), TrMessage(QStringLiteral("已停止")));
        }
    }
    const QString summary = ASummary.Text();
    TQLog::Instance().Post(llError, summary);
    FScreen.Line(summary);
    if (FStyle.Json)
        CliPrint(stdout, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), true},
                                                                      {QStringLiteral("playlist"), FStyle.PlaylistName},
                                                                      {QStringLiteral("songs"), int(seen.size())},
                                                                      {QStringLiteral("saved"), FCounts[0]},
                                                                      {QStringLiteral("existing"), FCounts[1]},
                                                                      {QStringLiteral("failed"), FCounts[2]},
                                                                      {QStringLiteral("stopped"), FCounts[3]}})
                                               .toJson(QJsonDocument::Compact)) +
                             QLatin1Char('\n'));
    if (failed.isEmpty())
        return;
    QString text = Tr("CommandLine", "下载失败的歌曲：") + QLatin1Char('\n');
    for (const TSongStatus& song : failed)
        text += Tr("CommandLine", "  %1：%2").arg(FileOf(song), TrMessage(song.Reason)) + QLatin1Char('\n');
    text.chop(1);
    FScreen.Line(text);
}

int TCliRun::Exec(TCliSignals& ASignals) {
    FGroup = std::make_unique<TQJobGroup>(false);
    FGroup->SetMaxWorkers(FOptions.MaxJobs);
    FRun = std::make_unique<TDownloadRun>(FList, FOptions, *FGroup, Events());
    ASignals.OnSignal = [this] {
        TQLog::Instance().Post(llMessage, QStringLiteral("收到结束信号，停止下载"));
        if (FRun && !FRun->Finished())
            FRun->Stop();
    };
    QList<int> rows;
    for (int i = 0; i < FList.size(); ++i)
        rows.append(i);
    // The handlers and the signal hook are in place before the first song is added.
    FRun->Add(rows);
    if (FScreen.Live()) {
        // At most five drawings a second.
        FClock.start();
        connect(&FTimer, &QTimer::timeout, this, [this] { DrawArea(); });
        FTimer.start(200);
        DrawArea();
    }
    // A signal that came before the run existed stops it at once.
    if (ASignals.Signal() != 0)
        FRun->Stop();
    // A quit() sent to a loop that is not yet running is lost, so the flag decides whether to wait
    // at all.
    if (!FDone)
        FLoop.exec();
    FTimer.stop();
    PrintEnd(FSummary);
    // The hook captures this object, while ASignals belongs to the caller and lives on, so it is
    // taken off before the run is destroyed.
    ASignals.OnSignal = nullptr;
    FRun.reset();
    FGroup.reset();
    // A signal outranks the summary: the exit code is then 128 plus its number, even if every song
    // was saved.
    if (ASignals.Signal() != 0)
        return ASignals.ExitCode();
    return FSummary.AllSaved() ? 0 : 1;
}

} // namespace

QJsonValue ListedSeconds(int AMilliseconds) {
    // 215500 ms becomes 215.5. Zero or less becomes null, so an unknown length is not read as a
    // song of no length.
    return AMilliseconds > 0 ? QJsonValue(AMilliseconds / 1000.0) : QJsonValue(QJsonValue::Null);
}

void CliPrint(std::FILE* AOut, const QString& AText) {
    const QByteArray bytes = AText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AOut);
    // Flushed per call, so a program reading the output through a pipe gets each line as it is
    // written.
    std::fflush(AOut);
}

TCliSignals::TCliSignals() {
    // Without a pipe there is no notifier and OnSignal is not called from here; Signal() can still
    // be asked.
    const int pipe = OsQuitSignalPipe();
    if (pipe < 0)
        return;
    FNotifier = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this, pipe] {
        // The pipe is emptied first, even with no hook set, because the notifier would otherwise
        // keep firing on the unread bytes.
        if (OsDrainQuitSignalPipe(pipe) > 0 && OnSignal)
            OnSignal();
    });
}

int TCliSignals::Signal() const {
    return OsLastQuitSignal();
}

int TCliSignals::ExitCode() const {
    // SIGINT, number 2, gives 130 and SIGTERM, number 15, gives 143.
    return Signal() == 0 ? 0 : 128 + Signal();
}

int RunCliDownload(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions, const TCliStyle& AStyle,
                   TCliScreen& AScreen, TCliSignals& ASignals) {
    TCliRun run(ASongs, AOptions, AStyle, AScreen);
    return run.Exec(ASignals);
}
