#include "app/CliRun.h"

#include "app/RunSetup.h"

#include "platform/OsCalls.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// One run of the command line: the run's events come back to this object's
// thread queued, the progress line is redrawn by a timer on a terminal.
class TCliRun : public QObject {
public:
    TCliRun(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions);
    int Exec(TCliSignals& ASignals);

private:
    TRunEvents Events();
    void SongChanged(const TSongStatus& AStatus);
    void Line(const QString& AText);
    void DrawProgress();
    void PrintEnd(const TRunSummary& ASummary);

    QList<TRunSong> FList;
    TRunOptions FOptions;
    bool FTerminal = OsStderrIsTerminal();
    bool FProgressShown = false;
    QEventLoop FLoop;
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastBytes = 0;
    qint64 FLastAt = 0;
    double FSpeed = 0;
    TRunSummary FSummary;
    bool FDone = false;
    QMap<QString, TSongStatus> FFailed; // by hash, in the order of the hashes
    std::unique_ptr<TQJobGroup> FGroup;
    std::unique_ptr<TDownloadRun> FRun;
};

TCliRun::TCliRun(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions) : FOptions(AOptions) {
    for (const TSongRecord& rec : ASongs)
        FList.append(RunSongOf(rec));
}

TRunEvents TCliRun::Events() {
    // Called on the run's threads with its lock held: posted, never waited for.
    TRunEvents events;
    events.SongChanged = [this](const TSongStatus& AStatus) {
        QMetaObject::invokeMethod(this, [this, AStatus] { SongChanged(AStatus); }, Qt::QueuedConnection);
    };
    events.Message = [this](const QString& AMsg) {
        TQLog::Instance().Post(llError, AMsg);
        QMetaObject::invokeMethod(this, [this, AMsg] { Line(AMsg); }, Qt::QueuedConnection);
    };
    events.PauseChanged = [message = events.Message](const TRunPause& APause) { message(APause.Text()); };
    events.Finished = [this](const TRunSummary& ASummary) {
        QMetaObject::invokeMethod(
            this,
            [this, ASummary] {
                FSummary = ASummary;
                FDone = true;
                FLoop.quit();
            },
            Qt::QueuedConnection);
    };
    return events;
}

void TCliRun::SongChanged(const TSongStatus& AStatus) {
    if (AStatus.State == TSongState::Failed)
        FFailed.insert(AStatus.Hash, AStatus);
    else
        FFailed.remove(AStatus.Hash);
    // On a terminal the progress line tells it; elsewhere one line a song.
    if (FTerminal)
        return;
    const QString name = AStatus.FileName.isEmpty() ? AStatus.Hash : AStatus.FileName;
    if (AStatus.State == TSongState::Saved)
        Line((AStatus.Existing ? QStringLiteral("已存在：") : QStringLiteral("下载完成：")) + name);
    else if (AStatus.State == TSongState::Failed)
        Line(QStringLiteral("下载失败：") + name + QStringLiteral("（") + AStatus.Reason + QStringLiteral("）"));
}

void TCliRun::Line(const QString& AText) {
    // A line over the progress line takes its place; the timer draws it again.
    CliPrint(stderr, (FProgressShown ? QStringLiteral("\r\x1b[K") : QString()) + AText + QLatin1Char('\n'));
    FProgressShown = false;
}

void TCliRun::DrawProgress() {
    if (!FRun)
        return;
    const TRunProgress progress = FRun->Progress();
    const qint64 now = FClock.elapsed();
    if (now - FLastAt >= 200) {
        const double current = double(progress.Bytes - FLastBytes) * 1000.0 / double(now - FLastAt);
        FSpeed = FLastAt == 0 ? current : 0.7 * FSpeed + 0.3 * current;
        FLastBytes = progress.Bytes;
        FLastAt = now;
    }
    CliPrint(stderr, QStringLiteral("\r\x1b[K已完成 %1/%2 · 失败 %3 · %4 MB/s")
                         .arg(progress.Saved)
                         .arg(progress.Songs)
                         .arg(progress.Failed)
                         .arg(std::max(0.0, FSpeed) / (1024 * 1024), 0, 'f', 1));
    FProgressShown = true;
}

void TCliRun::PrintEnd(const TRunSummary& ASummary) {
    if (FTerminal && FRun)
        DrawProgress();
    const QString summary = ASummary.Text();
    TQLog::Instance().Post(llError, summary);
    Line(summary);
    if (FFailed.isEmpty())
        return;
    QString text = QStringLiteral("下载失败的歌曲：\n");
    for (const TSongStatus& song : FFailed) {
        const int pos = song.Positions.value(0, -1);
        const QString name = !song.FileName.isEmpty()              ? song.FileName
                             : pos >= 0 && pos < FList.size() ? FList.at(pos).SongName
                                                                 : song.Hash;
        text += QStringLiteral("  ") + name + QStringLiteral("：") + song.Reason + QLatin1Char('\n');
    }
    CliPrint(stderr, text);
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
    FRun->Add(rows);
    if (FTerminal) {
        FClock.start();
        connect(&FTimer, &QTimer::timeout, this, [this] { DrawProgress(); });
        FTimer.start(250);
        DrawProgress();
    }
    // A signal that came before the run existed stops it at once.
    if (ASignals.Signal() != 0)
        FRun->Stop();
    if (!FDone)
        FLoop.exec();
    FTimer.stop();
    PrintEnd(FSummary);
    ASignals.OnSignal = nullptr;
    FRun.reset();
    FGroup.reset();
    if (ASignals.Signal() != 0)
        return ASignals.ExitCode();
    return FSummary.AllSaved() ? 0 : 1;
}

} // namespace

void CliPrint(std::FILE* AOut, const QString& AText) {
    const QByteArray bytes = AText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AOut);
    std::fflush(AOut);
}

TCliSignals::TCliSignals() {
    const int pipe = OsQuitSignalPipe();
    if (pipe < 0)
        return;
    FNotifier = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this, pipe] {
        if (OsDrainQuitSignalPipe(pipe) > 0 && OnSignal)
            OnSignal();
    });
}

int TCliSignals::Signal() const {
    return OsLastQuitSignal();
}

int TCliSignals::ExitCode() const {
    return Signal() == 0 ? 0 : 128 + Signal();
}

int RunCliDownload(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions, TCliSignals& ASignals) {
    TCliRun run(ASongs, AOptions);
    return run.Exec(ASignals);
}
