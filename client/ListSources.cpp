/*
 * Fixes the order in which list sources are tried: the earlier one wins when two list the same
 * playlist.
 */
#include "client/ListSource.h"

// Each made in its own .cpp.
TListSource ListRequestSource();
TListSource SpecialSongSource();

TListSources DefaultListSources() {
    return {ListRequestSource(), SpecialSongSource()};
}

// The result points into ASources, so that list must outlive it and stay unchanged.
const TListSource* ListSourceOf(const TListSources& ASources, const TPlaylistRef& ARef) {
    for (const TListSource& source : ASources)
        if (source.Lists && source.Lists(ARef))
            return &source;
    return nullptr;
}

QString ListSourceAddress(const TServiceConfig& AService, const TListSource& ASource) {
    return AService.Addresses.value(ASource.Id, ASource.DefaultAddress);
}
