// TClient::GetOne against the fake music service: what the two receivers see,
// in which order, and how the call ends.
#include "client/uClient.h"
#include "tests/support/FakeService.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

const QString Opened = QStringLiteral("歌单打开失败：页面中没有找到歌曲");

// A share page with song records, as the service writes them.
std::string Page(const std::string& ARecords) {
    return "<html><head><script>var data=[\n" + ARecords + "\n];</script></head><body>歌单</body></html>";
}

const std::string ThreeRecords = R"({"hash":"A1B2","FileName":"歌手一 - 歌一","timelength":200000},
{"hash":"C3D4","FileName":"歌手二 - 歌二","timelength":180000},
{"hash":"E5F6","FileName":"歌手三 - 歌三","timelength":240000})";

class GetOneTest : public ::testing::Test {
protected:
    void SetUp() override {
        Client.SetDspMsg([this](const QString& m) { Events << QStringLiteral("msg:") + m; });
        Client.SetDspInfo([this](const QString& m) { Events << QStringLiteral("info:") + m; });
    }
    TFakeService Svc;
    TClient Client;
    QStringList Events;
};

TEST_F(GetOneTest, HandsOverThePageThenTheCount) {
    const std::string page = Page(ThreeRecords);
    Svc.ServeText("/share", page);
    Client.GetOne(Svc.Url(QStringLiteral("/share")));
    // A page without a title names the playlist "歌单".
    EXPECT_EQ(Events, (QStringList{QStringLiteral("info:") + QString::fromStdString(page),
                                   QStringLiteral("msg:歌单：歌单"), QStringLiteral("msg:总计曲目：3 首")}));
}

// The count is of the records that read, the ones the listing shows; the
// others are counted once, before it.
TEST_F(GetOneTest, CountsTheRecordsThatRead) {
    struct TCase {
        const char* Name;
        std::string Records;
        QStringList Messages; // empty: no record at all
    } cases[] = {
        {"two on one line", R"({"hash":"A","timelength":1}{"hash":"B","n":{"x":"}"},"timelength":2})",
         {QStringLiteral("歌单：歌单"), QStringLiteral("总计曲目：2 首")}},
        {"one spans a line feed", "{\"hash\":\"A\",\n\"timelength\":1}", {}},
        {"one whole, one split", "{\"hash\":\"A\",\"timelength\":1}\n{\"hash\":\"B\",\n\"timelength\":2}",
         {QStringLiteral("歌单：歌单"), QStringLiteral("总计曲目：1 首")}},
        {"two that do not read", R"({"hash":"A","n":1},{"hash":"B","timelength":1},{"hash":"C","timelength":"x"})",
         {QStringLiteral("有 2 条歌曲记录无法读取，已跳过"), QStringLiteral("歌单：歌单"),
          QStringLiteral("总计曲目：1 首")}},
        // The check for songs is the pattern's: a page whose only record does
        // not read is opened, with nothing in it.
        {"none reads", R"({"hash":"A","n":1})",
         {QStringLiteral("有 1 条歌曲记录无法读取，已跳过"), QStringLiteral("歌单：歌单"),
          QStringLiteral("总计曲目：0 首")}},
        {"no record", R"({"name":"A"})", {}},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = "/p" + std::to_string(n++);
        Svc.ServeText(path, Page(c.Records));
        Events.clear();
        if (c.Messages.isEmpty()) {
            EXPECT_THROW(Client.GetOne(Svc.Url(QString::fromStdString(path))), EAbort);
            EXPECT_EQ(Events, QStringList{QStringLiteral("msg:") + Opened});
        } else {
            EXPECT_NO_THROW(Client.GetOne(Svc.Url(QString::fromStdString(path))));
            ASSERT_EQ(Events.size(), 1 + c.Messages.size());
            EXPECT_TRUE(Events[0].startsWith(QStringLiteral("info:<html>")));
            for (int i = 0; i < c.Messages.size(); ++i)
                EXPECT_EQ(Events[1 + i], QStringLiteral("msg:") + c.Messages[i]);
        }
    }
}

