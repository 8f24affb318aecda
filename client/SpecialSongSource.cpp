// The special-song list: a numeric special id's songs, 300 a page, until a
// short page or the list's total (songs the service may not list drop out,
// so the total can stay out of reach).
#include "client/ListSource.h"
#include "client/PlaylistLink.h"
#include "client/SongList.h"

#ifndef TIVREL_SPECIAL_API_BASE
#error "the special-song list's base must be defined by the build"
#endif

TListSource SpecialSongSource() {
    TListSource source;
    source.Id = QStringLiteral("special-song");
    source.Name = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单歌曲列表"));
    source.DefaultAddress = QStringLiteral(TIVREL_SPECIAL_API_BASE);
    source.Lists = [](const TPlaylistRef& ARef) { return ARef.Kind == TPlaylistRef::TKind::Special; };
    source.PageUrl = SpecialSongPageUrl;
    source.PageSize = [](const TPlaylistRef&) { return KLongListPageSize; };
    source.ShortPageEnds = true;
    source.Read = ReadSpecialSongPage;
    return source;
}
