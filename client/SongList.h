#pragma once
// The playlist's list request: a shared page embeds only the first songs of a
// playlist (100, in some page forms 10); the whole list is read page by page
// from the service's list API. This unit builds the request and reads one
// answer into a struct; free functions, so they run (and are fuzzed) without
// a session.
#include "client/PlaylistLink.h"
#include "client/SongPage.h"

#include <QList>
#include <QString>

// Songs per page of the list request; of its chain form and of the
// special-song list.
constexpr int KListPageSize = 100;
constexpr int KLongListPageSize = 300;
// The most pages one listing reads.
constexpr int KListMaxPages = 100;

// One page of the list.
struct TListPage {
    // The answer is JSON with "status" 1 and "errcode" 0.
    bool Ok = false;
    // Why it is not, for the user ("歌单列表无法读取", "歌单列表请求被拒绝（errcode 20010）").
    QString Error;
    // "list.count": the playlist's songs in all (-1: not given).
    int Count = -1;
    // "info[0].name" and "info[0].list_ver" (as text; empty when not given).
    QString Name;
    QString ListVer;
    // "list.info", in order: "name" ("歌手 - 歌名") split at the first " - ",
    // "timelen" in milliseconds, "hash". Records without a hash are left out
    // and counted in Unreadable.
    QList<TSongRecord> Songs;
    int Unreadable = 0;
    // Records on the page, read or not.
    int Records() const { return int(Songs.size()) + Unreadable; }
};

// Reads an answer of the list request (its text as decoded).
TListPage ReadListPage(const QString& AAnswer);

// The list request of ARef (a collection or a chain code) for page APage
// (from 1): "<ABase>/zlist/list?" with those of the final address's own
// query parameters that the list takes (_t, uid, sign, global_collection_id,
// listid, type, token, share_type, chain, from), in the address's order and
// encoded as they came; then ARef's id when the address did not carry it
// ("global_collection_id", or "chain" and "json=true"); then "page" and
// "pagesize" (ListPageSizeOf).
QString ListRequestUrl(const QString& ABase, const QString& AFinalUrl, const TPlaylistRef& ARef, int APage);
int ListPageSizeOf(const TPlaylistRef& ARef);

// The special-song list of ARef (a special id) for page APage (from 1):
// "<ABase>/api/v3/special/song?specialid=<id>&page=<p>&pagesize=300".
QString SpecialSongPageUrl(const QString& ABase, const QString& AFinalUrl, const TPlaylistRef& ARef, int APage);
// Reads an answer of the special-song list: "status" 1 and "errcode" 0;
// "data.total" the list's songs in all; "data.info", in order: "hash",
// "filename" ("歌手 - 歌名") split at the first " - ", "duration" in seconds,
// "320hash" and "sqhash".
TListPage ReadSpecialSongPage(const QString& AAnswer);

// The text of a page's <title>, with the common character references
// resolved and blanks folded; empty when there is none.
QString PageTitle(const QString& APage);
