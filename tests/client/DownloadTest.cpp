// TClient::Download against the fake music service: the song-data tries, the
// play URL, the audio fetch, the saved file and the one progress message.
#include "client/uClient.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/FaultyWriter.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Runs TClient::Download against an HTTP server inside the test process and compares what each
// call leaves behind: the outcome, the progress message, the requests the server recorded and the
// files in the save folder. A song-data route hands out a play address that mostly points back to
// the same server, whose audio route then supplies the body. Routes are set up before Download is
// called, and results are read after it has returned. The handlers run on the server's threads, so
// what they share with a test and what changes between calls is atomic or guarded by a mutex.
const std::string SongDataPath = "/yy/index.php";
const std::string AudioPath = "/a.mp3";
// It reaches the request unchanged, and it also names the saved file when nothing of a song's name
// is usable.
const QString RealHash = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// An answer without a play address and without a refusal's code.
std::string NoPlayUrl() {
    // Here data is an array, not an object, so a reader must not take the member's type for
    // granted.
    return R"({"status":0,"data":[]})";
}

// An answer as the service writes it: slashes escaped.
std::string PlayUrlAnswer(const QString& APlayUrl) {
    QString escaped = APlayUrl;
    escaped.replace(QLatin1Char('/'), QLatin1String("\\/"));
    // The first raw string ends right after the opening quote of play_url's value, and the second
    // begins with the closing one.
    return R"({"status":1,"err_code":0,"data":{"hash":"x","play_url":")" + escaped.toStdString() + R"("}})";
}

// Audio of about ASize bytes: MPEG frames, whose contents hold zero bytes,
// high bytes and CR LF, which text handling would damage.
std::string AudioBytes(size_t ASize) {
    return MpegFramesOfSize(ASize, uint32_t(ASize));
}

