// The connections of a download run against the fake service: the run holds
// the transfer thread, so a song started after another one has ended (its
// session gone) takes the connection that song left.
#include "client/DownloadRun.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

namespace {

TEST(RunConnectionsTest, SongsOfARunTakeTheConnectionsEarlierSongsLeft) {
    struct TCase {
        int MaxJobs;
        int Songs;
        int MostConnections; // one per song running at once
    } cases[] = {
        {1, 2, 1}, // one after the other: the first song's session has ended when the second starts
        {2, 6, 2}, // whichever of two running songs ends first leaves its connection to the next
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.MaxJobs) + " at a time");
        TFakeService svc;
        TFakeSongs songs(svc);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        QList<TRunSong> list;
        QList<int> rows;
        for (int i = 0; i < c.Songs; ++i) {
            const QString hash = QStringLiteral("%1").arg(i + 1, 32, 10, QLatin1Char('0'));
            list.append({QStringLiteral("歌%1").arg(i), QStringLiteral("歌手"), hash, 200000});
            rows.append(i);
        }
        TRunOptions options;
        options.SaveDir = temp.path();
        options.MaxJobs = c.MaxJobs;
        options.Service = FakeServiceConfig(svc.BaseUrl());
        // Nothing asked ahead (its request would take a connection of its
        // own while the audio holds the other; see the test below).
        options.AskAhead = false;
        std::mutex lock;
        bool finished = false;
        int saved = 0;
        TRunEvents events;
        events.Finished = [&](const TRunSummary& ASummary) {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
            saved = ASummary.Saved;
        };
        TQJobGroup group;
        {
            TDownloadRun run(list, options, group, events);
            ASSERT_TRUE(run.Add(rows));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> guard(lock);
                    return finished;
                },
                60000));
        }
        group.Cancel(true);
        EXPECT_EQ(saved, c.Songs);
        // A song-data request and an audio request per song, on one host.
        EXPECT_EQ(songs.AllDataRequests(), c.Songs);
        EXPECT_EQ(songs.AllAudioRequests(), c.Songs);
        EXPECT_GE(svc.Connections(), 1);
        EXPECT_LE(svc.Connections(), c.MostConnections);
    }
}

// While the audio of the running song is held, the next song's play address
// is asked for ahead (on a connection of its own: the audio holds the
// other); once the audio comes, the next song starts with that answer and
// sends no song-data request of its own.
TEST(RunConnectionsTest, TheNextSongsAddressIsAskedAheadAndUsed) {
    TFakeService svc;
    TFakeSongs songs(svc);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString first = QStringLiteral("%1").arg(1, 32, 10, QLatin1Char('0'));
    const QString second = QStringLiteral("%1").arg(2, 32, 10, QLatin1Char('0'));
    const QList<TRunSong> list{{QStringLiteral("歌0"), QStringLiteral("歌手"), first, 200000},
                               {QStringLiteral("歌1"), QStringLiteral("歌手"), second, 200000}};
    TRunOptions options;
    options.SaveDir = temp.path();
    options.MaxJobs = 1;
    options.Service = FakeServiceConfig(svc.BaseUrl());
    options.Service.Timings.AheadAfter = std::chrono::milliseconds(100);
    std::mutex lock;
    bool finished = false;
    int saved = 0;
    TRunEvents events;
    events.Finished = [&](const TRunSummary& ASummary) {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        saved = ASummary.Saved;
    };
    songs.HoldAudio(true);
    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, events);
        ASSERT_TRUE(run.Add({0, 1}));
        // The held audio's length is unknown: asked ahead after 100 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return songs.Inside() == 1 && songs.DataRequests(second.toStdString()) == 1; },
                                    30000));
        EXPECT_EQ(songs.AudioRequests(second.toStdString()), 0);
        songs.HoldAudio(false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return finished;
            },
            60000));
    }
    group.Cancel(true);
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(songs.DataRequests(first.toStdString()), 1);
    EXPECT_EQ(songs.DataRequests(second.toStdString()), 1);
    EXPECT_EQ(songs.AllAudioRequests(), 2);
    EXPECT_LE(svc.Connections(), 2);
}

} // namespace
