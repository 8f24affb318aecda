// The one reading of a song-data answer: what the download and the tags
// believe of it, and when the service says it is asked too often.
#include "client/SongData.h"

#include <gtest/gtest.h>

namespace {

// Each row sends one raw answer through ReadSongData and compares the fields of the result
// together, so a change to how one member is read also shows when it disturbs another.
TEST(SongDataTest, AnswersReadIntoWhatTheDownloadUses) {
    const struct {
        const char* Name;
        int Status;
        const char* Answer;
        // Says only that the text parsed as JSON: a refusal and even a top-level array count as
        // readable, while a broken text leaves all later fields at their empty values.
        bool Readable;
        // Tells whether the answer named a play address as a string, even an empty one or one
        // outside "data". A number in its place, or no such member, gives false.
        bool HasPlayUrl;
        const char* PlayUrl;
        // Stays 0 when the answer names no error; digits in a string count too, so "30020" reads
        // as 30020.
        int Code;
        bool Preview;
        // A missing or negative length becomes 0, so -5 never reaches the code that uses lengths.
        int LengthMs;
    } cases[] = {
        {"play address with escaped slashes", 200,
         R"({"status":1,"err_code":0,"data":{"play_url":"https:\/\/cdn.example\/a.mp3","timelength":245000}})", true,
         true, "https://cdn.example/a.mp3", 0, false, 245000},
        // The service's usual form has no blanks; JSON allows them anywhere.
        {"blank after the colon", 200, R"({"data":{"play_url": "https://cdn.example/a.mp3"}})", true, true,
         "https://cdn.example/a.mp3", 0, false, 0},
        {"blanks and line feeds", 200, "{\n  \"data\" : {\n    \"play_url\" : \"https://x/a.mp3\"\n  }\n}", true, true,
         "https://x/a.mp3", 0, false, 0},
        {"empty play address", 200, R"({"data":{"play_url":""}})", true, true, "", 0, false, 0},
        // Named, but not where the address is read: the service gives none.
        {"play address not under data", 200, R"({"play_url":"https://x/a.mp3","data":{}})", true, true, "", 0,
         false, 0},
        {"play address no string", 200, R"({"data":{"play_url":12}})", true, false, "", 0, false, 0},
        {"refused, data an empty array", 200, R"({"status":0,"err_code":20010,"data":[]})", true, false, "", 20010,
         false, 0},
        {"error code as a string", 200, R"({"errcode":"30020","data":{}})", true, false, "", 30020, false, 0},
        {"preview clip, flag as number", 200, R"({"data":{"play_url":"https://x/p.mp3","is_free_part":1}})", true,
         true, "https://x/p.mp3", 0, true, 0},
        {"preview clip, flag as string", 200, R"({"data":{"play_url":"https://x/p.mp3","is_free_part":"1"}})", true,
         true, "https://x/p.mp3", 0, true, 0},
        {"whole song, flag 0", 200, R"({"data":{"play_url":"https://x/p.mp3","is_free_part":0}})", true, true,
         "https://x/p.mp3", 0, false, 0},
        {"length as a string", 200, R"({"data":{"timelength":"183000"}})", true, false, "", 0, false, 183000},
        {"negative length", 200, R"({"data":{"timelength":-5}})", true, false, "", 0, false, 0},
        {"not JSON", 200, "<html>busy</html>", false, false, "", 0, false, 0},
        // The old pattern matched this: "play_url":"…" inside a broken text.
        {"pattern inside broken JSON", 200, R"({"data":{"play_url":"https://x/a.mp3"})", false, false, "", 0,
         false, 0},
        {"a JSON array", 200, R"([{"data":{"play_url":"https://x/a.mp3"}}])", true, true, "", 0, false, 0},
        {"status text of a failed request", 502, "Bad Gateway", false, false, "", 0, false, 0},
    };
    for (const auto& c : cases) {
        // The checks below do not stop the loop when they fail, so the trace is what names the
        // failing row.
        SCOPED_TRACE(c.Name);
        const TSongInfo info = ReadSongData(c.Status, QString::fromUtf8(c.Answer));
        // True for the 502 row as well: a reply came, whatever its status or text.
        EXPECT_TRUE(info.Answered);
        EXPECT_EQ(info.HttpStatus, c.Status);
        EXPECT_EQ(info.Readable, c.Readable);
        EXPECT_EQ(info.HasPlayUrl, c.HasPlayUrl);
        EXPECT_EQ(info.PlayUrl().toStdString(), std::string(c.PlayUrl));
        // An empty address must not enter the list. The first character of c.PlayUrl is the
        // closing zero for "", which gives the expected size 0.
        EXPECT_EQ(info.PlayUrls.size(), *c.PlayUrl ? 1 : 0);
        EXPECT_EQ(info.Code, c.Code);
        EXPECT_EQ(info.Preview, c.Preview);
        EXPECT_EQ(info.LengthMs, c.LengthMs);
    }
}

// Names lose the blanks around them, as " 晴天 " shows, but lyrics are kept as they came unless they
// hold nothing except white space.
TEST(SongDataTest, TheSongsOwnWordsAreTrimmedAndEmptyLyricsAreNone) {
    const TSongInfo info = ReadSongData(
        200, QString::fromUtf8(R"({"data":{"song_name":" 晴天 ","author_name":"周杰伦","album_name":"叶惠美",)"
                               R"("img":"https:\/\/x\/c.jpg","lyrics":"[00:01.00]故事的小黄花\r\n","play_url":""}})"));
    EXPECT_EQ(info.Title, QStringLiteral("晴天"));
    EXPECT_EQ(info.Artist, QStringLiteral("周杰伦"));
    EXPECT_EQ(info.Album, QStringLiteral("叶惠美"));
    EXPECT_EQ(info.CoverUrl, QStringLiteral("https://x/c.jpg"));
    // The closing line break stays: trimming lyrics like the names would change the text that is
    // later saved.
    EXPECT_EQ(info.Lyrics, QStringLiteral("[00:01.00]故事的小黄花\r\n"));
    EXPECT_TRUE(ReadSongData(200, QStringLiteral(R"({"data":{"lyrics":" \r\n "}})")).Lyrics.isEmpty());
}

// A flood is told by the HTTP status, by an error code or by the service's words. Code 20010 and
// status 500 are failures of another kind and must give no signal.
TEST(SongDataTest, FloodSignalsByStatusCodeOrWords) {
    const struct {
        const char* Name;
        int Status;
        const char* Answer;
        // Also the text shown for it: the status, the code behind "错误码", or the service's own
        // words unchanged.
        const char* Signal; // empty: no flood
    } cases[] = {
        {"HTTP 429", 429, "Too Many Requests", "HTTP 429"},
        {"HTTP 403", 403, "Forbidden", "HTTP 403"},
        // The code alone decides: no words beside it.
        {"errcode 1002 alone", 200, R"({"errcode":1002})", "错误码 1002"},
        {"err_code 1002 alone", 200, R"({"err_code":1002})", "错误码 1002"},
        {"error_code 20028 alone", 200, R"({"error_code":20028})", "错误码 20028"},
        {"errcode 1002 as a string", 200, R"({"errcode":"1002"})", "错误码 1002"},
        {"a zero errcode, the code in err_code", 200, R"({"errcode":0,"err_code":20028})", "错误码 20028"},
        {"words only", 200, R"({"status":0,"error":"您操作太频繁了，请稍后再试"})", "您操作太频繁了，请稍后再试"},
        {"English words", 200, R"({"msg":"Request too frequent"})", "Request too frequent"},
        {"another refusal", 200, R"({"status":0,"err_code":20010,"data":[]})", ""},
        {"a good answer", 200, R"({"data":{"play_url":"https://x/a.mp3"}})", ""},
        {"server error", 500, "Internal Server Error", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The answers pass through ReadSongData first, so this also checks that the reader keeps
        // the code and words FloodSignal needs.
        EXPECT_EQ(FloodSignal(ReadSongData(c.Status, QString::fromUtf8(c.Answer))).toStdString(),
                  std::string(c.Signal));
    }
    // No reply at all is a connection failure, not a sign of asking too often.
    EXPECT_TRUE(FloodSignal(NoAnswer(QStringLiteral("Connection refused"))).isEmpty());
}

TEST(SongDataTest, OnlyWebAddressesAreFetched) {
    // The scheme is compared without regard to case, hence the row in capitals.
    for (const char* url : {"http://x/a.mp3", "HTTPS://x/a.mp3"})
        EXPECT_TRUE(IsWebUrl(QString::fromUtf8(url))) << url;
    // Besides other schemes, a bare path and an empty text are refused, since neither names a
    // scheme.
    for (const char* url : {"file:///etc/passwd", "ftp://x/a.mp3", "/tmp/a.mp3", "", "javascript:alert(1)"})
        EXPECT_FALSE(IsWebUrl(QString::fromUtf8(url))) << url;
}

} // namespace