// AData compressed as a server sends it: gzip (AWindowBits 16 + 15), zlib
// (15) or raw deflate (-15).
std::string Compress(const std::string& AData, int AWindowBits) {
    // Zeroing the struct leaves the allocator pointers null, which tells zlib to use its own.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, AWindowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest size the result can have, so one deflate call with Z_FINISH
    // is enough and no loop is needed.
    std::string out(deflateBound(&zs, uLong(AData.size())) + 32, '\0');
    // next_in is declared without const, but zlib only reads from it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.data()));
    zs.avail_in = uInt(AData.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = uInt(out.size());
    // Any other result than Z_STREAM_END would mean that the output is incomplete.
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Without the cut, the unused zero bytes of the buffer would follow the compressed stream.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A file that cannot be opened gives a marker instead of an empty array, so a missing file can't
// pass for an empty one and shows up as such in a failure.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// GoogleTest builds a new fixture for each test, so server, folder, client and messages start
// fresh there. Rows of a table inside one test share them, and such a test clears the messages and
// requests itself or compares differences.
class DownloadTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with a folder
    // that was not made.
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        // The save folder lies one level inside Temp, so a test can list Temp and see whether
        // anything landed beside it. Its Chinese name takes every path in it through non-ASCII
        // text.
        SaveDir = Temp.filePath(QStringLiteral("自动保存目录"));
        ASSERT_TRUE(QDir().mkpath(SaveDir));
        Client.Service = FakeServiceConfig(Svc.BaseUrl());
        Client.SaveFolder = SaveDir;
        // Messages collects the progress texts in order; comparing the whole list also catches a
        // second message for one song.
        Client.SetDspMsg([this](const QString& AMsg) { Messages << AMsg; });
    }

    // The song-data API answers the n-th request (from 1) with AAnswer(n).
    void ServeSongData(std::function<std::string(int)> AAnswer, int AStatus = 200) {
        // The handler outlives this call, so it holds copies of the answer function and the
        // status.
        Svc.Server().Get(SongDataPath,
                         [this, AAnswer, AStatus](const httplib::Request&, httplib::Response& res) {
                             res.status = AStatus;
                             // Incrementing first makes the first request number 1.
                             res.set_content(AAnswer(++SongDataCount), "application/json; charset=utf-8");
                         });
    }
    // Gives the same address to each request, for tests in which the song-data step is to succeed
    // at once.
    void ServePlayUrl(const QString& APlayUrl) {
        ServeSongData([APlayUrl](int) { return PlayUrlAnswer(APlayUrl); });
    }

    // The song-data API answers with whatever SetAnswer last set.
    void ServeChangingAnswer() {
        ServeSongData([this](int) {
            // The handler runs on a server thread while the test's own thread calls SetAnswer.
            std::lock_guard<std::mutex> lock(AnswerLock);
            return Answer;
        });
    }
    // Changes the answer between two downloads without a second route: httplib takes the first
    // handler that matches a path, so one registered later for the same path would not be reached.
    void SetAnswer(const std::string& AAnswer) {
        std::lock_guard<std::mutex> lock(AnswerLock);
        Answer = AAnswer;
    }

    // The encoding is only announced here. ABody has to be compressed already, which lets a test
    // announce an encoding or leave it out independently of the bytes.
    void ServeAudio(const std::string& ABody, int AStatus = 200, const std::string& AType = "audio/mpeg",
                    const std::string& AEncoding = std::string()) {
        Svc.Server().Get(AudioPath, [=](const httplib::Request&, httplib::Response& res) {
            res.status = AStatus;
            // An empty encoding leaves the header out altogether, rather than sending it without a
            // value.
            if (!AEncoding.empty())
                res.set_header("Content-Encoding", AEncoding);
            res.set_content(ABody, AType);
        });
    }

    QString AudioUrl() const { return Svc.Url(QString::fromStdString(AudioPath)); }
    // Puts the name into the path as it is, so it serves only for names the client keeps
    // unchanged.
    QString SavedPath(const QString& ASongName) const {
        return SaveDir + QLatin1Char('/') + ASongName + ".mp3";
    }
    // Hidden entries are listed too, so a temporary file left behind under a dotted name would be
    // noticed. Comparing the whole list proves that nothing else lies in the folder.
    QStringList SavedFiles() const {
        return QDir(SaveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Both counts cover the time since the server's record was last cleared, not just the last
    // download.
    size_t SongDataRequests() const { return Svc.RequestsTo(SongDataPath).size(); }
    size_t AudioRequests() const { return Svc.RequestsTo(AudioPath).size(); }

    TFakeService Svc;
    QTemporaryDir Temp;
    QString SaveDir;
    TClient Client;
    QStringList Messages;
    // Counted on the server's threads and not reset between downloads of one test, so the number
    // given to AAnswer goes on rising.
    std::atomic<int> SongDataCount{0};

private:
    std::mutex AnswerLock;
    std::string Answer;
};

TEST_F(DownloadTest, PlayUrlOnTheThirdTryIsFetchedAndSaved) {
    // Requests 1 and 2 get no address and the third gets one, so the first two empty answers must
    // not end the download.
    ServeSongData([this](int n) { return n < 3 ? NoPlayUrl() : PlayUrlAnswer(AudioUrl()); });
    const std::string body = AudioBytes(200000);
    ServeAudio(body);

    const TSongOutcome outcome = Client.Download(0, QStringLiteral("晴天"), QStringLiteral("周杰伦"), RealHash);

    EXPECT_EQ(outcome.End, TSongEnd::Saved);
    // The number after the dashes is the index passed to Download; 0 is an ordinary index.
    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载完成----0")});
    // Only the part after a tag is compared, so whatever tag stands before the audio has no
    // influence here.
    EXPECT_EQ(AudioAfterTag(ReadAll(SavedPath(QStringLiteral("晴天")))), QByteArray::fromStdString(body));
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("晴天.mp3")});
    EXPECT_EQ(AudioRequests(), 1u);

    const auto tries = Svc.RequestsTo(SongDataPath);
    ASSERT_EQ(tries.size(), 3u);
    // A set drops duplicates, so three entries at the end mean that no two tries shared a value.
    QSet<QString> mids, stamps;
    const QRegularExpression midForm(QStringLiteral("^[0-9a-f]{32}$"));
    // Thirteen digits without a leading zero is the form of a present-day time in milliseconds
    // since 1970.
    const QRegularExpression stampForm(QStringLiteral("^[1-9][0-9]{12}$"));
    for (const auto& r : tries) {
        ASSERT_EQ(r.Params.count("mid"), 1u);
        ASSERT_EQ(r.Params.count("_"), 1u);
        const QString mid = QString::fromStdString(r.Params.find("mid")->second);
        const QString stamp = QString::fromStdString(r.Params.find("_")->second);
        EXPECT_TRUE(midForm.match(mid).hasMatch()) << mid.toStdString();
        EXPECT_TRUE(stampForm.match(stamp).hasMatch()) << stamp.toStdString();
        mids << mid;
        stamps << stamp;
        // rfind with position 0 can match only at the beginning, so it tests for a prefix. Target
        // is the raw request line, which fixes the order of the parameters as well, while Params
        // holds them decoded.
        EXPECT_EQ(r.Target.rfind("/yy/index.php?r=play/getdata&hash=" + RealHash.toStdString() + "&mid=", 0),
                  0u)
            << r.Target;
    }
    // A fresh mid and time stamp for every try (tries are a pause apart).
    EXPECT_EQ(mids.size(), 3);
    EXPECT_EQ(stamps.size(), 3);
}

