#pragma once
// The ways a playlist is listed beyond the songs its share page embeds (read
// by ReadSongPage: the first songs of every list, and all there is when no
// list source lists the playlist). Each is one small type: an id, a name,
// which playlists it lists, how it asks for a page, and the one reader of its
// answers. GetOne takes the first source of its ordered list that lists the
// playlist. Adding one is a .cpp that makes it, its line in
// client/CMakeLists.txt and its line in DefaultListSources (ListSources.cpp).
#include "client/ServiceConfig.h"

#include <QList>
#include <QString>

#include <functional>

// client/PlaylistLink and client/SongList; not included, as the service's
// hosts (PlaylistLink) are read from the sources.
struct TPlaylistRef;
struct TListPage;

struct TListSource {
    // Its key in TServiceConfig::Addresses ("playlist-list").
    QString Id;
    QString Name;
    // Scheme and host it asks at unless the service's addresses say
    // otherwise.
    QString DefaultAddress;
    // Whether it lists the playlist ARef names.
    std::function<bool(const TPlaylistRef& ARef)> Lists;
    // The request for page APage (from 1) of ARef's list at AAddress;
    // AFinalUrl is the address the share link's redirects ended at (empty
    // when the pasted text named the playlist alone).
    std::function<QString(const QString& AAddress, const QString& AFinalUrl, const TPlaylistRef& ARef,
                          int APage)>
        PageUrl;
    // Songs per page: a shorter page is the list's last when the answers give
    // no total, or always when ShortPageEnds (a source that drops songs it
    // may not list, so that its total can stay out of reach).
    std::function<int(const TPlaylistRef& ARef)> PageSize;
    bool ShortPageEnds = false;
    // Reads one page's answer (its text as decoded).
    std::function<TListPage(const QString& AAnswer)> Read;
};

using TListSources = QList<TListSource>;

// The program's list sources in the order they are tried: the list request,
// the special-song list.
TListSources DefaultListSources();

// The first of ASources that lists ARef's playlist (null: none).
const TListSource* ListSourceOf(const TListSources& ASources, const TPlaylistRef& ARef);

// Where ASource asks under AService: its entry in the service's addresses,
// else its default.
QString ListSourceAddress(const TServiceConfig& AService, const TListSource& ASource);
