// A song's download against the fake service's three request kinds as today's
// service answers them: the first source's answers (an address, refusals,
// floods, a song to be paid for, a preview) and the second source, the mobile
// play-info request (an address, a refused address and its backup, a song
// that cannot be had, an answer labelled as HTML).
#include "client/DownloadRun.h"
#include "client/SongDownload.h"
#include "client/uClient.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/RunEnd.h"
#include "platform/QWorker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

namespace {

using TData = TFakeSongs::TData;
using TInfo = TFakeSongs::TInfo;

// Each test gets its own fake service, songs and save folder. A case sets what the service answers
// for one hash, runs a download, then compares the outcome, the requests the service received and
// the file left in SaveDir.
class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp and keeps the test body from running, so no download
        // starts without a valid folder.
        ASSERT_TRUE(Temp.isValid());
        SaveDir = Temp.path();
    }

    // Runs one song through DownloadSongWith with a new client pointed at the fake service. The
    // hash is also the file name, which is how Saved() and SavedTitle() find the result: hash "F1"
    // becomes SaveDir/F1.mp3.
    TSongOutcome Download(const std::string& AHash) {
        TClient client;
        client.Service = FakeServiceConfig(Svc.BaseUrl());
        TSongTask task;
        // Differs from the title the second source is expected to supply, so a tag check can tell
        // which of the two names was written.
        task.SongName = QStringLiteral("列表歌名");
        task.Hash = QString::fromStdString(AHash);
        task.FileName = task.Hash + QStringLiteral(".mp3");
        task.SaveDir = SaveDir;
        // The task carries its own copy of the pause, so it has to be taken from the fake
        // configuration set on the client above.
        task.SongDataPause = client.Service.Timings.SongDataPause;
        return DownloadSongWith(client, task);
    }
    bool Saved(const std::string& AHash) const {
        return QFile::exists(SaveDir + QLatin1Char('/') + QString::fromStdString(AHash) + QStringLiteral(".mp3"));
    }
    // Gives an empty string when the file has no ID3v2 tag. to8Bit(true) yields UTF-8, which
    // fromStdString expects; without the flag the Chinese titles would be lost.
    QString SavedTitle(const std::string& AHash) const {
        const QString path = SaveDir + QLatin1Char('/') + QString::fromStdString(AHash) + QStringLiteral(".mp3");
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        return file.hasID3v2Tag() ? QString::fromStdString(file.ID3v2Tag()->title().to8Bit(true)) : QString();
    }

    // Must stay above Songs: members are built in declaration order and destroyed in reverse, and
    // Songs is constructed from Svc.
    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    QString SaveDir;
};

// The second source is ready with an address in each case, so InfoRequests of 0 means the download
// stopped by its own decision. A refusal (20010) expects 1 data, 1 info and 1 audio request; a
// paid song expects 1, 0 and 0.
TEST_F(SourcesTest, FirstSourceAnswersDecideWhatTheSongDoes) {
    const struct {
        const char* Name;
        TData Data;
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
        // A new hash per case (F1, F2 and so on) keeps the request counts and saved files of one
        // case out of the next.
        const std::string hash = "F" + std::to_string(++n);
        Songs.SetData(hash, c.Data);
        Songs.SetInfo(hash, TInfo::Url);

        const TSongOutcome outcome = Download(hash);

        EXPECT_EQ(int(outcome.End), int(c.End)) << outcome.Reason.toStdString();
        // Only the start is compared, so a reason may carry further detail after it.
        EXPECT_TRUE(outcome.Reason.startsWith(QString::fromUtf8(c.Reason))) << outcome.Reason.toStdString();
        EXPECT_EQ(Songs.DataRequests(hash), c.DataRequests);
        EXPECT_EQ(Songs.InfoRequests(hash), c.InfoRequests);
        EXPECT_EQ(Songs.AudioRequests(hash), c.AudioRequests);
        // Floods, paid songs and previews must leave no file under the song's final name.
        EXPECT_EQ(Saved(hash), c.End == TSongEnd::Saved);
    }
}

