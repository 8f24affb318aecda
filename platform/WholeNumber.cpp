/*
 * Turns text into a 32-bit integer in one pass over blanks, sign, base prefix and digits, and
 * stores the result only once the whole text has passed.
 */
#include "platform/WholeNumber.h"

#include <cstdint>

namespace {
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
} // namespace

bool TryReadWholeNumber(QStringView AText, int& AValue) {
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n && (AText[i] == u' ' || AText[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (AText[i] == u'+' || AText[i] == u'-')) {
        negative = AText[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && AText[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && AText[i] == u'0' && (AText[i + 1] == u'x' || AText[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Also reached when only a sign or prefix was given, such as "-", "$" or "0x".
    if (i >= n)
        return false; // no digits at all

    // Accumulated in 64 bits; stops as soon as the value leaves 32 bits, so
    // any length of digits is safe (leading zeros included).
    std::uint64_t value = 0;
    // Decimal allows one more below zero: "-2147483648" passes, "2147483648" fails.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        int digit;
        if (hex) {
            digit = HexDigit(c);
        } else {
            digit = (c >= u'0' && c <= u'9') ? c - u'0' : -1;
        }
        // A trailing blank or a second sign ends up here too.
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return false;
    }

    const auto bits = static_cast<std::uint32_t>(value);
    // Unsigned negation wraps, so 0x80000000 stays itself and reads as -2147483648; the sign also
    // applies to hexadecimal, so "-$FFFFFFFF" gives 1.
    const std::uint32_t result = negative ? 0u - bits : bits;
    AValue = static_cast<int>(static_cast<std::int32_t>(result));
    return true;
}

int ReadWholeNumberDef(QStringView AText, int ADefault) {
    int value = 0;
    return TryReadWholeNumber(AText, value) ? value : ADefault;
}
