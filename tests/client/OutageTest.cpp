// A run against the fake service that meets a full disk or a network that
// goes away: it pauses as a whole and, once the disk has room again or the
// service answers again, saves every song by itself. The disk fills through
// the file writer's seam and the free space is the run's seam; the network
// goes away by stopping the service and comes back on the same port.
#include "client/DownloadRun.h"
#include "client/SongFile.h"
#include "client/uClient.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/FaultyWriter.h"
#include "tests/support/RunSongs.h"
#include "tests/support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// What the run told: its pauses' lines, failed songs, its end.
struct TTold {
    std::mutex Lock;
    QStringList Pauses;
    QStringList Failed;
    bool Finished = false;
    TRunSummary Summary;

    TRunEvents Events(std::function<void(const TSongStatus&)> AOnSong = nullptr) {
        TRunEvents events;
        events.SongChanged = [this, AOnSong](const TSongStatus& AStatus) {
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (AStatus.State == TSongState::Failed)
                    Failed << AStatus.Reason;
            }
            if (AOnSong)
                AOnSong(AStatus);
        };
        events.PauseChanged = [this](const TRunPause& APause) {
            std::lock_guard<std::mutex> guard(Lock);
            Pauses << APause.Text();
        };
        events.Finished = [this](const TRunSummary& ASummary) {
            std::lock_guard<std::mutex> guard(Lock);
            Finished = true;
            Summary = ASummary;
        };
        return events;
    }
    bool Ended() {
        std::lock_guard<std::mutex> guard(Lock);
        return Finished;
    }
};

bool WaitForPause(const TDownloadRun& ARun, TPauseKind AKind) {
    return QTest::qWaitFor([&] { return ARun.Progress().Pause.Kind == AKind; }, ScaledMs(20000));
}

void ExpectEverySongWhole(const QString& ADir, TFakeSongs& ASongs, int ACount) {
    QStringList expected;
    for (int i = 0; i < ACount; ++i) {
        const QString name = QStringLiteral("歌%1.mp3").arg(i);
        expected << name;
        QFile file(QDir(ADir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(file.readAll().toStdString() == ASongs.SongBytes(RunSongHash(i).toStdString())) << name.toStdString();
    }
    expected.sort();
    QStringList there = QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    there.sort();
    EXPECT_EQ(there, expected);
}

TEST(OutageTest, ARunWaitsForRoomOnTheDiskAndThenSavesEverySong) {
    TFakeService svc;
    TFakeSongs songs(svc);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const auto writer = std::make_shared<TFaultyWriter>(TFaultyWriter::TStep::Write, ENOSPC, 300000);
    std::atomic<qint64> free{0};
    TRunOptions options = UntaggedRunOptions(svc, temp.path());
    options.MaxJobs = 2;
    TRunSeams seams;
    seams.Steps = [writer](const TRunOptions& AOptions, const std::shared_ptr<TCancelToken>& AStop) {
        std::unique_ptr<TSongSteps> steps = ClientSongSteps(AOptions, AStop);
        static_cast<TClient&>(*steps).FileWriter = writer;
        return steps;
    };
    seams.FreeSpace = [&free](const QString&) { return free.load(); };
    TTold told;
    TQJobGroup group;
    {
        TDownloadRun run(RunSongs(4), options, group, told.Events(), seams);
        ASSERT_TRUE(run.Add({0, 1, 2, 3}));
        ASSERT_TRUE(WaitForPause(run, TPauseKind::Disk));
        EXPECT_EQ(run.Progress().Pause.Reason, QStringLiteral("磁盘空间不足，已暂停下载；腾出空间后自动继续"));
        // Not enough yet: a song of the fake is some MiB, and 1 MiB more.
        free = 1024 * 1024;
        QTest::qWait(ScaledMs(100));
        EXPECT_EQ(run.Progress().Pause.Kind, TPauseKind::Disk);
        writer->Heal();
        free = qint64(64) * 1024 * 1024;
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.Ended(); }, ScaledMs(30000)));
    }
    group.Cancel(true);
    std::lock_guard<std::mutex> guard(told.Lock);
    EXPECT_EQ(told.Summary.Text(), QStringLiteral("全部下载完成"));
    EXPECT_TRUE(told.Failed.isEmpty()) << told.Failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told.Pauses, (QStringList{QStringLiteral("磁盘空间不足，已暂停下载；腾出空间后自动继续"),
                                        QStringLiteral("暂停结束，继续下载")}));
    ExpectEverySongWhole(temp.path(), songs, 4);
}

TEST(OutageTest, ARunWaitsForTheNetworkAndThenSavesEverySong) {
    TFakeService svc;
    TFakeSongs songs(svc);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TRunOptions options = UntaggedRunOptions(svc, temp.path());
    options.MaxJobs = 1;
    options.AskAhead = false;
    TTold told;
    TQJobGroup group;
    std::once_flag gone;
    // The network goes away as soon as the first song is saved: every later
    // request finds nothing listening.
    const auto onSong = [&](const TSongStatus& AStatus) {
        if (AStatus.State == TSongState::Saved)
            std::call_once(gone, [&] { svc.Stop(); });
    };
    {
        TDownloadRun run(RunSongs(8), options, group, told.Events(onSong));
        ASSERT_TRUE(run.Add({0, 1, 2, 3, 4, 5, 6, 7}));
        ASSERT_TRUE(WaitForPause(run, TPauseKind::Network));
        EXPECT_EQ(run.Progress().Pause.Reason, QStringLiteral("网络已断开，恢复后自动继续"));
        QTest::qWait(ScaledMs(300)); // several probes find nothing
        EXPECT_EQ(run.Progress().Pause.Kind, TPauseKind::Network);
        svc.Restart();
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.Ended(); }, ScaledMs(30000)));
    }
    group.Cancel(true);
    std::lock_guard<std::mutex> guard(told.Lock);
    EXPECT_EQ(told.Summary.Text(), QStringLiteral("全部下载完成"));
    EXPECT_TRUE(told.Failed.isEmpty()) << told.Failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told.Pauses,
              (QStringList{QStringLiteral("网络已断开，恢复后自动继续"), QStringLiteral("暂停结束，继续下载")}));
    ExpectEverySongWhole(temp.path(), songs, 8);
}

} // namespace