// The first source refuses with 30020 in each case, which sends the download on to the second.
// What varies is the second source's answer, and here the reason must match in full.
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
        Songs.SetData(hash, TData::Refused30020);
        Songs.SetInfo(hash, c.Info);
        // The info and cover requests below are looked up by path without the hash, so requests
        // left from an earlier case would push their counts above 1.
        Svc.ClearRequests();

        const TSongOutcome outcome = Download(hash);

        EXPECT_EQ(int(outcome.End), int(c.End)) << outcome.Reason.toStdString();
        EXPECT_EQ(outcome.Reason.toStdString(), std::string(c.Reason));
        EXPECT_EQ(Svc.RequestsTo("/refused/" + hash + ".mp3").size(), size_t(c.Refused));
        const auto info = Svc.RequestsTo("/app/i/getSongInfo.php");
        // Has to be an ASSERT: info[0] is read next and does not exist if no request came.
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].Target, "/app/i/getSongInfo.php?cmd=playInfo&hash=" + hash);
        EXPECT_NE(info[0].Header("User-Agent").find("Mobile"), std::string::npos) << info[0].Header("User-Agent");
        EXPECT_EQ(info[0].Header("Referer"), Svc.BaseUrl().toStdString() + "/");
        if (c.End == TSongEnd::Saved) {
            // The second source's words in the tags, its cover at 400 px.
            EXPECT_EQ(SavedTitle(hash), QStringLiteral("移动端歌名"));
            EXPECT_EQ(Svc.RequestsTo("/cover/none-400.jpg").size(), 1u);
        } else {
            EXPECT_FALSE(Saved(hash));
        }
    }
}

// A source the program does not have, defined here: it asks
// "<address>/third/play?hash=<hash>" and reads {"url": "<address>"}.
// Appended to a run's list, it is asked after the two of the program, by the
// song download and by asking ahead alike, at its entry of the service's
// addresses.
TPlaySource ThirdSource() {
    TPlaySource source;
    // The key for this source's entry in the service's addresses; the test below fills in the same
    // "third".
    source.Id = QStringLiteral("third");
    // Shown to the user: the failure reason puts this name before the source's answer.
    source.Name = QStringLiteral("第三接口");
    source.Tries = 1;
    // Captures nothing, so the source can be copied into a run's options without depending on
    // local variables here.
    source.Request = [](const QString& AAddress, const TSongTask& ATask) {
        return TSourceRequest{AAddress + QStringLiteral("/third/play?hash=") + ATask.Hash, {}, {}};
    };
    source.Read = [](int AHttpStatus, const QString& AAnswer) {
        TSongInfo info;
        info.Answered = true;
        info.HttpStatus = AHttpStatus;
        info.Brief = AnswerBrief(AAnswer);
        // Text that is not a JSON object gives an empty object, so Readable becomes false.
        // {"url":""} has one key and stays readable, though it adds no address.
        const QJsonObject answer = QJsonDocument::fromJson(AAnswer.toUtf8()).object();
        info.Readable = !answer.isEmpty();
        const QString url = answer.value(QStringLiteral("url")).toString();
        if (!url.isEmpty())
            info.PlayUrls = QStringList{url};
        return info;
    };
    // CommonVerdict has the first word; the addresses decide only when it returns nothing. A
    // readable {"url":""} it leaves open ends as NoAddress, with the brief as its text.
    source.Judge = [](const TSongInfo& AInfo) {
        if (const std::optional<TSourceVerdict> common = CommonVerdict(AInfo))
            return *common;
        return TSourceVerdict{AInfo.PlayUrls.isEmpty() ? TSourceVerdict::NoAddress : TSourceVerdict::Address,
                              AInfo.Brief};
    };
    return source;
}

