// Reading song records out of a shared page.
#include "client/SongPage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <array>
#include <vector>

namespace {

QString Rec(const QString& AHash, const QString& AName, const QString& ASinger, const QString& ALength) {
    return QStringLiteral("{\"hash\":\"%1\",\"song_name\":\"%2\",\"author_name\":\"%3\",\"timelength\":%4}")
        .arg(AHash, AName, ASinger, ALength);
}

struct TDurationCase {
    const char* Name;
    const char* Length; // the JSON text of "timelength"
    const char* Expected;
};
void PrintTo(const TDurationCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Length;
}

class DurationTest : public ::testing::TestWithParam<TDurationCase> {};

TEST_P(DurationTest, TimelengthBecomesMinutesAndSeconds) {
    const TDurationCase c = GetParam();
    const QList<TSongRecord> recs = ReadSongPage(Rec("H", "n", "s", QString::fromUtf8(c.Length)));
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].Duration, QString::fromUtf8(c.Expected));
    // The window's text gives the length back, in whole seconds.
    EXPECT_EQ(DurationTextMs(recs[0].Duration), recs[0].DurationMs / 1000 * 1000);
}

TEST(SongPage, TextThatIsNoDurationGivesNoLength) {
    for (const QString& text : {QString(), QStringLiteral("4分"), QStringLiteral("4:05"),
                                QStringLiteral("-1分5秒"), QStringLiteral("4分5秒 ")})
        EXPECT_EQ(DurationTextMs(text), 0) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lengths, DurationTest,
                         ::testing::Values(TDurationCase{"Typical", "245000", "4分5秒"},
                                           TDurationCase{"Zero", "0", "0分0秒"},
                                           TDurationCase{"JustUnderAMinute", "59999", "0分59秒"},
                                           TDurationCase{"AnHour", "3600000", "60分0秒"},
                                           // a number given as a JSON string is read the same
                                           TDurationCase{"AsString", "\"245000\"", "4分5秒"},
                                           // a whole number written with an exponent
                                           TDurationCase{"WithExponent", "2.45e5", "4分5秒"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(SongPage, ReadsEveryRecordInPageOrderWithMembersByName) {
    const QString page =
        QStringLiteral("<html><script>var data=[") + Rec("AAA", "第一首", "歌手甲", "245000") + "," +
        // members in another order, escapes in strings
        QStringLiteral("{\"hash\":\"BBB\",\"timelength\":1000,\"author_name\":\"A\\/B \\u4e59\","
                       "\"song_name\":\"say \\\"hi\\\"\"}") +
        "," + Rec("CCC", "third", "", "0") + "];</script></html>";
    const QList<TSongRecord> recs = ReadSongPage(page);
    ASSERT_EQ(recs.size(), 3);
    EXPECT_EQ(recs[0].Hash, "AAA");
    EXPECT_EQ(recs[0].SongName, QStringLiteral("第一首"));
    EXPECT_EQ(recs[0].Singer, QStringLiteral("歌手甲"));
    EXPECT_EQ(recs[0].Duration, QStringLiteral("4分5秒"));
    EXPECT_EQ(recs[1].Hash, "BBB");
    EXPECT_EQ(recs[1].SongName, QStringLiteral("say \"hi\""));
    EXPECT_EQ(recs[1].Singer, QStringLiteral("A/B 乙"));
    EXPECT_EQ(recs[1].Duration, QStringLiteral("0分1秒"));
    EXPECT_EQ(recs[2].Hash, "CCC");
}

TEST(SongPage, MissingNameAndSingerAreEmptyAndNumbersAreTakenAsText) {
    const QList<TSongRecord> recs =
        ReadSongPage(QStringLiteral("{\"hash\":\"X1\",\"timelength\":5000}{\"hash\":\"X2\",\"song_name\":12,"
                                    "\"author_name\":3.5,\"timelength\":5000}"));
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].SongName, QString());
    EXPECT_EQ(recs[0].Singer, QString());
    EXPECT_EQ(recs[1].SongName, "12");
    EXPECT_EQ(recs[1].Singer, "3.5");
}

TEST(SongPage, SameHashTwiceAndAnyRecordShapedTextGiveRecords) {
    const QString page = Rec("DUP", "a", "x", "1000") + QStringLiteral("<p>not a song list</p>") +
                         Rec("DUP", "b", "y", "2000");
    const QList<TSongRecord> recs = ReadSongPage(page);
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].Hash, recs[1].Hash);
    EXPECT_EQ(recs[1].SongName, "b");
}

