// A whole playlist: the page's songs first, then the rest from the list
// request, page by page, against the fake service; and what the list
// request's answers and addresses are read as.
#include "client/SongList.h"
#include "client/SongPage.h"
#include "client/uClient.h"
#include "platform/CancelToken.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/TimeScale.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace {

// Builds ACount songs whose fields all follow from the index i, so a test can tell from a row
// alone which song it is. Song 150, for example, is named 歌150, has the singer 歌手3 (150 % 7) and
// lasts 250 seconds (100 + 150).
std::vector<TFakeSong> Playlist(int ACount) {
    std::vector<TFakeSong> songs;
    for (int i = 0; i < ACount; ++i) {
        char hash[33];
        // The hash is i + 1 as 32 upper-case hex digits, so it is unique within the list and never
        // all zeros. The 33rd char holds the terminating NUL.
        std::snprintf(hash, sizeof hash, "%032X", i + 1);
        songs.push_back({hash, "歌" + std::to_string(i), "歌手" + std::to_string(i % 7), 100 + i});
    }
    return songs;
}

// Runs a real TClient against the fake service and gathers what the client reports. Messages holds
// the texts and Rows the songs in order of arrival. A test that fetches more than once has to
// clear both between rounds.
class WholeListTest : public ::testing::Test {
protected:
    // Points the client at the fake service and takes its output. Songs arrive in two ways, as
    // page text that ReadSongPage has to parse and as finished records. Both append to Rows, so
    // its order is the order across the two.
    void SetUp() override {
        Client.Service = FakeServiceConfig(Svc.BaseUrl());
        Client.SetDspMsg([this](const QString& m) { Messages << m; });
        Client.SetDspInfo([this](const QString& m) {
            ++Infos;
            Rows += ReadSongPage(m);
        });
        Client.DspSongs = [this](const QList<TSongRecord>& ASongs) {
            ++SongHandOvers;
            Rows += ASongs;
        };
    }

    // A share link (of its own: routes cannot be replaced) that redirects to
    // a page embedding the first AOnPage songs of the list, at an address
    // with AQuery.
    QString ShareLink(int AOnPage, const std::string& AQuery) {
        // The clamp lets AOnPage exceed the list: the page then embeds the whole list. With 0 it
        // embeds no songs.
        const std::vector<TFakeSong> page(List.begin(), List.begin() + std::min<size_t>(size_t(AOnPage), List.size()));
        // The counter gives each call paths of its own, such as /s/1 and /share/page1, then /s/2
        // and /share/page2, so several links can be made within one test.
        const std::string n = std::to_string(++Links);
        Svc.ServeText("/share/page" + n,
                      "<html><head><title>页面上的名字</title></head>" + TFakeSongs::SharePage(page) + "</html>");
        // AQuery stands only in the redirect's target. The client has to follow the link and read
        // the address it ends at to find the playlist's id.
        Svc.ServeRedirect("/s/" + n, Svc.Url(QString::fromStdString("/share/page" + n + "?" + AQuery)).toStdString());
        return Svc.Url(QString::fromStdString("/s/" + n));
    }

    // Reduces the rows to their hashes. They are unique in Playlist, so comparing them shows a
    // missing, doubled or misplaced song at once.
    QStringList Hashes() const {
        QStringList out;
        for (const TSongRecord& r : Rows)
            out << r.Hash;
        return out;
    }
    // The expected hashes for the half-open range from AFrom up to but not including ATo. ATo must
    // not exceed the size of List, as the index is unchecked.
    QStringList ListHashes(int AFrom, int ATo) const {
        QStringList out;
        for (int i = AFrom; i < ATo; ++i)
            out << QString::fromStdString(List[size_t(i)].Hash);
        return out;
    }

    TFakeService Svc;
    // Built from Svc, so it has to stay declared after it.
    TFakeSongs Songs{Svc};
    TClient Client;
    // 250 songs make three list pages at 100 a page (100 + 100 + 50), but a single short page at
    // 300.
    std::vector<TFakeSong> List = Playlist(250);
    QStringList Messages;
    QList<TSongRecord> Rows;
    int Infos = 0;
    int SongHandOvers = 0;
    int Links = 0;
};