// Goes through TDownloadRun, since the source list belongs to the run's options. The three rows
// stop at the third source, stop at the first, and exhaust all three.
TEST_F(SourcesTest, AThirdSourceAppendedToTheRunsListIsAskedAfterTheOthers) {
    // The third source's answers, by hash: an address or none.
    std::map<std::string, bool> gives;
    // gives is captured by reference, so a case must enter its hash before its run starts.
    Svc.Server().Get("/third/play", [&gives, this](const httplib::Request& AReq, httplib::Response& ARes) {
        const std::string hash = AReq.get_param_value("hash");
        // count() comes first because at() throws for an unknown hash; such a hash is answered
        // with an empty address.
        const bool address = gives.count(hash) && gives.at(hash);
        ARes.set_content(address ? R"({"url":")" + Svc.BaseUrl().toStdString() + "/audio/" + hash + R"(.mp3"})"
                                 : std::string(R"({"url":""})"),
                         "application/json");
    });
    const struct {
        const char* Name;
        TData Data;
        TInfo Info;
        bool ThirdGives;
        int DataRequests, InfoRequests, ThirdRequests;
        TSongState State;
        const char* Reason;
    } cases[] = {
        {"refused by the first, none from the second: the third gives the address", TData::Refused30020, TInfo::NoUrl,
         true, 1, 1, 1, TSongState::Saved, ""},
        {"the first gives the address: neither of the others is asked", TData::PlayUrl, TInfo::NoUrl, true, 1, 0, 0,
         TSongState::Saved, ""},
        {"none of the three has an address: each named in the reason", TData::Refused20010, TInfo::NoUrl, false, 1, 1,
         1, TSongState::Failed, "没有拿到播放地址（服务拒绝了这个请求（20010）；移动端接口：{\"status\":1,\"url\":\"\",\"backup_url\":[]}；第三接口：{\"url\":\"\"}）"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string hash = "T" + std::to_string(++n);
        Songs.SetData(hash, c.Data);
        Songs.SetInfo(hash, c.Info);
        gives[hash] = c.ThirdGives;
        // Requests to /third/play are counted without regard to the hash, so each case starts from
        // an empty record.
        Svc.ClearRequests();

        TRunOptions options;
        options.SaveDir = SaveDir;
        options.Service = FakeServiceConfig(Svc.BaseUrl());
        // The source's Request adds "/third/play?hash=" to this address, which leads to the
        // handler registered above.
        options.Service.Addresses[QStringLiteral("third")] = Svc.BaseUrl();
        options.Service.Timings.RetryPauses = {};
        // Appending keeps the sources already in the list ahead of this one, the order the
        // expected counts rely on.
        options.Sources.append(ThirdSource());
        TQJobGroup group;
        TRunEnd end;
        TSongStatus last;
        std::mutex lock;
        TRunEvents events = end.Events();
        // Keeps the handler that end supplied, so that replacing SongChanged below adds to it and
        // end still hears of each change.
        const auto failed = events.SongChanged;
        events.SongChanged = [&](const TSongStatus& AStatus) {
            failed(AStatus);
            // Taken after the kept handler has returned, so that handler never runs with this lock
            // held. The lock covers last, which the test reads further down.
            std::lock_guard<std::mutex> guard(lock);
            last = AStatus;
        };
        {
            // The inner block destroys the run before its last status is checked. group, events,
            // last and lock are declared outside it and so outlive the run.
            TDownloadRun run({TRunSong{QString::fromStdString(hash), QStringLiteral("歌手"), QString::fromStdString(hash), 0}},
                             options, group, events);
            ASSERT_TRUE(run.Add({0}));
            ASSERT_TRUE(end.Wait());
        }
        group.Cancel(true);
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(int(last.State), int(c.State)) << last.Reason.toStdString();
        // The full text is compared, so the failing row also fixes the order of the sources in the
        // reason and the names put before their answers.
        EXPECT_EQ(last.Reason.toStdString(), std::string(c.Reason));
        EXPECT_EQ(Songs.DataRequests(hash), c.DataRequests);
        EXPECT_EQ(Songs.InfoRequests(hash), c.InfoRequests);
        EXPECT_EQ(Svc.RequestsTo("/third/play").size(), size_t(c.ThirdRequests));
        EXPECT_EQ(Saved(hash), c.State == TSongState::Saved);
    }
}

} // namespace
