/*
 * Puts the play sources in their asking order and finds a source's address, its position, and the
 * verdict on an answer that does not depend on the source.
 */
#include "client/PlaySource.h"

// Each made in its own .cpp.
TPlaySource SongDataSource();
TPlaySource PlayInfoSource();

TPlaySources DefaultPlaySources() {
    return {SongDataSource(), PlayInfoSource()};
}

QString SourceAddress(const TServiceConfig& AService, const TPlaySource& ASource) {
    return AService.Addresses.value(ASource.Id, ASource.DefaultAddress);
}

int SourceIndex(const TPlaySources& ASources, const QString& AId) {
    if (AId.isEmpty())
        return ASources.isEmpty() ? -1 : 0;
    for (int i = 0; i < ASources.size(); ++i)
        if (ASources[i].Id == AId)
            return i;
    return -1;
}

// The order decides: an answer both flooded and marked paid is Flooded, which is passing, and not
// Paid, which is final.
std::optional<TSourceVerdict> CommonVerdict(const TSongInfo& AInfo) {
    if (!AInfo.Answered)
        return TSourceVerdict{TSourceVerdict::NoAnswer, AInfo.Brief};
    const QString flood = FloodSignal(AInfo);
    if (!flood.isEmpty())
        return TSourceVerdict{TSourceVerdict::Flooded, flood};
    if (AInfo.Paid)
        return TSourceVerdict{TSourceVerdict::Paid, AInfo.Brief};
    return std::nullopt;
}
