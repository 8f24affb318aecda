#include "app/TimeText.h"

#include "app/Translation.h"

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

QString RunningTimeText(const QDateTime& AStart, const QDateTime& ANow) {
    return RunningTimeText(std::llabs(AStart.msecsTo(ANow)));
}

QString RunningTimeText(qint64 AMilliseconds) {
    const qint64 days = AMilliseconds / 86400000;
    const qint64 seconds = AMilliseconds % 86400000 / 1000;
    // A duration, not a moment: no locale's time format (12:00:03 AM) fits.
    return Tr("Window", "%1天%2:%3:%4")
        .arg(days)
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int DurationSeconds(const QString& ADuration) {
    const int minute = ADuration.indexOf(QStringLiteral("分"));
    const int second = ADuration.indexOf(QStringLiteral("秒"));
    if (minute < 0 || second < minute)
        return -1;
    bool okM = false, okS = false;
    const int m = ADuration.left(minute).toInt(&okM);
    const int s = ADuration.mid(minute + 1, second - minute - 1).toInt(&okS);
    return okM && okS ? m * 60 + s : -1;
}

QString DurationShown(const QString& ADuration) {
    const int seconds = DurationSeconds(ADuration);
    if (seconds < 0 || CurrentUiLanguage() == TUiLanguage::Chinese)
        return ADuration;
    return Tr("Window", "%1分%2秒").arg(seconds / 60).arg(seconds % 60);
}
