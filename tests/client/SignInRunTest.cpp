// What the user's sign-in changes in a run: refused songs no longer turn the
// whole run to the second source at once, only a row of five; and a song
// every source refused as one not signed in says where the sign-in is set.
#include "client/DownloadRun.h"
#include "client/PlaySource.h"
#include "client/SongDownload.h"
#include "client/SongData.h"
#include "platform/CookieFile.h"
#include "platform/QWorker.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/RunEnd.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Steps whose sources answer by script: each source's error code, no address.
class TRefusingSteps : public TSongSteps {
public:
    explicit TRefusingSteps(QMap<QString, int> ACodes) : FCodes(std::move(ACodes)) {}
    TSongInfo Ask(const TPlaySource& ASource, const TSongTask&) override {
        const int code = FCodes.value(ASource.Id);
        return ASource.Read(200, code != 0 ? QStringLiteral(R"({"status":0,"err_code":%1,"data":[]})").arg(code)
                                           : QStringLiteral(R"({"status":1,"url":"","backup_url":[]})"));
    }
    TSongOutcome FetchAudio(const TSongTask&, const TSongInfo&) override {
        return SongOutcome(TSongEnd::Saved, QStringLiteral("下载完成"));
    }

private:
    QMap<QString, int> FCodes;
};

TEST(SignInRunTest, ASongEverySourceRefusedAsNotSignedInSaysWhereToSignIn) {
    const QString hint = QStringLiteral("（可在设置中使用你的登录信息）");
    const struct {
        int Data, Info;
        bool Hint;
    } cases[] = {
        {20010, 20010, true}, {30020, 20010, true}, {20010, 30020, true},
        {20010, 0, false},    {30022, 20010, false}, {20010, 1002, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Data << " then " << c.Info);
        TRefusingSteps steps({{QStringLiteral("song-data"), c.Data}, {QStringLiteral("play-info"), c.Info}});
        TSongTask task;
        task.Hash = QStringLiteral("H");
        task.FileName = QStringLiteral("H.mp3");
        task.SaveDir = QStringLiteral("/nowhere");
        task.SongDataPause = std::chrono::milliseconds(0);
        task.Sources = DefaultPlaySources();
        const TSongOutcome outcome = DownloadSongWith(steps, task);
        EXPECT_NE(outcome.End, TSongEnd::Saved);
        EXPECT_EQ(outcome.Reason.endsWith(hint), c.Hint) << outcome.Reason.toStdString();
    }
}

// Eight songs one after another, each refused by the song-data API with
// 20010 and given by the play-info request: without a sign-in the first
// refusal turns the run; with one, each of five songs asks the first source
// itself and the run turns after the fifth.
TEST(SignInRunTest, SignedInTheRunTurnsOnlyAfterFiveSongsRefusedInARow) {
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "anonymous");
        TFakeService svc;
        TFakeSongs songs(svc);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        QList<TRunSong> list;
        for (int i = 0; i < 8; ++i) {
            const std::string hash = "S" + std::to_string(i);
            songs.SetData(hash, TFakeSongs::TData::Refused20010);
            songs.SetInfo(hash, TFakeSongs::TInfo::Url);
            list.append(TRunSong{QString::fromStdString(hash), QStringLiteral("歌手"), QString::fromStdString(hash), 0});
        }
        TRunOptions options;
        options.SaveDir = temp.path();
        options.Service = FakeServiceConfig(svc.BaseUrl());
        options.MaxJobs = 1;
        options.AskAhead = false;
        if (signedIn)
            options.Service.SignIn = ReadCookieHeader(QStringLiteral("kg_mid=m1")).Cookies;
        TQJobGroup group;
        TRunEnd end;
        {
            TDownloadRun run(list, options, group, end.Events());
            ASSERT_TRUE(run.Add({0, 1, 2, 3, 4, 5, 6, 7}));
            ASSERT_TRUE(end.Wait());
        }
        group.Cancel(true);
        for (int i = 0; i < 8; ++i) {
            const std::string hash = "S" + std::to_string(i);
            EXPECT_EQ(songs.DataRequests(hash), (signedIn ? i < 5 : i == 0) ? 1 : 0) << hash;
            EXPECT_EQ(songs.InfoRequests(hash), 1) << hash;
            EXPECT_EQ(songs.AudioRequests(hash), 1) << hash;
        }
    }
}

} // namespace
