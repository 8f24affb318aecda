#pragma once
// Whether a text holds Chinese: the tests of the English interface allow
// none outside the texts that stay as they are (the caption, song data).
#include <QString>
#include <QStringList>

// A character of the CJK Unified Ideographs block in AText.
inline bool HasHan(const QString& AText) {
    for (const QChar c : AText)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

// AText without every one of AAllowed (the texts that stay in any language).
inline QString WithoutAllowed(QString AText, const QStringList& AAllowed) {
    for (const QString& allowed : AAllowed)
        AText.remove(allowed);
    return AText;
}