// The second row carries a perfectly readable play address under status 500: the status alone must
// make the client disregard the body and try again.
TEST_F(DownloadTest, NoPlayUrlInFiveTriesFails) {
    const struct {
        const char* Name;
        std::string Answer;
        int Status;
    } cases[] = {
        {"refused", NoPlayUrl(), 200},
        {"server error", PlayUrlAnswer(QStringLiteral("https://127.0.0.1/a.mp3")), 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row gets its own server and client, so its requests are counted from zero and its
        // route can have its own status.
        TFakeService svc;
        std::atomic<int> count{0};
        svc.Server().Get(SongDataPath, [&c, &count](const httplib::Request&, httplib::Response& res) {
            ++count;
            res.status = c.Status;
            res.set_content(c.Answer, "application/json");
        });
        TClient client;
        client.Service = FakeServiceConfig(svc.BaseUrl());
        // The folder is the fixture's, which is why SavedFiles still sees what this client would
        // write.
        client.SaveFolder = SaveDir;
        QStringList messages;
        client.SetDspMsg([&messages](const QString& AMsg) { messages << AMsg; });

        const TSongOutcome outcome = client.Download(12, QStringLiteral("Song"), QStringLiteral("Singer"), RealHash);

        EXPECT_EQ(outcome.End, TSongEnd::NoPlayUrl);
        // Passing marks a failure that may be gone at a later attempt; missing play addresses
        // count as such, a 404 for the audio does not.
        EXPECT_TRUE(outcome.Passing());
        EXPECT_EQ(messages, QStringList{QStringLiteral("下载失败----12")});
        EXPECT_EQ(svc.RequestsTo(SongDataPath).size(), 5u);
        // Then the second source, once (it has no route here), and no audio.
        EXPECT_EQ(svc.RequestsTo("/app/i/getSongInfo.php").size(), 1u);
        // Five tries and one question to the second source make 6, which leaves no room for an
        // audio request.
        EXPECT_EQ(svc.Requests().size(), 6u);
        EXPECT_TRUE(SavedFiles().isEmpty());
    }
}

TEST_F(DownloadTest, AnswerWithoutAUsablePlayUrlFailsAtOnce) {
    // A local file the play URL points at: it must be neither read nor copied.
    const QString secret = Temp.filePath(QStringLiteral("secret.txt"));
    {
        // The file lies outside the save folder, so a copy made by following the file address
        // would appear in SavedFiles.
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    // Several rows hold a good address in the wrong place, under another member or inside an
    // array. A search for the text "play_url" would find it; only reading data.play_url as a
    // string refuses it.
    const struct {
        const char* Name;
        std::string Answer;
    } cases[] = {
        {"empty", R"({"data":{"play_url":""}})"},
        {"not under data", R"({"other":{"play_url":"https://127.0.0.1/a.mp3"},"data":{}})"},
        {"not a string", R"({"data":{"play_url":5},"x":{"play_url":"https://127.0.0.1/a.mp3"}})"},
        {"not an object", R"([{"play_url":"https://127.0.0.1/a.mp3"}])"},
        {"file scheme", PlayUrlAnswer(QUrl::fromLocalFile(secret).toString())},
        {"ftp scheme", PlayUrlAnswer(QStringLiteral("ftp://127.0.0.1/a.mp3"))},
        {"no scheme", PlayUrlAnswer(QStringLiteral("a.mp3"))},
    };
    ServeAudio("audio");
    ServeChangingAnswer();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Requests and messages are cleared for each row, so the counts below concern one
        // download.
        Svc.ClearRequests();
        Messages.clear();
        SetAnswer(c.Answer);

        Client.Download(++index, QStringLiteral("Song"), QStringLiteral("Singer"), RealHash);

        EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----%1").arg(index)});
        // One request is enough: unlike the answer of NoPlayUrl, these are not asked for again.
        EXPECT_EQ(SongDataRequests(), 1u);
        EXPECT_EQ(AudioRequests(), 0u);
        EXPECT_TRUE(SavedFiles().isEmpty()) << SavedFiles().join(',').toStdString();
    }
}

TEST_F(DownloadTest, EscapedSlashesAreUnescapedAndAnExistingFileIsReplaced) {
    {
        // The inner block closes the file before the download, so its content is on disk when the
        // client replaces it. If the client wrote over it without cutting it, the tail of the
        // 300000 bytes would remain and the comparison below would fail.
        QFile old(SavedPath(QStringLiteral("Song")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(300000, 'o')); // longer than the new body
    }
    const std::string body = AudioBytes(1000);
    ServeAudio(body);
    // The answer holds "https:\/\/127.0.0.1:<port>\/a.mp3".
    ServePlayUrl(AudioUrl());

    Client.Download(7, QStringLiteral("Song"), QStringLiteral("Singer"), RealHash);

    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载完成----7")});
    EXPECT_EQ(AudioRequests(), 1u);
    EXPECT_EQ(AudioAfterTag(ReadAll(SavedPath(QStringLiteral("Song")))), QByteArray::fromStdString(body));
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("Song.mp3")});
}

// Only audio takes a song's name: what an expired or refusing address sends
// with status 200 (a page, an error text, nothing much) fails the try with
// what came, keeps any older file, and is tried again later; a body a server
// compressed anyway is inflated first.
TEST_F(DownloadTest, OnlyAudioIsSaved) {
    const std::string mp3 = TFakeSongs::SilenceMp3();
    const std::string frames = MpegFrames(3000, 7);
    const std::string html = "<!DOCTYPE html>\n<html><head><title>403 Forbidden</title></head><body>nginx</body></html>";
    // The last size byte 0x0A announces 10 bytes after the 10-byte header, so the whole tag takes
    // 20.
    const std::string tag = std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0');
    std::string freeFormat = frames;
    // Steps from frame to frame and changes the third byte of each header. Sync, version and layer
    // stay as they were, so the bitrate index is the reason for the refusal.
    for (size_t i = 0; i + 2 < freeFormat.size(); i += MpegFrameBytes)
        freeFormat[i + 2] = char(0x08); // bitrate index 0: free format
    // Half of a valid gzip stream: its header is right and inflating starts well, but the end
    // never comes.
    std::string broken = Compress(mp3, 16 + 15);
    broken.resize(broken.size() / 2);
    // The junk rows lie on both sides of 64 KiB, which is 65536: 60000 bytes pass and 70000 do
    // not. The last row inflates to 3145728 bytes, above the 2097152 set below, though its
    // compressed form is far smaller. The HTML reason shows the 40-character cut, with the line
    // break turned into a space.
    const struct {
        const char* Name;
        std::string Body;
        std::string Type;
        std::string Encoding;
        std::string Audio;    // what the saved file's audio must be; empty: nothing saved
        const char* Reason;   // the start of the reason when nothing is saved
    } cases[] = {
        {"a real MP3", mp3, "audio/mpeg", "", mp3, ""},
        {"MPEG-2.5 frames", frames, "application/octet-stream", "", frames, ""},
        {"junk within 64 KiB before the frames", std::string(60000, 'x') + frames, "audio/mpeg", "",
         std::string(60000, 'x') + frames, ""},
        {"an ID3 tag, then frames", tag + frames, "audio/mpeg", "", frames, ""},
        {"gzip-compressed MP3", Compress(mp3, 16 + 15), "audio/mpeg", "gzip", mp3, ""},
        {"zlib deflate", Compress(frames, 15), "audio/mpeg", "deflate", frames, ""},
        {"raw deflate", Compress(frames, -15), "audio/mpeg", "deflate", frames, ""},
        {"an HTML page", html, "text/html", "", "",
         "收到的不是音频（text/html，开头：<!DOCTYPE html> <html><head><title>403 F）"},
        {"a JSON error", R"({"status":0,"error":"url expired"})", "application/json", "", "",
         "收到的不是音频（application/json，开头：{\"status\":0,\"error\":\"url expired\"}）"},
        {"nothing", "", "audio/mpeg", "", "", "收到的不是音频（audio/mpeg，开头：）"},
        {"one frame", frames.substr(0, MpegFrameBytes), "audio/mpeg", "", "", "收到的不是音频（audio/mpeg"},
        {"an ID3 tag and nothing after", tag, "audio/mpeg", "", "", "收到的不是音频（audio/mpeg"},
        {"junk past 64 KiB before the frames", std::string(70000, 'x') + frames, "audio/mpeg", "", "",
         "收到的不是音频（audio/mpeg，开头：xxxx"},
        {"free-format frames", freeFormat, "audio/mpeg", "", "", "收到的不是音频"},
        {"gzip bytes without their Content-Encoding", Compress(mp3, 16 + 15), "audio/mpeg", "", "",
         "收到的不是音频（audio/mpeg"},
        {"damaged gzip", broken, "audio/mpeg", "gzip", "", "收到的音频无法解压（gzip："},
        // Within the transfer's limit, past it once inflated.
        {"gzip past the limit once inflated", Compress(std::string(3 << 20, '\0'), 16 + 15), "audio/mpeg", "gzip", "",
         "收到的音频无法解压（gzip：decompressed body larger than 2 MiB）"},
    };
    // A limit of the streamed body above every other case's.
    Client.Service.Limits.Stream = 2 << 20;
    ServePlayUrl(AudioUrl());
    // The audio route answers with the case at hand.
    std::mutex lock;
    // The struct of the table has no name, so its type is taken from an element; decltype of
    // cases[0] is a reference, which has to be removed before a pointer can be formed.
    const std::remove_reference_t<decltype(cases[0])>* current = nullptr;
    // One route serves all rows through the pointer. It captures locals by reference, so they have
    // to live as long as requests can arrive.
    Svc.Server().Get(AudioPath, [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock);
        if (!current->Encoding.empty())
            res.set_header("Content-Encoding", current->Encoding);
        res.set_content(current->Body, current->Type);
    });
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // Written anew for each row, since a row that succeeds replaces it. For the refused
            // rows it shows that the old file survives.
            QFile old(SavedPath(QStringLiteral("Song")));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old body");
        }
        Svc.ClearRequests();
        {
            // The lock has to be released before Download starts: the handler needs it to answer,
            // and Download waits for that answer.
            std::lock_guard<std::mutex> guard(lock);
            current = &c;
        }

        const TSongOutcome outcome = Client.Download(++index, QStringLiteral("Song"), QString(), RealHash);

        if (!c.Audio.empty()) {
            EXPECT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
            EXPECT_EQ(AudioAfterTag(ReadAll(SavedPath(QStringLiteral("Song")))), QByteArray::fromStdString(c.Audio));
        } else {
            // Status 200 does not make it a success, and unlike a 404 the outcome is one that may
            // pass.
            EXPECT_EQ(outcome.End, TSongEnd::NotAudio);
            EXPECT_TRUE(outcome.Passing());
            EXPECT_TRUE(outcome.Reason.startsWith(QString::fromUtf8(c.Reason))) << outcome.Reason.toStdString();
            EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("Song"))), QByteArray("old body"));
        }
        // One entry in either case, so no partly written file stays beside the song.
        EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("Song.mp3")});
        // The audio is asked for as it is; the song's data as the session
        // always asks.
        const auto audio = Svc.RequestsTo(AudioPath);
        ASSERT_EQ(audio.size(), 1u);
        // Header gives an empty string for a header that was not sent. The client therefore asks
        // for no compression of the audio, yet has to cope with it, as the gzip and deflate rows
        // show.
        EXPECT_EQ(audio[0].Header("Accept-Encoding"), "");
        const auto data = Svc.RequestsTo(SongDataPath);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_NE(data[0].Header("Accept-Encoding"), "");
    }
}

