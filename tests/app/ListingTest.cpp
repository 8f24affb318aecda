// "获取歌单": the page fetched in a job, its songs listed, the client's
// messages logged and shown.
#include "tests/app/AppFixture.h"
#include "tests/support/TestGate.h"
#include "tests/support/FakeService.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <condition_variable>
#include <mutex>

namespace {

// Fetches song pages from a fake HTTP service through the real window and checks what reaches the
// list rows, the memo and the log. Rec and Page build the page text, the service hands it out
// under a path, and Fetch types the link and clicks. The answer comes in later from a job, so a
// test waits for a number of memo lines before it reads rows. Pages have to be served before
// Fetch, and Open has to come before FForm is used. The last test needs no page: it sends messages
// from a job thread straight to the window's handlers.
std::string Rec(const std::string& AHash, const std::string& AName, const std::string& ASinger,
                const std::string& ALength) {
    // Nothing is escaped, so a quote or backslash in a value would break the JSON. ALength goes in
    // without quotes: 245000 becomes a number, while a text that brings its own quotes becomes a
    // JSON string.
    return "{\"hash\":\"" + AHash + "\",\"song_name\":\"" + AName + "\",\"author_name\":\"" + ASinger +
           "\",\"timelength\":" + ALength + "}";
}

std::string Page(const std::vector<std::string>& ARecords) {
    std::string page = "<html><body><script>var dataFromSmarty = [";
    // The comma goes before every record but the first, and no line break is added, so the whole
    // array stays on one line.
    for (size_t i = 0; i < ARecords.size(); ++i)
        page += (i ? "," : "") + ARecords[i];
    return page + "];</script></body></html>";
}


class ListingTest : public TAppTest {
protected:
    // Returns once the click is handled, not when the page has arrived.
    void Fetch(const QString& APath) {
        // A path of the fake service, or any other text as typed.
        FForm->Edit_URL->setText(APath.startsWith(QLatin1Char('/')) ? FSvc.Url(APath) : APath);
        FForm->Button_Test->click();
    }
    // Counts all lines in the memo, not those of one fetch: after a first fetch that left two
    // lines, a second one is awaited with 4. More lines also pass, so tests that need the exact
    // number check it again.
    bool WaitMemoLineCount(int ACount) {
        return WaitFor([&] { return FForm->MemoLines().size() >= ACount; });
    }

    // The test framework builds a new fixture for each test, so a path served in one test is not
    // there in the next.
    TFakeService FSvc;
};

const QRegularExpression KMemoLine(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d==>(.*)$"));

// A line of another form comes back marked instead of empty, so a failed comparison prints the
// line itself.
QString MemoMessage(const QString& ALine) {
    const QRegularExpressionMatch m = KMemoLine.match(ALine);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<not a memo line: %1>").arg(ALine);
}

TEST_F(ListingTest, ThreeRecordsGiveThreeWaitingRowsThenTheCount) {
    // Lengths are milliseconds: 245000 is 245 seconds, shown as 4分5秒, and 61000 is shown as 1分1秒.
    // The third record has neither name nor singer and still gets a row, with both cells empty.
    FSvc.ServeText("/share/a", Page({Rec("H0", "晴天", "周杰伦", "245000"), Rec("H1", "Song B", "", "0"),
                                     "{\"hash\":\"H2\",\"timelength\":61000}"}));
    Open();
    Fetch("/share/a");
    ASSERT_TRUE(WaitMemoLineCount(2));
    ASSERT_EQ(FForm->RowCount(), 3);
    EXPECT_EQ(FForm->RowTexts(0), QStringList({"0", "晴天", "周杰伦", "4分5秒", "H0", "等待下载"}));
    EXPECT_EQ(FForm->RowTexts(1), QStringList({"1", "Song B", "", "0分0秒", "H1", "等待下载"}));
    EXPECT_EQ(FForm->RowTexts(2), QStringList({"2", "", "", "1分1秒", "H2", "等待下载"}));
    ASSERT_EQ(FForm->MemoLines().size(), 2);
    // A page without a title: the playlist is named "歌单".
    EXPECT_EQ(MemoMessage(FForm->MemoLines()[0]), QStringLiteral("歌单：歌单"));
    EXPECT_TRUE(KMemoLine.match(MemoLastLine()).hasMatch()) << MemoLastLine().toStdString();
    EXPECT_EQ(MemoMessage(MemoLastLine()), QStringLiteral("总计曲目：3 首"));

    // The same message in the log, at the error level.
    const QStringList log = LogLines();
    // Stops the test on a short log, where log[0] and last() would have nothing to read.
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d\\]$")).match(log[0]).hasMatch());
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("[ERROR]:总计曲目：3 首"))) << log.last().toStdString();
    EXPECT_EQ(FSvc.RequestsTo("/share/a").size(), 1u);
}

