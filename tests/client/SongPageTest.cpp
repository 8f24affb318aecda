// Reading song records out of a shared page.
#include "client/SongPage.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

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

// The fetch finds and counts records with the same definition the listing
// reads them with: one count per record read, the hash in group 1.
TEST(SongPage, CountAndPatternAgreeWithTheReader) {
    const QString pages[] = {
        QString(),
        Rec("A", "a", "s", "1000") + "," + Rec("B", "b", "s", "2000"),
        Rec("A", "a", "s", "1000") + QStringLiteral("\n{\"hash\":\"B\",\n\"timelength\":1}\n") +
            Rec("C", "c", "s", "1000"),
        QStringLiteral("{\"Hash\":\"x\",\"timelength\":1} {\"hash\": \"spaced\"}"),
    };
    for (const QString& page : pages) {
        const QList<TSongRecord> recs = ReadSongPage(page);
        EXPECT_EQ(CountSongRecords(page), recs.size()) << page.toStdString();
        const QRegularExpressionMatch first = QRegularExpression(SongRecordPattern()).match(page);
        EXPECT_EQ(first.hasMatch(), !recs.isEmpty()) << page.toStdString();
        if (!recs.isEmpty()) {
            EXPECT_EQ(first.captured(1), recs[0].Hash);
        }
    }
}

struct TBadCase {
    const char* Name;
    const char* Record;
};
void PrintTo(const TBadCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Record;
}

class BadRecordTest : public ::testing::TestWithParam<TBadCase> {};

// A bad record ends the reading there: the records before it have been
// handed over, the one after it is never reached.
TEST_P(BadRecordTest, EndsTheReadingAfterTheEarlierRecords) {
    const QString page = Rec("OK1", "a", "s", "1000") + Rec("OK2", "b", "s", "2000") +
                         QString::fromUtf8(GetParam().Record) + Rec("AFTER", "c", "s", "3000");
    QStringList delivered;
    EXPECT_THROW(ReadSongPage(page, [&](const TSongRecord& ARec) { delivered.append(ARec.Hash); }),
                 Exception);
    EXPECT_EQ(delivered, QStringList({"OK1", "OK2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordTest,
    ::testing::Values(TBadCase{"TextLength", R"({"hash":"B","song_name":"x","timelength":"abc"})"},
                      TBadCase{"MissingLength", R"({"hash":"B","song_name":"x"})"},
                      TBadCase{"FractionLength", R"({"hash":"B","timelength":1.5})"},
                      TBadCase{"BeyondInt32", R"({"hash":"B","timelength":3000000000})"},
                      // cut at the brace inside the string: no valid JSON
                      TBadCase{"BraceInString", R"({"hash":"B","song_name":"a}b","timelength":1000})"},
                      // a nested object closes the match early
                      TBadCase{"NestedObject", R"({"hash":"B","extra":{"k":1},"timelength":1000})"}),
    [](const ::testing::TestParamInfo<TBadCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