// A song-data host that cannot be reached is named at once, as the network's
// failure, not as an answer without a play address five times over.
TEST_F(DownloadTest, ASongDataHostThatCannotBeReachedIsNamedAtOnce) {
    const TRefusedPort refused;
    // Only the song-data address is replaced; the other addresses still lead to the fake service.
    Client.Service.Addresses[QStringLiteral("song-data")] = refused.Url(QString());
    // A client that went on trying would wait here for ten minutes, so repeated tries could not go
    // unnoticed.
    Client.Service.Timings.SongDataPause = std::chrono::minutes(10); // never waited for

    const TSongOutcome outcome = Client.Download(4, QStringLiteral("Song"), QString(), RealHash);

    EXPECT_EQ(outcome.End, TSongEnd::NoConnection);
    EXPECT_TRUE(outcome.Passing());
    EXPECT_TRUE(outcome.Reason.startsWith(QStringLiteral("无法连接服务器（"))) << outcome.Reason.toStdString();
    // Being longer than the form with empty brackets means that some description of the error
    // stands between them.
    EXPECT_GT(outcome.Reason.size(), QStringLiteral("无法连接服务器（）").size());
    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----4")});
    EXPECT_TRUE(SavedFiles().isEmpty());
}

// JSON may have blanks anywhere: an answer written with them is read like the
// service's usual form, not taken for one without a play address.
TEST_F(DownloadTest, AnAnswerWithBlanksIsReadLikeAnyOther) {
    const std::string body = AudioBytes(1000);
    ServeAudio(body);
    const std::string url = AudioUrl().toStdString();
    // The slashes are left unescaped too, so together with PlayUrlAnswer both ways of writing them
    // are covered.
    ServeSongData([url](int) { return "{ \"status\": 1,\n  \"data\": { \"play_url\": \"" + url + "\" } }"; });

    Client.Download(8, QStringLiteral("Song"), QString(), RealHash);

    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载完成----8")});
    EXPECT_EQ(SongDataRequests(), 1u);
    EXPECT_EQ(AudioAfterTag(ReadAll(SavedPath(QStringLiteral("Song")))), QByteArray::fromStdString(body));
}

