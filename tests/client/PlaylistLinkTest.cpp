// What a pasted text names: one real-shaped example of every form of share
// link, in a share message or alone, and what is no playlist at all.
#include "client/PlaylistLink.h"
#include "client/ServiceConfig.h"

#include <gtest/gtest.h>

namespace {

using K = TPlaylistRef::TKind;

// Table-driven: each case gives a pasted text and the whole reference expected of it, so kind, id
// and page are checked together. A case whose expected reference is left as {} stands for text
// that names no playlist, such as a file: link, blanks, or a code of 7 or 17 characters where one
// of 11 is taken.
TEST(PlaylistLink, EveryFormGivesItsReference) {
    TServiceConfig service;
    // The configured address makes lists.example.net count as a host of the service. Without it
    // the zlist.html link on that host would come back as a plain page, as the same path on
    // example.org does, and not as a chain with the id Ab12Cd34.
    service.Addresses[QStringLiteral("playlist-list")] = QStringLiteral("https://lists.example.net");
    // Taken after the address is set, since the list is built from what the configuration holds at
    // this call.
    const QStringList hosts = ServiceHosts(service);
    const QString shortBase = QStringLiteral("https://t1.kugou.com");
    const struct {
        const char* Name;
        QString Text;
        // Id stays empty for a page, whose playlist is not known from the text alone. Page stays
        // empty where the text holds an id but no link, as in the case with specialId alone.
        TPlaylistRef Ref;
    } cases[] = {
        {"web songlist page (a redirect names the id)",
         QStringLiteral("https://www.kugou.com/songlist/gcid_3zsdrxw1z1z042/"),
         {K::Page, {}, QStringLiteral("https://www.kugou.com/songlist/gcid_3zsdrxw1z1z042/")}},
        {"mobile songlist page", QStringLiteral("https://m.kugou.com/songlist/gcid_3zs0mkd2z1z0ec/?src_cid=ab12"),
         {K::Page, {}, QStringLiteral("https://m.kugou.com/songlist/gcid_3zs0mkd2z1z0ec/?src_cid=ab12")}},
        {"short link", QStringLiteral("https://t1.kugou.com/7PUvhf0FZV2"),
         {K::Page, {}, QStringLiteral("https://t1.kugou.com/7PUvhf0FZV2")}},
        {"chain share page",
         QStringLiteral("https://m.kugou.com/share/zlist.html?listid=2&type=0&uid=1087354619&share_type=collect&"
                        "from=pcCode&_t=1712345678&chain=7PUvhf0FZV2"),
         {K::Chain, QStringLiteral("7PUvhf0FZV2"),
          QStringLiteral("https://m.kugou.com/share/zlist.html?listid=2&type=0&uid=1087354619&share_type=collect&"
                         "from=pcCode&_t=1712345678&chain=7PUvhf0FZV2")}},
        {"special page", QStringLiteral("https://www.kugou.com/yy/special/single/3156721.html"),
         {K::Special, QStringLiteral("3156721"), QStringLiteral("https://www.kugou.com/yy/special/single/3156721.html")}},
        {"lite edition share",
         QStringLiteral("https://activity.kugou.com/share/v-b3e0c1a2/index.html?global_specialid=collection_3_"
                        "1087354619_12_0&uid=1087354619&appid=3116"),
         {K::Collection, QStringLiteral("collection_3_1087354619_12_0"),
          QStringLiteral("https://activity.kugou.com/share/v-b3e0c1a2/index.html?global_specialid=collection_3_"
                         "1087354619_12_0&uid=1087354619&appid=3116")}},
        {"collection id in the address (any host)",
         QStringLiteral("https://share.example.org/p?global_collection_id=collection_3_1_2_0&uid=9"),
         {K::Collection, QStringLiteral("collection_3_1_2_0"),
          QStringLiteral("https://share.example.org/p?global_collection_id=collection_3_1_2_0&uid=9")}},
        {"bare share code", QStringLiteral("  7PUvhf0FZV2\n"),
         {K::Page, {}, QStringLiteral("https://t1.kugou.com/7PUvhf0FZV2")}},
        {"share message around a short link",
         QStringLiteral("分享Ta的歌单《夜听》：https://t1.kugou.com/7PUvhf0FZV2（来自@酷狗音乐）"),
         {K::Page, {}, QStringLiteral("https://t1.kugou.com/7PUvhf0FZV2")}},
        {"share message around a special page",
         QStringLiteral("快来听 https://www.kugou.com/yy/special/single/3156721.html 吧。"),
         {K::Special, QStringLiteral("3156721"), QStringLiteral("https://www.kugou.com/yy/special/single/3156721.html")}},
        {"share data with specialId and a link",
         QStringLiteral(R"({"specialid":0,"specialId":"collection_3_1087354619_12_0","url":"https://t1.kugou.com/7PUvhf0FZV2"})"),
         {K::Collection, QStringLiteral("collection_3_1087354619_12_0"), QStringLiteral("https://t1.kugou.com/7PUvhf0FZV2")}},
        {"specialId alone", QStringLiteral(R"(specialId:"collection_3_1087354619_12_0")"),
         {K::Collection, QStringLiteral("collection_3_1087354619_12_0"), {}}},
        {"a configured service host reads by form",
         QStringLiteral("https://lists.example.net/share/zlist.html?chain=Ab12Cd34"),
         {K::Chain, QStringLiteral("Ab12Cd34"), QStringLiteral("https://lists.example.net/share/zlist.html?chain=Ab12Cd34")}},
        // Other hosts are fetched as given, whatever their path says.
        {"a chain page elsewhere", QStringLiteral("https://example.org/share/zlist.html?chain=Ab12Cd34"),
         {K::Page, {}, QStringLiteral("https://example.org/share/zlist.html?chain=Ab12Cd34")}},
        {"a special page elsewhere", QStringLiteral("https://evilkugou.com/yy/special/single/5.html"),
         {K::Page, {}, QStringLiteral("https://evilkugou.com/yy/special/single/5.html")}},
        // Ids that are not the service's shapes name nothing.
        {"special id 0", QStringLiteral("https://www.kugou.com/yy/special/single/0.html"),
         {K::Page, {}, QStringLiteral("https://www.kugou.com/yy/special/single/0.html")}},
        {"a chain code with other characters", QStringLiteral("https://m.kugou.com/share/zlist.html?chain=a%26b"),
         {K::Page, {}, QStringLiteral("https://m.kugou.com/share/zlist.html?chain=a%26b")}},
        {"global_specialid not a collection", QStringLiteral("https://activity.kugou.com/s?global_specialid=3_1"),
         {K::Page, {}, QStringLiteral("https://activity.kugou.com/s?global_specialid=3_1")}},
        {"a code with words beside it", QStringLiteral("分享 7PUvhf0FZV2"), {}},
        {"a code too short", QStringLiteral("7PUvhf0"), {}},
        {"a code too long", QStringLiteral("7PUvhf0FZV2abcdef"), {}},
        {"nothing", QStringLiteral("  "), {}},
        {"no http link", QStringLiteral("file:///etc/passwd"), {}},
    };
    // The cases share only the hosts and the short base, neither of which changes, so a new form
    // can be added anywhere in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // An id found in the text wins over the link beside it: the share data with both gives a
        // collection, though its url alone would be a page. Its "specialid":0 is passed over for
        // the specialId that follows.
        const TPlaylistRef ref = PlaylistRefOf(c.Text, hosts, shortBase);
        // Compared as int so that a failure prints plain numbers.
        EXPECT_EQ(int(ref.Kind), int(c.Ref.Kind));
        EXPECT_EQ(ref.Id, c.Ref.Id);
        // The page is the link itself with its query kept but the message around it cut off: the
        // short link ends before the full-width bracket that follows it.
        EXPECT_EQ(ref.Page, c.Ref.Page);
    }
}

// Checks the host test by itself, as it decides whether a link is read by its path or only kept as
// a page to fetch.
TEST(PlaylistLink, TheServicesHosts) {
    TServiceConfig service;
    service.Addresses[QStringLiteral("song-data")] = QStringLiteral("https://127.0.0.1:4433");
    const QStringList hosts = ServiceHosts(service);
    // Covers the domain itself, a subdomain, upper case, and a host that is known only through the
    // configured address.
    for (const char* host : {"kugou.com", "www.kugou.com", "T1.KUGOU.COM", "127.0.0.1"})
        EXPECT_TRUE(IsServiceHost(QString::fromLatin1(host), hosts)) << host;
    // A plain suffix match would let evilkugou.com in and a plain prefix match
    // kugou.com.example.org; the name must be equal or end after a dot. An empty host, as a link
    // without one has, matches nothing.
    for (const char* host : {"evilkugou.com", "kugou.com.example.org", "example.org", ""})
        EXPECT_FALSE(IsServiceHost(QString::fromLatin1(host), hosts)) << host;
}

} // namespace