// The values test how parameters are passed on. The %2B in sign would change its meaning if it
// were decoded and sent as a bare plus, and "other" is a parameter the list request must leave
// out.
const std::string KQuery = "global_collection_id=collection_3_1_2_0&uid=9&sign=s%2Bg&chain=c&from=x&other=no";

// One table drives the paging through its ways to end: the count reached, a page that is not full,
// a repeated or empty page, a changed version or count, and a failed or refused request. Songs
// read before a stop are kept, and a message gives the reason.
TEST_F(WholeListTest, ReadsTheListBeyondThePageUntilItsCountOrWhatStopsIt) {
    using TAnswer = TFakeSongs::TListAnswer;
    const struct {
        const char* Name;
        int OnPage;       // songs the page embeds
        int Page;         // the page that answers Answer (0: none, -1: every page)
        TAnswer Answer;
        // The list pages requested, in order. A page that stops the reading is included, since it
        // had to be asked for to be found wanting.
        std::vector<int> Asked;
        int Rows;         // the list's first rows, in order
        QStringList Said; // between the name and the total
    } cases[] = {
        {"three pages reach the count", 100, 0, TAnswer::Songs, {1, 2, 3}, 250, {}},
        {"the page lists none", 0, 0, TAnswer::Songs, {1, 2, 3}, 250, {}},
        // Without a count the list goes on while pages are full.
        {"no count: pages until one is not full", 37, -1, TAnswer::NoCount, {1, 2, 3}, 250, {}},
        // ... and a page of 100 says nothing more once the list is read.
        {"no count, the page lists 100", 100, -1, TAnswer::NoCount, {1, 2, 3}, 250, {}},
        {"a page repeats the one before", 100, 3, TAnswer::Repeat, {1, 2, 3}, 200,
         {QStringLiteral("歌单共 250 首，只读到 200 首：第 3 页与上一页相同")}},
        {"the version changes", 100, 2, TAnswer::NewVersion, {1, 2}, 100,
         {QStringLiteral("歌单共 250 首，只读到 100 首：歌单在读取途中变了（版本 7 变为 8）")}},
        {"the count changes", 100, 3, TAnswer::NewCount, {1, 2, 3}, 200,
         {QStringLiteral("歌单共 250 首，只读到 200 首：歌单在读取途中变了（共 250 首变为 251 首）")}},
        {"an empty page before the end", 100, 2, TAnswer::Empty, {1, 2}, 100,
         {QStringLiteral("歌单共 250 首，只读到 100 首：第 2 页没有歌曲")}},
        {"page 2 fails", 100, 2, TAnswer::Status500, {1, 2}, 100,
         {QStringLiteral("歌单共 250 首，只读到 100 首：服务器返回 500")}},
        {"page 1 fails, the page lists 100", 100, 1, TAnswer::Status500, {1}, 100,
         {QStringLiteral("歌单列表读取失败：服务器返回 500"), QStringLiteral("页面只列出前 100 首，歌单可能更长")}},
        {"page 1 refused, the page lists 37", 37, 1, TAnswer::Refused, {1}, 37,
         {QStringLiteral("歌单列表读取失败：歌单列表请求被拒绝（errcode 20010）")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Svc.ClearRequests();
        Songs.ServeList(List, "夜听");
        // Sets all three pages in each round, so a special answer from the case before cannot
        // linger. With Page 0 no p matches and every page answers normally.
        for (int p = 1; p <= 3; ++p)
            Songs.SetListAnswer(p, p == c.Page || c.Page < 0 ? c.Answer : TAnswer::Songs);
        // The record of pages asked may still hold earlier rounds, so its length is noted here and
        // only what follows is compared below.
        const size_t before = Songs.ListPagesAsked().size();
        Messages.clear();
        Rows.clear();
        Infos = 0;
        ASSERT_NO_THROW(Client.GetOne(ShareLink(c.OnPage, KQuery)));

        const std::vector<int> all = Songs.ListPagesAsked();
        EXPECT_EQ(std::vector<int>(all.begin() + long(before), all.end()), c.Asked);
        // This also shows that songs are not doubled: list page 1 starts with the songs the page
        // has already given. With 37 on the page, it may add only the other 63.
        EXPECT_EQ(Hashes(), ListHashes(0, c.Rows));
        // Rows split "歌手 - 歌名" and carry the listed length.
        if (c.Rows > 150) {
            // Index 150 lies beyond the 100 songs a page embeds at most here, so this row came
            // from list page 2. Its length is (100 + 150) * 1000 ms.
            EXPECT_EQ(Rows[150].SongName, QStringLiteral("歌150"));
            EXPECT_EQ(Rows[150].Singer, QStringLiteral("歌手3"));
            EXPECT_EQ(Rows[150].DurationMs, 250000);
        }
        // The list's name where it was read, else the page's title.
        const QString name = c.Page == 1 ? QStringLiteral("页面上的名字") : QStringLiteral("夜听");
        // The name is expected from the page only where list page 1 failed, because the first list
        // answer already gives the list's name. A stop at page 2 or 3 therefore keeps it.
        QStringList expected{QStringLiteral("歌单：") + name};
        expected += c.Said;
        // The total is the number of songs actually read, not the count the list claims: 200 when
        // page 3 of the 250 songs is turned down.
        expected << QStringLiteral("总计曲目：%1 首").arg(c.Rows);
        EXPECT_EQ(Messages, expected);
        EXPECT_EQ(Client.PlaylistName, name);
    }
    // The list request takes the address's own parameters that it knows,
    // encoded as they came, then the page.
    const std::vector<TRecordedRequest> asked = Svc.RequestsTo("/zlist/list");
    ASSERT_FALSE(asked.empty());
    // The requests are cleared at the start of each round, so the first one left is page 1 of the
    // last case. The request has pagesize 100 although the address also carries a chain: the
    // collection id decides.
    EXPECT_EQ(asked.front().Target, "/zlist/list?global_collection_id=collection_3_1_2_0&uid=9&sign=s%2Bg&chain=c"
                                    "&from=x&page=1&pagesize=100");
}

// A listid and uid alone do not name a list that can be asked for, so the page's songs are the
// result. The warning that the list may be longer comes at exactly 10 or 100 songs here, and 11
// gives none.
TEST_F(WholeListTest, WithoutThePlaylistsIdThePageIsAllThereIs) {
    const struct {
        int OnPage;
        QStringList Said;
    } cases[] = {
        {10, {QStringLiteral("页面只列出前 10 首，歌单可能更长")}},
        {100, {QStringLiteral("页面只列出前 100 首，歌单可能更长")}},
        {11, {}},
    };
    Songs.ServeList(List, "夜听");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.OnPage);
        Messages.clear();
        Rows.clear();
        ASSERT_NO_THROW(Client.GetOne(ShareLink(c.OnPage, "listid=5&uid=9")));
        EXPECT_EQ(Rows.size(), c.OnPage);
        QStringList expected{QStringLiteral("歌单：页面上的名字")};
        expected += c.Said;
        expected << QStringLiteral("总计曲目：%1 首").arg(c.OnPage);
        EXPECT_EQ(Messages, expected);
    }
    // Checked after all rounds. The list is being served, so a request made by mistake would show
    // up here.
    EXPECT_TRUE(Songs.ListPagesAsked().empty());
}

