#pragma once
// Times as the window shows them: the user's long time format with hours
// without a leading zero (9:05:03) for the moments of the message pane, and
// the running time of the status bar, a duration, the same in every locale.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// The locale's long time format without its time-zone parts and with hours
// written without a leading zero ("HH:mm:ss t" -> "H:mm:ss").
QString LongTimeFormat(const QLocale& ALocale = QLocale());

// ATime in LongTimeFormat().
QString LongTimeText(const QTime& ATime, const QLocale& ALocale = QLocale());

// "<D>天<H>:<mm>:<ss>": D whole days between the two moments, then the hours
// (no leading zero), minutes and seconds of the rest, in ASCII digits
// whatever the locale (26 h 3 min 4 s -> "1天2:03:04"; in English "1d 2:03:04").
QString RunningTimeText(const QDateTime& AStart, const QDateTime& ANow);
// The same for a duration of AMilliseconds (not negative).
QString RunningTimeText(qint64 AMilliseconds);

// A listed song's duration ("4分29秒", as the share page's records are read)
// in seconds, for sorting; -1 when it does not read.
int DurationSeconds(const QString& ADuration);
// The duration as the song list and the command line's listing show it: as
// read in Chinese, its minutes and seconds in the interface's language
// otherwise.
QString DurationShown(const QString& ADuration);
