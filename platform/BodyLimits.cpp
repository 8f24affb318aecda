#include "platform/BodyLimits.h"

#include <algorithm>

QString NetHttpLimitText(qint64 ABytes, bool AEnglish) {
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    constexpr qint64 GiB = 1024 * MiB;
    if (ABytes >= GiB && ABytes % GiB == 0)
        return QString::number(ABytes / GiB) + (AEnglish ? QStringLiteral(" GiB") : QStringLiteral(" GB"));
    if (ABytes >= MiB && ABytes % MiB == 0)
        return QString::number(ABytes / MiB) + (AEnglish ? QStringLiteral(" MiB") : QStringLiteral(" MB"));
    if (ABytes >= KiB && ABytes % KiB == 0)
        return QString::number(ABytes / KiB) + (AEnglish ? QStringLiteral(" KiB") : QStringLiteral(" KB"));
    return AEnglish ? QString::number(ABytes) + QStringLiteral(" bytes")
                    : QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1 字节")).arg(ABytes);
}

bool AppendWithinLimit(QByteArray& ABody, const char* AData, qsizetype ALength, qint64 ALimit) {
    const qint64 needed = static_cast<qint64>(ABody.size()) + ALength;
    if (needed > ALimit)
        return false;
    if (needed > ABody.capacity()) {
        // Grow by doubling as QByteArray would, but never past the limit.
        const qint64 grown = std::max<qint64>(needed, 2 * static_cast<qint64>(ABody.capacity()));
        // needed is at most ALimit here, so the smaller value still has room: with capacity 64,
        // needed 70 and limit 100, the doubled 128 is cut to 100.
        ABody.reserve(static_cast<qsizetype>(std::min(grown, ALimit)));
    }
    ABody.append(AData, ALength);
    return true;
}
