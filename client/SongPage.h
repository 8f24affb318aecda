#pragma once
// The song records of a playlist's shared page: the one definition of what a
// record looks like, used by the fetch to find and count them and by the
// listing to read them. Needs no widgets.
#include <QList>
#include <QString>

#include <functional>

// One song as the list shows it.
struct TSongRecord {
    QString SongName;
    QString Singer;
    QString Duration; // "<m>分<s>秒"
    QString Hash;
    int DurationMs = 0; // the record's "timelength"
};

// The pattern of one record: an object that starts with a "hash" member and
// lies on one line, up to its first closing brace ('.' stops at a line feed).
// Group 1 is the hash.
const QString& SongRecordPattern();

// How many records the page holds.
int CountSongRecords(const QString& APage);

// "<minutes>分<seconds>秒" of a length in milliseconds (245000 -> 4分5秒).
QString DurationText(int AMilliseconds);
// The length that DurationText shows, in milliseconds, whole seconds (a list
// row's text back: "4分5秒" -> 245000); 0 for any other text.
int DurationTextMs(const QString& AText);

// Finds every record of the page (SongRecordPattern) and hands it to
// AOnRecord, in page order. A record that is no JSON object, or whose
// "timelength" is missing or no whole number, raises Exception; the records
// before it have been handed over by then.
void ReadSongPage(const QString& APage, const std::function<void(const TSongRecord&)>& AOnRecord);

// The same, collecting the records.
QList<TSongRecord> ReadSongPage(const QString& APage);