TEST_F(DownloadTest, AudioWithAnotherStatusFailsAndKeepsWhatWasThere) {
    ServePlayUrl(AudioUrl());
    ServeAudio("not found", 404);
    {
        QFile old(SavedPath(QStringLiteral("Old")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old body");
    }

    // One song without an older file and one with it: the failure must neither create the first
    // nor touch the second.
    const struct {
        int Index;
        QString Name;
    } songs[] = {{12, QStringLiteral("New")}, {13, QStringLiteral("Old")}};
    for (const auto& song : songs) {
        const TSongOutcome outcome = Client.Download(song.Index, song.Name, QStringLiteral("Singer"), RealHash);
        EXPECT_EQ(outcome.End, TSongEnd::AudioStatus);
        EXPECT_EQ(outcome.Status, 404);
        // A 404 is final, so a later attempt is not promised anything.
        EXPECT_FALSE(outcome.Passing());
    }

    // Both texts are here because Messages is not cleared between the songs. The outer parentheses
    // keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Messages, (QStringList{QStringLiteral("下载失败----12"), QStringLiteral("下载失败----13")}));
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("Old.mp3")});
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("Old"))), QByteArray("old body"));
}

// A name from the service that is no single file name is made into one: the
// file always lands in the save folder itself, never beside or above it.
TEST_F(DownloadTest, SongNamesThatAreNotASingleFileNameAreMadeSafeInsideTheFolder) {
    ServePlayUrl(AudioUrl());
    const std::string audio = MpegFrames(1000);
    ServeAudio(audio);
    // Separators and characters that some file systems forbid become their full-width forms,
    // control characters are dropped, and leading dots go: "../x" loses its two dots and its slash
    // becomes "／", which leaves "／x". A name with nothing left falls back to the hash.
    const struct {
        QString Name;
        QString File;
    } cases[] = {
        {QStringLiteral("A/B"), QStringLiteral("A／B.mp3")},
        {QStringLiteral("..\\x"), QStringLiteral("＼x.mp3")},
        {QStringLiteral("../x"), QStringLiteral("／x.mp3")},
        {QStringLiteral(".hack"), QStringLiteral("hack.mp3")}, // a leading dot would hide it
        {QStringLiteral("a:b"), QStringLiteral("a：b.mp3")},
        {QStringLiteral("a*b"), QStringLiteral("a＊b.mp3")},
        {QStringLiteral("a?b"), QStringLiteral("a？b.mp3")},
        {QStringLiteral("a|b"), QStringLiteral("a｜b.mp3")},
        {QStringLiteral("a\"b"), QStringLiteral("a＂b.mp3")},
        {QStringLiteral("<a>"), QStringLiteral("＜a＞.mp3")},
        {QStringLiteral("a\tb"), QStringLiteral("ab.mp3")},
        {QStringLiteral("a\nc"), QStringLiteral("ac.mp3")},
        // Nothing usable left: the song's hash names the file.
        {QString(QChar(0)), RealHash + QStringLiteral(".mp3")},
        {QString(), RealHash + QStringLiteral(".mp3")},
        {QStringLiteral("."), RealHash + QStringLiteral(".mp3")},
        {QStringLiteral(".."), RealHash + QStringLiteral(".mp3")},
    };
    // The files of earlier rows stay in the folder, so the expected set grows along with it. The
    // last four rows all write the hash's name, so 16 rows end with 13 files.
    QSet<QString> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Messages.clear();
        const TSongOutcome outcome = Client.Download(3, c.Name, QStringLiteral("Singer"), RealHash);
        EXPECT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
        EXPECT_EQ(Messages, QStringList{QStringLiteral("下载完成----3")});
        EXPECT_EQ(AudioAfterTag(ReadAll(SaveDir + QLatin1Char('/') + c.File)), QByteArray::fromStdString(audio));
        expected.insert(c.File);
        const QStringList files = SavedFiles();
        EXPECT_EQ(QSet<QString>(files.begin(), files.end()), expected);
    }
    // The record is not cleared in this test, so the total must equal the number of rows,
    // including those that replace the same file.
    EXPECT_EQ(AudioRequests(), std::size(cases));
    // Nothing beside the save folder.
    EXPECT_EQ(QDir(Temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("自动保存目录")});
}

