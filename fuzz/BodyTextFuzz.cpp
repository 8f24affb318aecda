// Response body decoding: charset from the Content-Type, gzip or deflate
// inflation by the Content-Encoding. Input: the Content-Type line, the
// Content-Encoding line, then the body bytes.
#include "fuzz/FuzzSupport.h"

#include "platform/NetHttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QList<QByteArray> parts = FuzzSplit(FuzzBytes(AData, ASize), 3);
    if (parts.size() < 3)
        return 0;
    const QString contentType = QString::fromLatin1(parts[0]);
    const QString contentEncoding = QString::fromLatin1(parts[1]);
    const QByteArray& body = parts[2];
    try {
        const QString text = DecodeBodyText(body, contentType, contentEncoding);
        // A body that is not compressed decodes to text at once: an empty one
        // stays empty.
        if (body.isEmpty())
            FUZZ_CHECK(text.isEmpty());
    } catch (const Exception&) {
        // Unknown charset or damaged compressed data.
    }
    return 0;
}
