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

} // namespace
