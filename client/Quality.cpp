/*
 * Maps each quality to its Chinese name and its English word, reads either form back, and words
 * the note for a song saved at another quality than asked.
 */
#include "client/Quality.h"

QString QualityName(TQuality AQuality) {
    switch (AQuality) {
    case TQuality::High:
        return QStringLiteral("高品");
    case TQuality::Lossless:
        return QStringLiteral("无损");
    default:
        return QStringLiteral("标准");
    }
}

QString QualityWord(TQuality AQuality) {
    switch (AQuality) {
    case TQuality::High:
        return QStringLiteral("high");
    case TQuality::Lossless:
        return QStringLiteral("lossless");
    default:
        return QStringLiteral("standard");
    }
}

std::optional<TQuality> QualityOf(const QString& AText) {
    const QString text = AText.trimmed();
    // Names must match exactly, words in any case: " High " gives High, an empty text none.
    for (const TQuality q : {TQuality::Standard, TQuality::High, TQuality::Lossless})
        if (text == QualityName(q) || text.compare(QualityWord(q), Qt::CaseInsensitive) == 0)
            return q;
    return std::nullopt;
}

// A caller stepping down must itself stop at Standard, as the result no longer changes there.
TQuality LowerQuality(TQuality AQuality) {
    return AQuality == TQuality::Lossless ? TQuality::High : TQuality::Standard;
}

QString QualityNote(TQuality AAsked, TQuality ASaved) {
    if (AAsked == ASaved)
        return QString();
    // Whole texts, one for each step down, as the interface translates them.
    if (AAsked == TQuality::Lossless && ASaved == TQuality::High)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "无损不可用，已保存高品音质"));
    // ASaved can only be Standard here: Lossless returned at the top, High just above.
    if (AAsked == TQuality::Lossless)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "无损不可用，已保存标准音质"));
    if (AAsked == TQuality::High && ASaved == TQuality::Standard)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "高品不可用，已保存标准音质"));
    // Reached only when the saved quality is above the one asked, such as High for Standard.
    return QStringLiteral("%1不可用，已保存%2音质").arg(QualityName(AAsked), QualityName(ASaved));
}
