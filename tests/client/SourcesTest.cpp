// A song's download against the fake service's three request kinds as today's
// service answers them: the first source's answers (an address, refusals,
// floods, a song to be paid for, a preview) and the second source, the mobile
// play-info request (an address, a refused address and its backup, a song
// that cannot be had, an answer labelled as HTML).
#include "client/uClient.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/MpegFrames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

namespace {

using TData = TFakeSongs::TData;
using TInfo = TFakeSongs::TInfo;

// gtest builds a new fixture for each test, so a test starts with its own server, song table and
// empty directory. The cases inside one test share these, so each case needs a hash of its own:
// request counts and saved files are both looked up by hash.
class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no download runs with an
        // unusable directory.
        ASSERT_TRUE(Temp.isValid());
        SaveDir = Temp.path();
    }

    // Runs one download on a client made just for it, so nothing a client holds can carry over
    // into the next case. The file name is the hash plus ".mp3"; Saved and SavedTitle build the
    // same path again, so the three must change together.
    TSongOutcome Download(const std::string& AHash) {
        TClient client;
        client.Service = FakeServiceConfig(Svc.BaseUrl());
        TSongTask task;
        task.SongName = QStringLiteral("列表歌名");
        task.Hash = QString::fromStdString(AHash);
        task.FileName = task.Hash + QStringLiteral(".mp3");
        task.SaveDir = SaveDir;
        task.SongDataPause = client.Service.Timings.SongDataPause;
        return client.DownloadSong(task);
    }
    bool Saved(const std::string& AHash) const {
        return QFile::exists(SaveDir + QLatin1Char('/') + QString::fromStdString(AHash) + QStringLiteral(".mp3"));
    }
    QString SavedTitle(const std::string& AHash) const {
        const QString path = SaveDir + QLatin1Char('/') + QString::fromStdString(AHash) + QStringLiteral(".mp3");
        // The temporary byte array lives until the end of this statement, long enough for the
        // constructor to take the name.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // A file without an ID3v2 tag gives a null string, which fails a title comparison instead
        // of crashing it. The title is taken as UTF-8 because fromStdString reads UTF-8.
        return file.hasID3v2Tag() ? QString::fromStdString(file.ID3v2Tag()->title().to8Bit(true)) : QString();
    }

    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    QString SaveDir;
};

