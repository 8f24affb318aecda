#include "client/ServiceConfig.h"

#ifndef TIVREL_SONG_DATA_API_BASE
#error "TIVREL_SONG_DATA_API_BASE must be defined by the build"
#endif

QString DefaultSongDataApiBase() {
    return QStringLiteral(TIVREL_SONG_DATA_API_BASE);
}
