// The play-URL reading of a song-data answer, as Download uses it. An answer
// that holds the play-URL member but is no valid JSON raises Exception.
#include "fuzz/FuzzSupport.h"

#include "client/PlayUrl.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString answer = FuzzText(AData, ASize);
    const bool member = HasPlayUrlMember(answer);
    QString url = QStringLiteral("<unset>");
    try {
        const bool found = FindPlayUrl(answer, url);
        FUZZ_CHECK(found == member);
        if (!found)
            FUZZ_CHECK(url == QStringLiteral("<unset>"));
        else
            (void)IsWebUrl(url);
    } catch (const Exception&) {
        FUZZ_CHECK(member);
    }
    return 0;
}
