// The playlist page reader of the listing: record pattern, JSON of each
// record, duration text. A record that is no JSON object or has no whole
// "timelength" raises Exception; nothing else may happen.
#include "fuzz/FuzzSupport.h"

#include "client/SongPage.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString page = FuzzText(AData, ASize);
    int count = 0;
    try {
        ReadSongPage(page, [&count](const TSongRecord& ARec) {
            ++count;
            FUZZ_CHECK(ARec.Duration.contains(QStringLiteral("分")));
            FUZZ_CHECK(ARec.Duration.endsWith(QStringLiteral("秒")));
        });
    } catch (const Exception&) {
        // A damaged record ends the reading; the ones before it were handed over.
    }
    // Every record begins with its own {"hash":" in the page.
    FUZZ_CHECK(count <= page.count(QStringLiteral("{\"hash\":\"")));
    return 0;
}
