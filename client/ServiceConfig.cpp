#include "client/ServiceConfig.h"

#if !defined(TIVREL_SONG_DATA_API_BASE) || !defined(TIVREL_SONG_INFO_API_BASE) || !defined(TIVREL_PLAYLIST_API_BASE) ||    \
    !defined(TIVREL_SHORT_LINK_BASE)
#error "the service's API bases must be defined by the build"
#endif

QString DefaultSongDataApiBase() {
    return QStringLiteral(TIVREL_SONG_DATA_API_BASE);
}

QString DefaultSongInfoApiBase() {
    return QStringLiteral(TIVREL_SONG_INFO_API_BASE);
}

QString DefaultPlaylistApiBase() {
    return QStringLiteral(TIVREL_PLAYLIST_API_BASE);
}

QString DefaultShortLinkBase() {
    return QStringLiteral(TIVREL_SHORT_LINK_BASE);
}
