#pragma once
// Reading a text as a 32-bit whole number, the one rule used by the settings
// file and the settings controls: leading blanks (space, tab) skipped, an
// optional sign, then decimal digits, or hexadecimal digits after "$" or "0x"
// ("0X"), letters in either case. Nothing may follow the digits. A decimal
// value must fit the signed 32-bit range; a hexadecimal one must fit in 32 bits
// and is taken as the two's-complement pattern ("$FFFFFFFF" is -1).
#include <QStringView>

// True and AValue set when AText is a whole number; false (AValue untouched)
// otherwise, an empty text included.
bool TryReadWholeNumber(QStringView AText, int& AValue);

// The number, or ADefault when AText is not one.
int ReadWholeNumberDef(QStringView AText, int ADefault);
