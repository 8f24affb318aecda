#include "app/TimeText.h"

#include <QRegularExpression>

#include <cstdlib>

QString LongTimeFormat(const QLocale& ALocale) {
    QString f = ALocale.timeFormat(QLocale::LongFormat);
    // Time-zone names ("t", "[t]", "tttt") mean nothing for a running time
    // and make the memo lines long; drop them with the blanks around them.
    // Quoted literals are kept as they are.
    QString out;
    bool quoted = false;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == u't') {
            continue;
        } else {
            out += c;
        }
    }
    out.replace(QStringLiteral("[]"), QString());
    out = out.simplified();
    // Hours without a leading zero, as in the long time format of the users
    // this tool is made for (H:mm:ss).
    out.replace(QRegularExpression(QStringLiteral("(?<!')HH")), QStringLiteral("H"));
    out.replace(QRegularExpression(QStringLiteral("(?<!')hh")), QStringLiteral("h"));
    return out;
}

QString LongTimeText(const QTime& ATime, const QLocale& ALocale) {
    return ALocale.toString(ATime, LongTimeFormat(ALocale));
}

QString RunningTimeText(const QDateTime& AStart, const QDateTime& ANow, const QLocale& ALocale) {
    const qint64 diff = std::llabs(AStart.msecsTo(ANow));
    const qint64 dayMs = 86400000;
    const qint64 days = diff / dayMs;
    const QTime rest = QTime(0, 0).addMSecs(static_cast<int>(diff % dayMs));
    return QString::number(days) + QStringLiteral("天") + LongTimeText(rest, ALocale);
}