// Braces and quotes in names, escapes, and one record that does not read
// among good ones: every good one is listed, the bad one is counted once.
TEST_F(ListingTest, RecordsAreReadAsJsonAndABrokenOneIsSkipped) {
    FSvc.ServeText("/share/mixed",
                   Page({Rec("G0", "Song {Remix}", "A}B", "245000"),
                         R"({"hash":"G1","song_name":"say \"hi\" {","author_name":"AC\/DC \u5468","timelength":1000})",
                         Rec("BAD", "c", "s", "\"abc\""),
                         R"({"hash":"G3","song_name":"d","extra":{"k":[{}]},"timelength":3000})"}));
    Open();
    Fetch("/share/mixed");
    ASSERT_TRUE(WaitMemoLineCount(3));
    ASSERT_EQ(FForm->RowCount(), 3);
    EXPECT_EQ(FForm->RowTexts(0), QStringList({"0", "Song {Remix}", "A}B", "4分5秒", "G0", "等待下载"}));
    EXPECT_EQ(FForm->RowTexts(1), QStringList({"1", "say \"hi\" {", "AC/DC 周", "0分1秒", "G1", "等待下载"}));
    // G3 was fourth on the page but has number 2: the skipped record leaves no gap.
    EXPECT_EQ(FForm->RowTexts(2), QStringList({"2", "d", "", "0分3秒", "G3", "等待下载"}));
    ASSERT_EQ(FForm->MemoLines().size(), 3);
    EXPECT_EQ(MemoMessage(FForm->MemoLines()[0]), QStringLiteral("有 1 条歌曲记录无法读取，已跳过"));
    EXPECT_EQ(MemoMessage(FForm->MemoLines()[2]), QStringLiteral("总计曲目：3 首"));
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral("[ERROR]:总计曲目：3 首")));
}

TEST_F(ListingTest, ARecordOverTwoLinesGetsNoRow) {
    // The records stand on lines of their own instead of in Page's array. L1 is broken after its
    // name, so neither of its lines is a whole record.
    FSvc.ServeText("/share/lines", Rec("L0", "a", "s", "1000") + "\n{\"hash\":\"L1\",\"song_name\":\"b\",\n" +
                                       "\"timelength\":1000}\n" + Rec("L2", "c", "s", "1000"));
    Open();
    Fetch("/share/lines");
    ASSERT_TRUE(WaitMemoLineCount(2));
    EXPECT_EQ(MemoMessage(MemoLastLine()), QStringLiteral("总计曲目：2 首"));
    ASSERT_EQ(FForm->RowCount(), 2);
    EXPECT_EQ(FForm->RowTexts(0).value(4), "L0");
    EXPECT_EQ(FForm->RowTexts(1), QStringList({"1", "c", "s", "0分1秒", "L2", "等待下载"}));
}

