#pragma once
// What a pasted text names: the playlist reference behind every form of share
// link the service gives out (a share message with words around the link
// included). Free functions, so they run (and are fuzzed) without a session.
#include <QString>
#include <QStringList>

struct TServiceConfig;

struct TPlaylistRef {
    enum class TKind {
        None,       // nothing that names a playlist
        Page,       // a page to fetch; its final address may name more
        Collection, // a collection id, listed by the list request
        Special,    // a numeric special id, listed by the special-song list
        Chain,      // a share chain code, listed by the list request with "chain"
    };
    TKind Kind = TKind::None;
    // The collection id, the special id or the chain code (empty for Page).
    QString Id;
    // The page to fetch for the songs it embeds (empty when the text names
    // the playlist by its id alone).
    QString Page;
};

// The hosts that are the service's: kugou.com and its subdomains, and the
// hosts of AService's addresses, in lower case.
QStringList ServiceHosts(const TServiceConfig& AService);
bool IsServiceHost(const QString& AHost, const QStringList& AServiceHosts);

// The playlist's id in an address: its query parameter
// "global_collection_id"; empty when it has none.
QString PlaylistIdOf(const QString& AUrl);

// The first http or https link in a text: a share message pasted whole holds
// the link among other words. Empty when there is none.
QString FindShareLink(const QString& AText);

// The playlist reference in a pasted text. Links on the service's hosts are
// read by their form:
//   …/songlist/gcid_<code>/, t1 short links      → Page (redirects name the id)
//   …/share/zlist.html?…&chain=<code>           → Chain
//   …/yy/special/single/<n>.html (n > 0)        → Special
//   …?global_specialid=collection_3_<uid>_<n>_0 → Collection
//   …?global_collection_id=<id> (any host)      → Collection
// a text carrying specialId:"collection_…" (with or without a link) names that
// collection; a bare share code alone in the text ([A-Za-z0-9]{8,16}) is the
// page AShortLinkBase + "/<code>". Every other link is a Page, fetched as
// given; a text without any of these is None.
TPlaylistRef PlaylistRefOf(const QString& AText, const QStringList& AServiceHosts, const QString& AShortLinkBase);
