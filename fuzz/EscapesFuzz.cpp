// The escape decoders of the session's utilities: "\uXXXX" and "\xXX". A bad
// escape raises EConvertError, which is an expected outcome here.
#include "fuzz/FuzzSupport.h"

#include "net/uSimpleClass.h"
#include "platform/CurlGlobal.h"

namespace {

TSimpleClass& Session() {
    static TCurlGlobal curl;
    static TSimpleClass session;
    return session;
}

void Check(const QString& AText, QString (TSimpleClass::*ADecode)(const QString&)) {
    try {
        const QString out = (Session().*ADecode)(AText);
        // An escape turns into one code unit: the text never grows, and a text
        // without a backslash stays as it is.
        FUZZ_CHECK(out.size() <= AText.size());
        if (!AText.contains(QLatin1Char('\\')))
            FUZZ_CHECK(out == AText);
    } catch (const EConvertError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString text = FuzzText(AData, ASize);
    Check(text, &TSimpleClass::UnicodeToChinese);
    Check(text, &TSimpleClass::XToChinese);
    return 0;
}
