// The reading of a list-request answer (client/SongList): never raises, and
// what it reports holds together.
#include "fuzz/FuzzSupport.h"

#include "client/SongList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString answer = FuzzText(AData, ASize);
    const TListPage page = ReadListPage(answer);
    FUZZ_CHECK(page.Ok == page.Error.isEmpty());
    FUZZ_CHECK(page.Ok || (page.Songs.isEmpty() && page.Unreadable == 0));
    FUZZ_CHECK(page.Unreadable >= 0);
    for (const TSongRecord& song : page.Songs) {
        FUZZ_CHECK(!song.Hash.isEmpty());
        FUZZ_CHECK(song.DurationMs >= 0);
    }
    (void)PageTitle(answer);
    return 0;
}
