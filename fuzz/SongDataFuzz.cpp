// The reading of a song-data answer (client/SongData), as a song's download
// reads it: never raises, and what it reports holds together.
#include "fuzz/FuzzSupport.h"

#include "client/SongData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize < 1)
        return 0;
    // The first byte picks the HTTP status, the rest is the answer.
    static const int statuses[] = {200, 203, 403, 404, 429, 500};
    const int status = statuses[AData[0] % (sizeof statuses / sizeof statuses[0])];
    const QString answer = FuzzText(AData + 1, ASize - 1);
    const TSongInfo info = ReadSongData(status, answer);
    FUZZ_CHECK(info.Answered);
    FUZZ_CHECK(info.HttpStatus == status);
    FUZZ_CHECK(!info.HasPlayUrl || info.Readable);
    FUZZ_CHECK(info.PlayUrls.isEmpty() || info.HasPlayUrl);
    for (const QString& url : info.PlayUrls) {
        FUZZ_CHECK(!url.isEmpty());
        (void)IsWebUrl(url);
    }
    FUZZ_CHECK(info.LengthMs >= 0);
    FUZZ_CHECK(info.Brief.size() <= 121);
    const QString flood = FloodSignal(info);
    if (status == 403 || status == 429 || info.Code == 1002 || info.Code == 20028)
        FUZZ_CHECK(!flood.isEmpty());
    return 0;
}