TEST_F(DownloadTest, TheSingerEntersNeitherRequestNorFileName) {
    ServePlayUrl(AudioUrl());
    ServeAudio(MpegFrames(1000));

    Client.Download(4, QStringLiteral("Song"), QStringLiteral("SingerMark"), RealHash);

    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载完成----4")});
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("Song.mp3")});
    const auto requests = Svc.Requests();
    // One request for the song data and one for the audio, and the singer must be in neither.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests)
        EXPECT_EQ(r.Target.find("SingerMark"), std::string::npos) << r.Target;
}

TEST_F(DownloadTest, TheHashCanOnlyBeTheHashParameter) {
    ServeSongData([](int) { return NoPlayUrl(); });
    // Five tries without a pause between them keep the test short.
    Client.Service.Timings.SongDataPause = std::chrono::milliseconds(0);

    // Unescaped, the & would start a parameter of its own named x, and the # would cut off
    // everything after it, including mid.
    Client.Download(5, QStringLiteral("Song"), QString(), QStringLiteral("AB&x=1#f"));

    const auto tries = Svc.RequestsTo(SongDataPath);
    ASSERT_EQ(tries.size(), 5u);
    for (const auto& r : tries) {
        EXPECT_EQ(r.Target.rfind("/yy/index.php?r=play/getdata&hash=AB%26x%3D1%23f&mid=", 0), 0u) << r.Target;
        ASSERT_EQ(r.Params.count("hash"), 1u);
        // Decoded by the server, the value is again exactly what was passed in.
        EXPECT_EQ(r.Params.find("hash")->second, "AB&x=1#f");
        EXPECT_EQ(r.Params.count("x"), 0u);
        EXPECT_EQ(r.Params.count("mid"), 1u);
    }
}