TEST(SongPage, RecordOverTwoLinesIsNotFound) {
    const QString page = Rec("R1", "one", "s", "1000") +
                         QStringLiteral("\n{\"hash\":\"R2\",\"song_name\":\"two\",\n"
                                        "\"timelength\":1000}\n") +
                         Rec("R3", "three", "s", "1000");
    const QList<TSongRecord> recs = ReadSongPage(page);
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].Hash, "R1");
    EXPECT_EQ(recs[1].Hash, "R3");
}

TEST(SongPage, PageWithoutRecordsGivesNone) {
    EXPECT_TRUE(ReadSongPage(QString()).isEmpty());
    EXPECT_TRUE(
        ReadSongPage(QStringLiteral("{\"Hash\":\"x\",\"timelength\":1} {\"hash\": \"spaced\"}")).isEmpty());
}

// Where each record of a page ends: the brace that balances its opening one
// outside strings, on its line.
struct TSpanCase {
    const char* Name;
    const char* Page;
    std::vector<const char*> Records; // each record's text; "!" + text: its start, not balanced
};
void PrintTo(const TSpanCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Page;
}

class RecordSpanTest : public ::testing::TestWithParam<TSpanCase> {};

TEST_P(RecordSpanTest, EachRecordEndsAtItsBalancingBrace) {
    const QString page = QString::fromUtf8(GetParam().Page);
    QStringList found;
    for (const TRecordSpan& span : FindSongRecords(page))
        found.append(span.Length > 0 ? page.mid(span.Start, span.Length)
                                     : QStringLiteral("!") + page.mid(span.Start, 12));
    QStringList expected;
    for (const char* record : GetParam().Records)
        expected.append(QString::fromUtf8(record));
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RecordSpanTest,
    ::testing::Values(
        TSpanCase{"Plain", R"(x{"hash":"A","n":1},{"hash":"B"}y)", {R"({"hash":"A","n":1})", R"({"hash":"B"})"}},
        TSpanCase{"BracesInStrings", R"({"hash":"A","n":"}{}{"},{"hash":"B"})",
                  {R"({"hash":"A","n":"}{}{"})", R"({"hash":"B"})"}},
        TSpanCase{"Nested", R"({"hash":"A","x":{"y":{"z":[{}]}},"t":1}})", {R"({"hash":"A","x":{"y":{"z":[{}]}},"t":1})"}},
        // An escaped quote stays in its string; an escaped backslash does not
        // escape the quote after it.
        TSpanCase{"Escapes", R"({"hash":"A","n":"\"}\\"}{"hash":"B","n":"\\\"}"})",
                  {R"({"hash":"A","n":"\"}\\"})", R"({"hash":"B","n":"\\\"}"})"}},
        // A record inside another belongs to it.
        TSpanCase{"RecordInARecord", R"({"hash":"A","more":{"hash":"B"},"t":1} {"hash":"C"})",
                  {R"({"hash":"A","more":{"hash":"B"},"t":1})", R"({"hash":"C"})"}},
        // Not balanced on its line: the next record is looked for after the
        // pattern's match, even where the first one's reading would have it
        // inside a string.
        TSpanCase{"OpenString", R"({"hash":"A","n":"x},{"hash":"B","t":1})", {"!{\"hash\":\"A\",", R"({"hash":"B","t":1})"}},
        TSpanCase{"OneTooFew", R"({"hash":"A","x":{} {"hash":"B"})", {"!{\"hash\":\"A\",", R"({"hash":"B"})"}},
        // A record's brace that balances on a later line does not count; a
        // record without any closing brace on its line is none.
        TSpanCase{"LineFeed", "{\"hash\":\"A\",\"x\":{}\n}{\"hash\":\"B\"\n{\"hash\":\"C\"}",
                  {"!{\"hash\":\"A\",", R"({"hash":"C"})"}},
        // Readings begun at different braces see strings differently, then
        // agree again after an escape: the second record closes where the
        // first one's reading would have seen a string.
        TSpanCase{"ReadingsMeet", R"({"hash":"A","x":{"n":"q},{"hash":"B","n":"\"}"} {"hash":"C"})",
                  {"!{\"hash\":\"A\",", R"({"hash":"B","n":"\"}"})", R"({"hash":"C"})"}},
        TSpanCase{"NoneWithoutItsPattern", R"({"hash": "A"} {"Hash":"B"} {"hash":"C")", {}}),
    [](const ::testing::TestParamInfo<TSpanCase>& AInfo) { return std::string(AInfo.param.Name); });

// Text that is no valid UTF-16 (a lone surrogate) leaves the records where
// they are.
TEST(SongPage, LoneSurrogatesLeaveTheRecordsWhereTheyAre) {
    const QString lone(QChar(0xD800));
    const QString page = lone + Rec("A", QStringLiteral("x") + QChar(0xDC00), "s", "1000") + lone + "," +
                         Rec("B", "b", "s", "2000");
    const QList<TRecordSpan> spans = FindSongRecords(page);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(page.mid(spans[0].Start, spans[0].Length), Rec("A", QStringLiteral("x") + QChar(0xDC00), "s", "1000"));
    EXPECT_EQ(page.mid(spans[1].Start, spans[1].Length), Rec("B", "b", "s", "2000"));
    EXPECT_EQ(ReadSongPage(page).size(), 2);
}