// Every form of share link lists its whole playlist: the list request names
// the collection or the chain the link gave, whatever the page embeds.
TEST_F(WholeListTest, EveryFormListsTheWholePlaylist) {
    const std::string id = "collection_3_1087354619_12_0";
    const std::string chain = "7PUvhf0FZV2";
    const std::vector<TFakeSong> first(List.begin(), List.begin() + 100);
    const std::string page = "<html><head><title>页面上的名字</title></head>" + TFakeSongs::SharePage(first) + "</html>";
    const auto url = [this](const std::string& APath) { return Svc.Url(QString::fromStdString(APath)); };
    Svc.ServeText("/share/zlist.html", page);
    Svc.ServeText("/share/collection", page);
    Svc.ServeText("/act/index.html", "<html><body>精简版</body></html>"); // embeds no song
    Svc.ServeRedirect("/songlist/gcid_3zsdrxw1z1z042/",
                      url("/share/collection?global_collection_id=" + id + "&uid=9").toStdString());
    // The bare code and the short link both arrive through this redirect. The code alone names no
    // host, so the client has to take that from its service settings.
    Svc.ServeRedirect("/" + chain, url("/share/zlist.html?listid=2&uid=9&chain=" + chain).toStdString());
    const struct {
        const char* Name;
        QString Text;
        std::string Key; // what the list request must name
        std::string Asked;
        // Follows from the page size: the 250 songs need three requests by collection at 100 a
        // page, but one by chain at 300.
        std::vector<int> Pages;
    } cases[] = {
        {"songlist page", url("/songlist/gcid_3zsdrxw1z1z042/"), id,
         "global_collection_id=" + id + "&uid=9&page=1&pagesize=100", {1, 2, 3}},
        {"short link", url("/" + chain), chain, "listid=2&uid=9&chain=" + chain + "&json=true&page=1&pagesize=300", {1}},
        {"bare code", QString::fromStdString(chain), chain,
         "listid=2&uid=9&chain=" + chain + "&json=true&page=1&pagesize=300", {1}},
        {"chain page in a share message",
         QStringLiteral("分享歌单《夜听》：") + url("/share/zlist.html?chain=" + chain) + QStringLiteral("（来自@酷狗音乐）"), chain,
         "chain=" + chain + "&json=true&page=1&pagesize=300", {1}},
        {"lite edition", url("/act/index.html?global_specialid=" + id + "&uid=9"), id,
         "uid=9&global_collection_id=" + id + "&page=1&pagesize=100", {1, 2, 3}},
        {"specialId alone", QString::fromStdString("specialId:\"" + id + "\""), id,
         "global_collection_id=" + id + "&page=1&pagesize=100", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The list is served under this case's key, so a request has to name the right collection
        // or chain to get the songs.
        Songs.ServeList(List, "夜听", c.Key);
        Svc.ClearRequests();
        const size_t before = Songs.ListPagesAsked().size();
        Messages.clear();
        Rows.clear();
        ASSERT_NO_THROW(Client.GetOne(c.Text));
        EXPECT_EQ(Hashes(), ListHashes(0, 250));
        // Comparing the whole list of messages also rules out any warning: just the name and the
        // total may appear, even for the page that embeds no song.
        EXPECT_EQ(Messages, (QStringList{QStringLiteral("歌单：夜听"), QStringLiteral("总计曲目：250 首")}));
        const std::vector<int> all = Songs.ListPagesAsked();
        EXPECT_EQ(std::vector<int>(all.begin() + long(before), all.end()), c.Pages);
        const std::vector<TRecordedRequest> asked = Svc.RequestsTo("/zlist/list");
        ASSERT_FALSE(asked.empty());
        // The parameter order shows where the id came from. An id in the address keeps its place
        // ahead of uid, while the lite edition's global_specialid is dropped and its value added
        // as global_collection_id after uid.
        EXPECT_EQ(asked.front().Target, "/zlist/list?" + c.Asked);
    }
}

// A special id's whole list comes from the special-song list, 300 a page,
// until its total or a short page (songs the service no longer lists drop
// out); the page's own songs first.
TEST_F(WholeListTest, ASpecialIdListsItsWholeListFromTheSpecialSongList) {
    const std::vector<TFakeSong> all = Playlist(832);
    const std::vector<TFakeSong> first(all.begin(), all.begin() + 100);
    // Served once, outside the loop, since a route cannot be replaced. The cases differ only in
    // what the list request answers.
    Svc.ServeText("/yy/special/single/3156721.html",
                  "<html><head><title>夜听</title></head>" + TFakeSongs::SharePage(first) + "</html>");
    const QString link = QStringLiteral("分享歌单：") + Svc.Url(QStringLiteral("/yy/special/single/3156721.html"));
    const struct {
        const char* Name;
        // The id the fake service serves the list under. The link always names 3156721, so a case
        // with 42 makes the service refuse the request.
        std::string Id;
        int Dropped;
        std::vector<int> Pages;
        int Rows;
        QStringList Said;
    } cases[] = {
        {"832 songs as 300 + 300 + 232", "3156721", 0, {1, 2, 3}, 832, {}},
        {"eight songs no longer listed", "3156721", 8, {1, 2, 3}, 832, {}},
        {"another special id refused", "42", 0, {1}, 100,
         {QStringLiteral("歌单列表读取失败：歌单列表请求被拒绝（errcode 20001）"),
          QStringLiteral("页面只列出前 100 首，歌单可能更长")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Songs.ServeSpecialList(all, c.Id, c.Dropped);
        const size_t before = Songs.SpecialPagesAsked().size();
        Messages.clear();
        Rows.clear();
        Svc.ClearRequests();
        ASSERT_NO_THROW(Client.GetOne(link));
        const std::vector<int> asked = Songs.SpecialPagesAsked();
        EXPECT_EQ(std::vector<int>(asked.begin() + long(before), asked.end()), c.Pages);
        // Stops the test on a wrong size, since the loop below indexes Rows up to c.Rows.
        ASSERT_EQ(Rows.size(), c.Rows);
        for (int i = 0; i < c.Rows; ++i)
            ASSERT_EQ(Rows[i].Hash, QString::fromStdString(all[size_t(i)].Hash)) << i;
        QStringList expected{QStringLiteral("歌单：夜听")};
        expected += c.Said;
        expected << QStringLiteral("总计曲目：%1 首").arg(c.Rows);
        EXPECT_EQ(Messages, expected);
        const std::vector<TRecordedRequest> requests = Svc.RequestsTo("/api/v3/special/song");
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().Target, "/api/v3/special/song?specialid=3156721&page=1&pagesize=300");
        // A special id has its own list request, and the collection's request must not be tried as
        // well, not even after a refusal.
        EXPECT_TRUE(Svc.RequestsTo("/zlist/list").empty());
        // Row 700 comes from the third list page, which starts at index 600, so it cannot be one
        // of the page's own songs. The refused case has only 100 rows and skips this.
        if (c.Rows > 700) {
            // A row from the list carries its length and its higher qualities' hashes.
            EXPECT_EQ(Rows[700].SongName, QString::fromStdString(all[700].Name));
            EXPECT_EQ(Rows[700].DurationMs, all[700].Seconds * 1000);
            // The different last letters tell the two hashes apart, so mixing up the fields would
            // fail here.
            EXPECT_TRUE(Rows[700].LosslessHash.endsWith(QLatin1Char('S')));
            EXPECT_TRUE(Rows[700].HighHash.endsWith(QLatin1Char('H')));
        }
    }
}

// Of the three entries the one with an empty hash is counted as unreadable and left out. The total
// of 832 is taken as stated, whatever number of songs this answer holds.
TEST(ListPage, SpecialSongAnswersReadIntoTheirParts) {
    const TListPage good = ReadSpecialSongPage(QStringLiteral(
        R"({"status":1,"errcode":0,"data":{"total":832,"info":[)"
        R"({"hash":"AB","filename":"周杰伦 - 晴天","duration":269,"320hash":"CD","sqhash":"EF","album_id":"9"},)"
        R"({"hash":"","filename":"x"},{"hash":"12","filename":"无歌手","duration":"61"}]}})"));
    ASSERT_TRUE(good.Ok);
    EXPECT_EQ(good.Count, 832);
    ASSERT_EQ(good.Songs.size(), 2);
    EXPECT_EQ(good.Unreadable, 1);
    EXPECT_EQ(good.Songs[0].Singer, QStringLiteral("周杰伦"));
    EXPECT_EQ(good.Songs[0].SongName, QStringLiteral("晴天"));
    EXPECT_EQ(good.Songs[0].DurationMs, 269000);
    // 269 seconds are 4 * 60 + 29. This answer gives lengths in seconds, whereas the collection
    // list's timelen is in milliseconds.
    EXPECT_EQ(good.Songs[0].Duration, QStringLiteral("4分29秒"));
    EXPECT_EQ(good.Songs[0].HighHash, QStringLiteral("CD"));
    EXPECT_EQ(good.Songs[0].LosslessHash, QStringLiteral("EF"));
    // The length came as the string "61": numbers are accepted in quotes too.
    EXPECT_EQ(good.Songs[1].DurationMs, 61000);
    // Text that is not JSON, a success without data, a refusal, and an info that is not an array
    // must each give Ok false rather than an empty page that looks valid.
    for (const char* bad : {"<html>", R"({"status":1,"errcode":0})", R"({"status":0,"errcode":20001})",
                            R"({"status":1,"errcode":0,"data":{"info":"x"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ReadSpecialSongPage(QString::fromUtf8(bad)).Ok);
    }
    EXPECT_EQ(SpecialSongPageUrl(QStringLiteral("https://m/"), QString(),
                                 {TPlaylistRef::TKind::Special, QStringLiteral("5"), QString()}, 2),
              QStringLiteral("https://m/api/v3/special/song?specialid=5&page=2&pagesize=300"));
}

// The page comes as page text, one DspInfo; the songs of the list as
// records, one hand-over per list page with songs beyond the page's.
TEST_F(WholeListTest, EachListPageIsOneHandOver) {
    Songs.ServeList(List, "夜听");
    ASSERT_NO_THROW(Client.GetOne(ShareLink(100, KQuery)));
    EXPECT_EQ(Infos, 1);
    EXPECT_EQ(SongHandOvers, 2); // page 2, page 3 (page 1 repeats the page's songs)
    EXPECT_EQ(Rows.size(), 250);
}

// Stopping the fetch (a new fetch, the window closing, a quit signal) ends the
// paging at once, in a pause between pages, without a total.
TEST_F(WholeListTest, AStoppedFetchEndsBetweenPagesWithoutATotal) {
    Songs.ServeList(List, "夜听");
    Client.Service.Timings.ListPagePause = std::chrono::minutes(10); // never waited out
    const auto stop = std::make_shared<TCancelToken>();
    // Has to be set before the fetch starts, as the fetch runs on another thread from then on.
    Client.ListStop = stop;
    const QString link = ShareLink(100, KQuery);
    // GetOne blocks until the list is read, so it runs on its own thread while this one waits for
    // page 1 and cancels. The link is captured by reference and has to outlive the fetch.
    auto fetch = std::async(std::launch::async, [this, &link] { Client.GetOne(link); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return Songs.ListPagesAsked().size() == 1; }, ScaledMs(20000)));
    stop->Cancel();
    // The pause is ten minutes, so finishing within this limit proves that the cancel interrupts
    // it.
    ASSERT_EQ(fetch.wait_for(Scaled(std::chrono::seconds(20))), std::future_status::ready);
    // get() rethrows on this thread what GetOne threw on its own. A stop has to surface as EAbort,
    // not as a normal return.
    EXPECT_THROW(fetch.get(), EAbort);
    EXPECT_EQ(Songs.ListPagesAsked(), std::vector<int>{1});
    // The page's songs were handed over before the paging began and stay. List page 1 only repeats
    // them.
    EXPECT_EQ(Rows.size(), 100);
    // Not even the name may have been said: its message, like the total, comes only once the
    // reading of the list is over.
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

// Count, list_ver and timelen come as strings here and still have to be read. The name loses its
// surrounding blanks.
TEST(ListPage, AnswersReadIntoTheirParts) {
    const TListPage good = ReadListPage(QStringLiteral(
        R"({"status":1,"errcode":0,"info":[{"name":" 夜听 ","list_ver":"12"}],"list":{"count":"3","info":[)"
        R"({"hash":"AB","name":"甲 - 乙 - 丙","timelen":"61000"},{"hash":"","name":"x"},5,)"
        R"({"hash":"CD","name":"无歌手","timelen":1000}]}})"));
    EXPECT_TRUE(good.Ok);
    EXPECT_EQ(good.Count, 3);
    EXPECT_EQ(good.Name, QStringLiteral("夜听"));
    EXPECT_EQ(good.ListVer, QStringLiteral("12"));
    ASSERT_EQ(good.Songs.size(), 2);
    // The entry with an empty hash and the bare number 5 are both skipped and counted, and the
    // song after them is still read.
    EXPECT_EQ(good.Unreadable, 2);
    EXPECT_EQ(good.Songs[0].Singer, QStringLiteral("甲"));
    // The split is at the first " - ", so further ones stay in the song's name. Without any, the
    // whole text is the name and the singer stays empty.
    EXPECT_EQ(good.Songs[0].SongName, QStringLiteral("乙 - 丙"));
    EXPECT_EQ(good.Songs[0].DurationMs, 61000);
    EXPECT_EQ(good.Songs[0].Duration, QStringLiteral("1分1秒"));
    EXPECT_EQ(good.Songs[1].Singer, QString());
    EXPECT_EQ(good.Songs[1].SongName, QStringLiteral("无歌手"));

    // A refusal is reported with its errcode, or with its status where no errcode is given. A
    // success whose list is missing or malformed counts as unreadable instead.
    const struct {
        const char* Answer;
        const char* Error;
    } bad[] = {
        {"<html>", "歌单列表无法读取"},
        {R"({"status":0,"errcode":20010})", "歌单列表请求被拒绝（errcode 20010）"},
        {R"({"status":0})", "歌单列表请求被拒绝（status 0）"},
        {R"({"status":1,"errcode":0})", "歌单列表无法读取"},
        {R"({"status":1,"errcode":0,"list":{"info":"x"}})", "歌单列表无法读取"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Answer);
        const TListPage page = ReadListPage(QString::fromUtf8(c.Answer));
        EXPECT_FALSE(page.Ok);
        EXPECT_EQ(page.Error, QString::fromUtf8(c.Error));
    }
}

TEST(ListPage, ThePlaylistsIdAndTitle) {
    // The id is returned decoded: %5F becomes an underscore.
    EXPECT_EQ(PlaylistIdOf(QStringLiteral("https://h/share?a=1&global_collection_id=collection_3%5F1")),
              QStringLiteral("collection_3_1"));
    EXPECT_EQ(PlaylistIdOf(QStringLiteral("https://h/share?listid=1")), QString());
    // The tag is matched in any case and with attributes. Entities are decoded, and blanks and the
    // line break around the text are trimmed.
    EXPECT_EQ(PageTitle(QStringLiteral("<TITLE lang=zh> 夜&amp;听 &lt;1&gt;\n</TITLE>")), QStringLiteral("夜&听 <1>"));
    EXPECT_EQ(PageTitle(QStringLiteral("<title></title>")), QString());
    // The address has no id of its own, so the given one is added after the parameters kept from
    // it. The unknown x is left out, and the base's closing slash is not doubled.
    EXPECT_EQ(ListRequestUrl(QStringLiteral("https://m/"), QStringLiteral("https://h/p?type=1&x=2&_t=3"), {TPlaylistRef::TKind::Collection, QStringLiteral("c_1"), QString()}, 4),
              QStringLiteral("https://m/zlist/list?type=1&_t=3&global_collection_id=c_1&page=4&pagesize=100"));
    // The address's own id stands; a chain code is asked in JSON, 300 a page.
    EXPECT_EQ(ListRequestUrl(QStringLiteral("https://m"), QStringLiteral("https://h/p?chain=Ab1&uid=2"),
                             {TPlaylistRef::TKind::Chain, QStringLiteral("Zz9"), QString()}, 1),
              QStringLiteral("https://m/zlist/list?chain=Ab1&uid=2&json=true&page=1&pagesize=300"));
}

} // namespace