struct TFailCase {
    const char* Name;
    int Status;        // 0: no page is served
    const char* Link;  // "" : the page's link
    // Only the start of the text after "歌单打开失败：". The refused port's cause ends at the opening
    // bracket, so what follows it is not compared.
    const char* Cause;
};
// GoogleTest finds this by argument type, so it stays in the namespace of TFailCase. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const TFailCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class ListingFailTest : public ListingTest, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(ListingFailTest, AFailedFetchShowsItsCauseAndNoRow) {
    const TFailCase& c = GetParam();
    // A status other than 200 comes with a page that has a good song, so the 404 case can fail
    // only through its status.
    if (c.Status)
        FSvc.ServeText("/share/x", c.Status == 200 ? R"({"name":"no song"})" : Page({Rec("H0", "a", "s", "1000")}),
                       "text/html", c.Status);
    TRefusedPort refused;
    Open();
    const QString link = QString::fromUtf8(c.Link);
    // "refused" is a marker replaced by the refused port's address. The single blank of EmptyLink
    // is not empty here, so it is typed as it is.
    Fetch(link == QStringLiteral("refused") ? refused.Url() : link.isEmpty() ? QStringLiteral("/share/x") : link);
    ASSERT_TRUE(WaitMemoLineCount(1));
    EXPECT_TRUE(MemoMessage(MemoLastLine()).startsWith(QStringLiteral("歌单打开失败：") + QString::fromUtf8(c.Cause)))
        << MemoLastLine().toStdString();
    EXPECT_EQ(FForm->RowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, ListingFailTest,
                         ::testing::Values(TFailCase{"NotFound", 404, "", "服务器返回 404"},
                                           TFailCase{"NoSongs", 200, "", "页面中没有找到歌曲"},
                                           TFailCase{"EmptyLink", 0, " ", "链接为空"},
                                           TFailCase{"NotALink", 0, "歌单", "不是有效的链接"},
                                           TFailCase{"RefusedPort", 0, "refused", "无法连接服务器（"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(ListingTest, ASecondClickEmptiesTheListAndNumbersFromZero) {
    FSvc.ServeText("/share/a", Page({Rec("A0", "a", "s", "1000"), Rec("A1", "a", "s", "1000"),
                                     Rec("A2", "a", "s", "1000")}));
    FSvc.ServeText("/share/b", Page({Rec("B0", "b", "s", "1000"), Rec("B1", "b", "s", "1000")}));
    Open();
    Fetch("/share/a");
    ASSERT_TRUE(WaitMemoLineCount(2));
    ASSERT_EQ(FForm->RowCount(), 3);
    Fetch("/share/b");
    // Emptied at once, before the new page arrives.
    EXPECT_EQ(FForm->RowCount(), 0);
    // The second click empties the rows but not the memo: two lines from each fetch make four.
    ASSERT_TRUE(WaitMemoLineCount(4));
    ASSERT_EQ(FForm->RowCount(), 2);
    // Picks the number (column 0) and the hash (column 4) of a row.
    EXPECT_EQ(FForm->RowTexts(0).mid(0, 1) + FForm->RowTexts(0).mid(4, 1), QStringList({"0", "B0"}));
    EXPECT_EQ(FForm->RowTexts(1).mid(0, 1) + FForm->RowTexts(1).mid(4, 1), QStringList({"1", "B1"}));
}

TEST_F(ListingTest, TwoQuickClicksListBothLaterPagesWithoutGaps) {
    // Both fetches run side by side; each page is appended whole, numbered on
    // from the rows already there.
    TGate gateA;
    TGate gateB;
    FSvc.Server().Get("/share/a", [&](const httplib::Request&, httplib::Response& res) {
        gateA.Wait();
        res.set_content(Page({Rec("A0", "a", "s", "1000"), Rec("A1", "a", "s", "1000")}), "text/html");
    });
    FSvc.Server().Get("/share/b", [&](const httplib::Request&, httplib::Response& res) {
        gateB.Wait();
        res.set_content(
            Page({Rec("B0", "b", "s", "1000"), Rec("B1", "b", "s", "1000"), Rec("B2", "b", "s", "1000")}),
            "text/html");
    });
    Open();
    Fetch("/share/a");
    Fetch("/share/b");
    // Both gates are still shut, so this passes only if the second request arrives while the first
    // is unanswered. Fetches run one after the other would time out here.
    ASSERT_TRUE(WaitFor(
        [&] { return FSvc.RequestsTo("/share/a").size() == 1 && FSvc.RequestsTo("/share/b").size() == 1; }));
    gateB.Open();
    // B's lines have to be in before gate A opens. That fixes the order: B takes rows 0 to 2 and A
    // goes on with 3 and 4.
    ASSERT_TRUE(WaitMemoLineCount(2));
    gateA.Open();
    ASSERT_TRUE(WaitMemoLineCount(4));
    ASSERT_EQ(FForm->RowCount(), 5);
    const char* hashes[] = {"B0", "B1", "B2", "A0", "A1"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(FForm->RowTexts(i).value(0), QString::number(i));
        EXPECT_EQ(FForm->RowTexts(i).value(4), QString::fromUtf8(hashes[i]));
    }
    EXPECT_EQ(MemoMessage(FForm->MemoLines()[1]), QStringLiteral("总计曲目：3 首"));
    EXPECT_EQ(MemoMessage(FForm->MemoLines()[3]), QStringLiteral("总计曲目：2 首"));
}

using MessageTest = TAppTest;

TEST_F(MessageTest, MessagesWithFourHyphensAreLoggedButNeverShown) {
    TForm_Main& form = Open();
    auto handlers = form.Handlers();
    // ShowMsg waits for the UI thread, so it is called from another thread.
    RunOnJobThread([&] {
        handlers->ShowMsg(QStringLiteral("free text"));
        handlers->ShowMsg(QStringLiteral("abc----def"));
        handlers->ShowMsg(QStringLiteral("----"));
    });
    ASSERT_EQ(form.MemoLines().size(), 1);
    EXPECT_EQ(MemoMessage(form.MemoLines()[0]), QStringLiteral("free text"));
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 3);
    // Counted from the end, because the log may hold earlier lines. The three messages have to
    // stand there in the order they were sent.
    EXPECT_TRUE(log[log.size() - 3].endsWith(QStringLiteral("[ERROR]:free text")));
    EXPECT_TRUE(log[log.size() - 2].endsWith(QStringLiteral("[ERROR]:abc----def")));
    EXPECT_TRUE(log[log.size() - 1].endsWith(QStringLiteral("[ERROR]:----")));
}

} // namespace
