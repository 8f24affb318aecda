// The connections of a download run against the fake service: the run holds
// the transfer thread, so a song started after another one has ended (its
// session gone) takes the connection that song left; the next song's play
// address asked ahead comes on a connection of its own while the audio holds
// the other.
#include "client/DownloadRun.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/RunEnd.h"
#include "tests/support/RunSongs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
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
        QList<int> rows;
        for (int i = 0; i < c.Songs; ++i)
            rows.append(i);
        TRunOptions options;
        options.SaveDir = temp.path();
        options.MaxJobs = c.MaxJobs;
        options.Service = FakeServiceConfig(svc.BaseUrl());
        // Nothing asked ahead (its request would take a connection of its
        // own while the audio holds the other; see the test below).
        options.AskAhead = false;
        TRunEnd end;
        TQJobGroup group;
        {
            TDownloadRun run(RunSongs(c.Songs), options, group, end.Events());
            ASSERT_TRUE(run.Add(rows));
            EXPECT_TRUE(end.Wait());
        }
        group.Cancel(true);
        EXPECT_EQ(end.Summary().Saved, c.Songs);
        // A song-data request and an audio request per song, on one host.
        EXPECT_EQ(songs.AllDataRequests(), c.Songs);
        EXPECT_EQ(songs.AllAudioRequests(), c.Songs);
        EXPECT_GE(svc.Connections(), 1);
        EXPECT_LE(svc.Connections(), c.MostConnections);
    }
}

// While the audio of the running song is held, the next song's play address
// is asked for ahead; once the audio comes, the next song starts with that
// answer and sends no song-data request of its own.
TEST(RunConnectionsTest, TheNextSongsAddressIsAskedAheadAndUsed) {
    TFakeService svc;
    TFakeSongs songs(svc);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string first = RunSongHash(0).toStdString();
    const std::string second = RunSongHash(1).toStdString();
    TRunOptions options;
    options.SaveDir = temp.path();
    options.MaxJobs = 1;
    options.Service = FakeServiceConfig(svc.BaseUrl());
    options.Service.Timings.AheadAfter = std::chrono::milliseconds(100);
    songs.HoldAudio(true);
    TRunEnd end;
    TQJobGroup group;
    {
        TDownloadRun run(RunSongs(2), options, group, end.Events());
        ASSERT_TRUE(run.Add({0, 1}));
        // The held audio's length is unknown: asked ahead after 100 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return songs.Inside() == 1 && songs.DataRequests(second) == 1; }, 30000));
        EXPECT_EQ(songs.AudioRequests(second), 0);
        songs.HoldAudio(false);
        EXPECT_TRUE(end.Wait());
    }
    group.Cancel(true);
    EXPECT_EQ(end.Summary().Saved, 2);
    EXPECT_EQ(songs.DataRequests(first), 1);
    EXPECT_EQ(songs.DataRequests(second), 1);
    EXPECT_EQ(songs.AllAudioRequests(), 2);
    // The audio's and the one asked ahead.
    EXPECT_LE(svc.Connections(), 2);
}

} // namespace
