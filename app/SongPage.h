#pragma once
// Reading the song records out of a playlist's shared page. Kept apart from the
// window so it runs (and is tested) without widgets.
#include <QList>
#include <QString>

#include <functional>

// One song as the list shows it.
struct TSongRecord {
    QString SongName;
    QString Singer;
    QString Duration; // "<m>分<s>秒"
    QString Hash;
};

// "<minutes>分<seconds>秒" of a length in milliseconds (245000 -> 4分5秒).
QString DurationText(int AMilliseconds);

// Finds every record of the page (an object that starts with a "hash" member
// and lies on one line, up to its first closing brace) and hands it to
// AOnRecord, in page order. A record that is no JSON object, or whose
// "timelength" is missing or no whole number, raises Exception; the records
// before it have been handed over by then.
void ReadSongPage(const QString& APage, const std::function<void(const TSongRecord&)>& AOnRecord);

// The same, collecting the records.
QList<TSongRecord> ReadSongPage(const QString& APage);