// The fetch tells a page without songs by the pattern; it finds what the
// reader reads from.
TEST(SongPage, ThePatternFindsTheFirstRecord) {
    const QString pages[] = {
        QString(),
        Rec("A", "a", "s", "1000") + "," + Rec("B", "b", "s", "2000"),
        QStringLiteral("x\n{\"hash\":\"B\",\n\"timelength\":1}\n") + Rec("C", "c", "s", "1000"),
        QStringLiteral("{\"Hash\":\"x\",\"timelength\":1} {\"hash\": \"spaced\"}"),
    };
    for (const QString& page : pages) {
        const QList<TRecordSpan> spans = FindSongRecords(page);
        const QRegularExpressionMatch first = QRegularExpression(SongRecordPattern()).match(page);
        EXPECT_EQ(first.hasMatch(), !spans.isEmpty()) << page.toStdString();
        if (!spans.isEmpty()) {
            EXPECT_EQ(first.capturedStart(0), spans[0].Start);
            EXPECT_EQ(first.captured(1), ReadSongPage(page).value(0).Hash);
        }
    }
}

// Listing texts as the service might write them: every record that reads is
// listed with its values, in page order; the others are skipped and counted.
struct TListingCase {
    const char* Name;
    const char* Page;
    std::vector<std::array<const char*, 3>> Songs; // hash, name, singer
    int Skipped;
};
void PrintTo(const TListingCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Page;
}

class ListingTextTest : public ::testing::TestWithParam<TListingCase> {};

TEST_P(ListingTextTest, ReadableRecordsAreListedAndTheOthersCounted) {
    const TListingCase& c = GetParam();
    int skipped = -1;
    const QList<TSongRecord> recs = ReadSongPage(QString::fromUtf8(c.Page), &skipped);
    QStringList got;
    for (const TSongRecord& rec : recs)
        got.append(rec.Hash + QLatin1Char('|') + rec.SongName + QLatin1Char('|') + rec.Singer);
    QStringList expected;
    for (const auto& song : c.Songs)
        expected.append(QString::fromUtf8(song[0]) + QLatin1Char('|') + QString::fromUtf8(song[1]) +
                        QLatin1Char('|') + QString::fromUtf8(song[2]));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(skipped, c.Skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListingTextTest,
    ::testing::Values(
        TListingCase{"BracesInAName",
                     R"([{"hash":"A","song_name":"Song {Remix}","author_name":"x}","timelength":1000},)"
                     R"({"hash":"B","song_name":"b","author_name":"y","timelength":1000}])",
                     {{"A", "Song {Remix}", "x}"}, {"B", "b", "y"}},
                     0},
        TListingCase{"EscapedQuotes",
                     R"({"hash":"A","song_name":"say \"}\" \\","author_name":"\"x\"","timelength":1000})",
                     {{"A", "say \"}\" \\", "\"x\""}},
                     0},
        TListingCase{"SlashAndUnicodeEscapes",
                     R"({"hash":"A","song_name":"\u6674\u5929 \ud83c\udfb5","author_name":"AC\/DC","timelength":1})",
                     {{"A", "晴天 🎵", "AC/DC"}},
                     0},
        TListingCase{"NestedMembers",
                     R"({"hash":"A","trans_param":{"pay":{"n":1}},"tags":["{","}"],"song_name":"a","timelength":1000})",
                     {{"A", "a", ""}},
                     0},
        TListingCase{"OneBrokenAmongGood",
                     R"({"hash":"G1","song_name":"one","timelength":1000},)"
                     R"({"hash":"BAD","song_name":"two","timelength":"abc"},)"
                     R"({"hash":"G3","song_name":"three","timelength":3000})",
                     {{"G1", "one", ""}, {"G3", "three", ""}},
                     1},
        TListingCase{"EveryWayNotToRead",
                     R"({"hash":"M","song_name":"no length"} {"hash":"F","timelength":1.5})"
                     R"( {"hash":"W","timelength":3000000000} {"hash":"J","song_name":'single',"timelength":1})"
                     R"( {"hash":"U","song_name":"open,"timelength":1} {"hash":"OK","timelength":1})",
                     {{"OK", "", ""}},
                     5},
        TListingCase{"NoneReads", R"({"hash":"X"})", {}, 1}),
    [](const ::testing::TestParamInfo<TListingCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
