// The service's list request: a collection's or a chain code's songs, page
// by page (client/SongList builds the request and reads its answers).
#include "client/ListSource.h"
#include "client/PlaylistLink.h"
#include "client/SongList.h"

#ifndef TIVREL_PLAYLIST_API_BASE
#error "the list request's base must be defined by the build"
#endif

TListSource ListRequestSource() {
    TListSource source;
    source.Id = QStringLiteral("playlist-list");
    source.Name = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表"));
    source.DefaultAddress = QStringLiteral(TIVREL_PLAYLIST_API_BASE);
    source.Lists = [](const TPlaylistRef& ARef) {
        return ARef.Kind == TPlaylistRef::TKind::Collection || ARef.Kind == TPlaylistRef::TKind::Chain;
    };
    source.PageUrl = ListRequestUrl;
    source.PageSize = ListPageSizeOf;
    source.Read = ReadListPage;
    return source;
}