// An answer that cannot be read and an audio host that refuses the connection
// are outcomes like any other: one progress message, nothing raised, no file.
TEST_F(DownloadTest, UnreadableAnswersAndRefusedAudioHostsAreOutcomes) {
    // Kept alive for the whole test, as the port is meant to refuse connections until the last row
    // is done.
    const TRefusedPort refusing;
    const QString refused = refusing.Url(QStringLiteral("/a.mp3"));
    // The first row lacks its last closing brace. It is asked for five times, and its beginning is
    // quoted in the reason; the second has a good answer, so one request is enough and the failure
    // comes from the audio host.
    const struct {
        const char* Name;
        std::string Answer;
        TSongEnd End;
        QString Reason;
        size_t SongDataRequests;
    } cases[] = {
        // Not JSON, though it holds the member's text: no play address, asked
        // again like any answer without one.
        {"invalid JSON with the play URL's text", R"({"data":{"play_url":"https://127.0.0.1/a.mp3"})",
         TSongEnd::NoPlayUrl, QStringLiteral("5 次都没有拿到播放地址（{\"data\":{\"play_url\""), 5},
        {"audio host refuses", PlayUrlAnswer(refused), TSongEnd::Network, QStringLiteral("网络错误"), 1},
    };
    ServeChangingAnswer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Svc.ClearRequests();
        Messages.clear();
        SetAnswer(c.Answer);
        // Declared outside the macro so that the result assigned inside EXPECT_NO_THROW can still
        // be examined after it.
        TSongOutcome outcome;
        EXPECT_NO_THROW(outcome = Client.Download(6, QStringLiteral("Song"), QString(), RealHash));
        EXPECT_EQ(outcome.End, c.End);
        EXPECT_TRUE(outcome.Reason.startsWith(c.Reason)) << outcome.Reason.toStdString();
        EXPECT_TRUE(outcome.Passing());
        EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----6")});
        EXPECT_EQ(SongDataRequests(), c.SongDataRequests);
        EXPECT_TRUE(SavedFiles().isEmpty()) << SavedFiles().join(',').toStdString();
    }
}

TEST_F(DownloadTest, AudioCutOffMidBodyLeavesNoFileAndKeepsAnOldOne) {
    {
        QFile old(SavedPath(QStringLiteral("Song")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old body");
    }
    ServePlayUrl(AudioUrl());
    const std::string half = AudioBytes(50000);
    Svc.Server().Get(AudioPath, [half](const httplib::Request&, httplib::Response& res) {
        // The response promises 100000 bytes while half holds only about 50000, so the client can
        // tell from the length that the body is incomplete.
        res.set_content_provider(100000, "application/octet-stream",
                                 [half](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                     // AOffset is how much has been sent so far. The first call
                                     // sends all of half; the next one finds nothing left and
                                     // returns false, which ends the connection.
                                     if (AOffset >= half.size())
                                         return false; // the connection drops halfway
                                     ASink.write(half.data() + AOffset, half.size() - AOffset);
                                     return true;
                                 });
    });

    const TSongOutcome outcome = Client.Download(8, QStringLiteral("Song"), QString(), RealHash);

    // Half of the audio is itself made of good frames, so the audio check alone would not refuse
    // it; the broken transfer has to.
    EXPECT_EQ(outcome.End, TSongEnd::Network);
    EXPECT_TRUE(outcome.Reason.startsWith(QStringLiteral("网络错误（"))) << outcome.Reason.toStdString();
    EXPECT_TRUE(outcome.Passing());
    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----8")});
    EXPECT_EQ(AudioRequests(), 1u);
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("Song.mp3")});
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("Song"))), QByteArray("old body"));
}