// Each way a fetch fails is told with its cause; nothing is handed over.
TEST_F(GetOneTest, FailedFetchesAreReportedWithTheirCause) {
    // The error page itself holds a record, so only the status decides.
    Svc.ServeText("/gone", Page(ThreeRecords), "text/html; charset=utf-8", 404);
    TRefusedPort refused;
    const struct {
        QString Link;
        QString Cause;
    } cases[] = {
        {Svc.Url(QStringLiteral("/gone")), QStringLiteral("服务器返回 404")},
        {refused.Url(), QStringLiteral("无法连接服务器（")},
        {QString(), QStringLiteral("链接为空")},
        {QStringLiteral("  \t "), QStringLiteral("链接为空")},
        {QStringLiteral("not a url"), QStringLiteral("不是有效的链接")},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("不是有效的链接")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link.toStdString());
        Events.clear();
        EXPECT_THROW(Client.GetOne(c.Link), EAbort);
        ASSERT_EQ(Events.size(), 1);
        EXPECT_TRUE(Events[0].startsWith(QStringLiteral("msg:歌单打开失败：") + c.Cause)) << Events[0].toStdString();
        EXPECT_EQ(QStringLiteral("msg:") + Client.ErrMsg, Events[0]);
    }
}

TEST_F(GetOneTest, TheLinkIsFoundInAPastedShareMessage) {
    Svc.ServeText("/share/list", Page(ThreeRecords));
    const QString url = Svc.Url(QStringLiteral("/share/list"));
    const QString texts[] = {
        url,
        QStringLiteral("分享歌单《夜听》：") + url + QStringLiteral("（来自@某音乐）"),
        QStringLiteral("快来听 ") + url + QStringLiteral(" 吧。"),
        QStringLiteral("see ") + url + QStringLiteral(")."),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(FindShareLink(text), url);
        Events.clear();
        EXPECT_NO_THROW(Client.GetOne(text));
        EXPECT_EQ(Events.value(2), QStringLiteral("msg:总计曲目：3 首"));
    }
    EXPECT_EQ(FindShareLink(QStringLiteral("no link here")), QString());
}

TEST_F(GetOneTest, ReceiverErrorEndsWithErrorMessageAndPassesOn) {
    Svc.ServeText("/share", Page(ThreeRecords));
    Client.SetDspInfo([this](const QString&) {
        Events << QStringLiteral("info");
        throw Exception(QStringLiteral("receiver broke"));
    });
    try {
        Client.GetOne(Svc.Url(QStringLiteral("/share")));
        FAIL() << "the receiver's error was swallowed";
    } catch (const EAbort&) {
        FAIL() << "the receiver's error became a silent abort";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("receiver broke"));
    }
    EXPECT_EQ(Events, (QStringList{QStringLiteral("info"), QStringLiteral("msg:错误1")}));
}

TEST_F(GetOneTest, WorksWithoutReceivers) {
    const std::string page = Page(ThreeRecords);
    Svc.ServeText("/share", page);
    Client.SetDspMsg(nullptr);
    Client.GetOne(Svc.Url(QStringLiteral("/share")));
    EXPECT_EQ(Events, QStringList{QStringLiteral("info:") + QString::fromStdString(page)});
    EXPECT_EQ(Client.ErrMsg, QStringLiteral("总计曲目：3 首"));

    Client.SetDspInfo(nullptr);
    Events.clear();
    Svc.ServeText("/empty", "<html></html>");
    EXPECT_THROW(Client.GetOne(Svc.Url(QStringLiteral("/empty"))), EAbort);
    EXPECT_TRUE(Events.isEmpty());
}

// The service's limits are the session's: a page past the memory limit is
// refused with the limit named.
TEST_F(GetOneTest, APageLargerThanTheServicesLimitIsRefused) {
    Svc.ServeText("/big", Page(ThreeRecords + std::string(4096, ' ')));
    Client.Service.Limits.Memory = 1024;
    EXPECT_THROW(Client.GetOne(Svc.Url(QStringLiteral("/big"))), EAbort);
    ASSERT_EQ(Events.size(), 1);
    // (The fake service sends it gzipped: the inflated text passes the limit.)
    EXPECT_TRUE(Events[0].startsWith(QStringLiteral("msg:歌单打开失败："))) << Events[0].toStdString();
    EXPECT_TRUE(Events[0].contains(QStringLiteral("超过 1 KB，已放弃"))) << Events[0].toStdString();
    Client.Service.Limits.Memory = 0; // the default
    Events.clear();
    EXPECT_NO_THROW(Client.GetOne(Svc.Url(QStringLiteral("/big"))));
}

} // namespace