TEST_F(SourcesTest, FirstSourceAnswersDecideWhatTheSongDoes) {
    const struct {
        const char* Name;
        TData Data;
        // Together the three counts show the path taken. 1, 0, 1 is a song from the first source
        // alone; 1, 1, 1 went on to the second source; 5, 1, 1 did so after five answers without
        // an address; 1, 0, 0 stopped at the first answer.
        int DataRequests, InfoRequests, AudioRequests;
        TSongEnd End;
        const char* Reason; // its start
    } cases[] = {
        {"a play address", TData::PlayUrl, 1, 0, 1, TSongEnd::Saved, "下载完成"},
        {"refused by a security check (30020)", TData::Refused30020, 1, 1, 1, TSongEnd::Saved, "下载完成"},
        {"refused (20010)", TData::Refused20010, 1, 1, 1, TSongEnd::Saved, "下载完成"},
        {"an empty play address", TData::EmptyUrl, 1, 1, 1, TSongEnd::Saved, "下载完成"},
        {"no address in five answers", TData::NoUrl, 5, 1, 1, TSongEnd::Saved, "下载完成"},
        {"must be verified (20028): a flood", TData::Verify20028, 1, 0, 0, TSongEnd::Flooded,
         "服务提示请求过于频繁（错误码 20028）"},
        {"asked too often (1002)", TData::Flood, 1, 0, 0, TSongEnd::Flooded, "服务提示请求过于频繁（错误码 1002）"},
        {"HTTP 429", TData::Status429, 1, 0, 0, TSongEnd::Flooded, "服务提示请求过于频繁（HTTP 429）"},
        {"to be paid for (privilege 10)", TData::Paid, 1, 0, 0, TSongEnd::Paid, "需要付费"},
        {"a preview clip", TData::Preview, 1, 0, 0, TSongEnd::Preview, "服务只给出试听片段"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string hash = "F" + std::to_string(++n);
        Songs.SetData(hash, c.Data);
        // The second source could deliver in every case, so a count of 0 info requests shows that
        // the client chose not to ask, not that asking would have failed.
        Songs.SetInfo(hash, TInfo::Url);

        const TSongOutcome outcome = Download(hash);

        // The enum values are compared as ints so that a failure prints readable numbers, with the
        // reason text beside them.
        EXPECT_EQ(int(outcome.End), int(c.End)) << outcome.Reason.toStdString();
        EXPECT_TRUE(outcome.Reason.startsWith(QString::fromUtf8(c.Reason))) << outcome.Reason.toStdString();
        EXPECT_EQ(Songs.DataRequests(hash), c.DataRequests);
        EXPECT_EQ(Songs.InfoRequests(hash), c.InfoRequests);
        EXPECT_EQ(Songs.AudioRequests(hash), c.AudioRequests);
        // Checks both directions: a saved song has its file, and a flooded, paid or preview
        // outcome leaves none under that name.
        EXPECT_EQ(Saved(hash), c.End == TSongEnd::Saved);
    }
}

TEST_F(SourcesTest, TheSecondSourceAsAMobileBrowserAsksIt) {
    const struct {
        const char* Name;
        TInfo Info;
        int Refused;   // requests to the refused address
        TSongEnd End;
        const char* Reason;
    } cases[] = {
        {"an address", TInfo::Url, 0, TSongEnd::Saved, "下载完成"},
        {"an answer labelled as HTML", TInfo::UrlAsHtml, 0, TSongEnd::Saved, "下载完成"},
        {"a refused address, then its backup", TInfo::RefusedFirst, 1, TSongEnd::Saved, "下载完成"},
        // The service's own words.
        {"to be paid for", TInfo::Paid, 0, TSongEnd::Unavailable, "需要付费"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string hash = "S" + std::to_string(++n);
        // The refusal sends each case on to the second source, as the 30020 row of the test above
        // shows.
        Songs.SetData(hash, TData::Refused30020);
        Songs.SetInfo(hash, c.Info);
        // The info requests below are looked up by path, not by hash. Without clearing, the second
        // case would find two of them and fail the check for exactly one.
        Svc.ClearRequests();

        const TSongOutcome outcome = Download(hash);

        EXPECT_EQ(int(outcome.End), int(c.End)) << outcome.Reason.toStdString();
        EXPECT_EQ(outcome.Reason.toStdString(), std::string(c.Reason));
        // The refused address has to be tried once before the backup is used; in the other cases
        // this path must stay untouched.
        EXPECT_EQ(Svc.RequestsTo("/refused/" + hash + ".mp3").size(), size_t(c.Refused));
        const auto info = Svc.RequestsTo("/app/i/getSongInfo.php");
        // Fatal, because the lines below index info[0].
        ASSERT_EQ(info.size(), 1u);
        // RequestsTo is given the path alone, while Target includes the query, so this pins the
        // parameters and their order. The first case expects "?cmd=playInfo&hash=S1" at the end.
        EXPECT_EQ(info[0].Target, "/app/i/getSongInfo.php?cmd=playInfo&hash=" + hash);
        EXPECT_NE(info[0].Header("User-Agent").find("Mobile"), std::string::npos) << info[0].Header("User-Agent");
        EXPECT_EQ(info[0].Header("Referer"), Svc.BaseUrl().toStdString() + "/");
        if (c.End == TSongEnd::Saved) {
            // The second source's words in the tags, its cover at 400 px.
            EXPECT_EQ(SavedTitle(hash), QStringLiteral("移动端歌名"));
            EXPECT_EQ(Svc.RequestsTo("/cover/none-400.jpg").size(), 1u);
        } else {
            // No first-source file can hide a failure here, because that source refused the song.
            EXPECT_FALSE(Saved(hash));
        }
    }
}

} // namespace
