#pragma once
// Times as the window shows them: the user's long time format with hours
// without a leading zero (9:05:03), and the running time of the status bar.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// The locale's long time format without its time-zone parts and with hours
// written without a leading zero ("HH:mm:ss t" -> "H:mm:ss").
QString LongTimeFormat(const QLocale& ALocale = QLocale());

// ATime in LongTimeFormat().
QString LongTimeText(const QTime& ATime, const QLocale& ALocale = QLocale());

// "<D>天<T>": D whole days between the two moments, T the rest as a time of
// day in LongTimeFormat() (26 h 3 min 4 s -> "1天2:03:04").
QString RunningTimeText(const QDateTime& AStart, const QDateTime& ANow, const QLocale& ALocale = QLocale());
