// The reading of a list-request answer (client/SongList) and the hand-over of
// its songs as page text: never raises, what it reports holds together, and
// the songs read back from their page text unchanged.
#include "fuzz/FuzzSupport.h"

#include "client/SongList.h"
#include "client/SongPage.h"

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
    int skipped = -1;
    const QList<TSongRecord> back = ReadSongPage(SongRecordsText(page.Songs), &skipped);
    FUZZ_CHECK(skipped == 0);
    FUZZ_CHECK(back.size() == page.Songs.size());
    for (qsizetype i = 0; i < back.size(); ++i) {
        // A lone surrogate has no UTF-8 form: such a text cannot come back.
        const TSongRecord& song = page.Songs[i];
        if (!song.Hash.isValidUtf16() || !song.SongName.isValidUtf16() || !song.Singer.isValidUtf16())
            continue;
        FUZZ_CHECK(back[i].Hash == page.Songs[i].Hash);
        FUZZ_CHECK(back[i].SongName == page.Songs[i].SongName);
        FUZZ_CHECK(back[i].Singer == page.Songs[i].Singer);
        FUZZ_CHECK(back[i].DurationMs == page.Songs[i].DurationMs);
    }
    (void)PageTitle(answer);
    return 0;
}