TEST_F(DownloadTest, AnUnwritableSaveFolderIsAWriteErrorWithTheSystemsReason) {
    // The save "folder" is a regular file: nothing can be created in it (root
    // included).
    const QString notAFolder = Temp.filePath(QStringLiteral("plain-file"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Opening a path below a regular file fails with ENOTDIR, whose text is expected in the
    // reason.
    Client.SaveFolder = notAFolder;
    ServePlayUrl(AudioUrl());
    ServeAudio(AudioBytes(5000));

    const TSongOutcome outcome = Client.Download(9, QStringLiteral("Song"), QString(), RealHash);

    EXPECT_EQ(outcome.End, TSongEnd::WriteError);
    EXPECT_FALSE(outcome.Passing());
    // The system's own words for the refusal.
    EXPECT_EQ(outcome.Reason, QStringLiteral("保存目录不能写入（%1）").arg(qt_error_string(ENOTDIR)))
        << outcome.Reason.toStdString();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----9")});
    // The file is made before the audio is asked for.
    EXPECT_EQ(AudioRequests(), 0u);
    // The file standing in the folder's place must keep its content, and the listing below shows
    // that nothing was made next to it.
    EXPECT_EQ(ReadAll(notAFolder), QByteArray("x"));
    EXPECT_EQ(QDir(Temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("plain-file"), QStringLiteral("自动保存目录")}));
    EXPECT_TRUE(SavedFiles().isEmpty());
}

// A disk error is named for what it is, with the system's own words: a full
// disk (a passing failure: space may be freed), a folder that cannot be
// written (final), anything else as a write that failed; never a network
// error. Nothing is left in the folder, and an old file of the song stays.
TEST_F(DownloadTest, ADiskErrorIsNamedWithTheSystemsReasonAndLeavesNothing) {
    using TStep = TFaultyWriter::TStep;
    // Builds the expected reason from the same system text the client should quote, so the test
    // does not depend on the wording or language of the system.
    const auto text = [](const char* AForm, int AErrno) {
        return QString::fromUtf8(AForm).arg(qt_error_string(AErrno));
    };
    // The error decides the outcome and the step decides the requests. ENOSPC and EDQUOT mean no
    // space, EROFS and ENOENT a folder that cannot be written, EIO a failed write. A fault at Open
    // comes before the audio is asked for, hence 0; at Write or Commit the request has been made,
    // hence 1.
    const struct {
        const char* Name;
        TStep Step;
        int Errno;
        TSongEnd End;
        QString Reason;
        size_t Audio; // audio requests
    } cases[] = {
        {"disk full while writing", TStep::Write, ENOSPC, TSongEnd::NoSpace, text("保存目录所在磁盘空间不足（%1）", ENOSPC), 1},
        {"quota reached", TStep::Write, EDQUOT, TSongEnd::NoSpace, text("保存目录所在磁盘空间不足（%1）", EDQUOT), 1},
        {"read-only file system", TStep::Open, EROFS, TSongEnd::WriteError, text("保存目录不能写入（%1）", EROFS), 0},
        {"folder gone before", TStep::Open, ENOENT, TSongEnd::WriteError, text("保存目录不能写入（%1）", ENOENT), 0},
        {"folder gone at the end", TStep::Commit, ENOENT, TSongEnd::WriteError, text("保存目录不能写入（%1）", ENOENT), 1},
        {"disk full at the end", TStep::Commit, ENOSPC, TSongEnd::NoSpace, text("保存目录所在磁盘空间不足（%1）", ENOSPC), 1},
        {"device error", TStep::Write, EIO, TSongEnd::WriteError, text("无法写入文件（%1）", EIO), 1},
    };
    ServePlayUrl(AudioUrl());
    ServeAudio(AudioBytes(300000));
    {
        QFile old(SavedPath(QStringLiteral("Song")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old body");
    }
    // The server's record is not cleared between rows, so each row compares the increase since the
    // one before.
    size_t audioBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new writer for each row, held here as well so that its faults can be counted after the
        // download.
        const auto writer = std::make_shared<TFaultyWriter>(c.Step, c.Errno, 100000);
        Client.FileWriter = writer;
        Messages.clear();

        const TSongOutcome outcome = Client.Download(4, QStringLiteral("Song"), QString(), RealHash);

        EXPECT_EQ(outcome.End, c.End);
        EXPECT_EQ(outcome.Reason, c.Reason);
        EXPECT_EQ(outcome.Passing(), c.End == TSongEnd::NoSpace);
        // Exactly one fault proves that the failure came from the step under test and that the
        // client did not try the writing again.
        EXPECT_EQ(writer->Faults(), 1);
        EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----4")});
        EXPECT_EQ(AudioRequests() - audioBefore, c.Audio);
        audioBefore = AudioRequests();
        // The list shows that no unfinished file remains, even when the fault comes only at
        // Commit, after all the audio has arrived.
        EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("Song.mp3")});
        EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("Song"))), QByteArray("old body"));
    }
}

TEST_F(DownloadTest, WithoutASaveFolderNothingIsWrittenToTheCurrentFolder) {
    Client.SaveFolder.clear();
    ServePlayUrl(AudioUrl());
    ServeAudio("audio");
    const QString oldCurrent = QDir::currentPath();
    // An empty folder joined with a file name could give a relative path. The current folder is
    // moved into Temp so that a file written that way would appear in the listing at the end.
    ASSERT_TRUE(QDir::setCurrent(Temp.path()));

    const TSongOutcome outcome = Client.Download(10, QStringLiteral("Song"), QString(), RealHash);

    // The current folder belongs to the whole process, so it is put back before the checks and
    // other tests do not see the change.
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(outcome.End, TSongEnd::WriteError);
    EXPECT_EQ(outcome.Reason, QStringLiteral("没有设置保存文件夹"));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("下载失败----10")});
    EXPECT_EQ(AudioRequests(), 0u);
    // Only the save folder made by SetUp is there, though the client no longer uses it.
    EXPECT_EQ(QDir(Temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("自动保存目录")});
}

} // namespace
