#pragma once
// The song records of a playlist's shared page: the one definition of what a
// record looks like, used by the fetch to find and count them and by the
// listing to read them. Needs no widgets.
#include <QList>
#include <QString>

#include <functional>

class QJsonObject;

// One song as the list shows it.
struct TSongRecord {
    QString SongName;
    QString Singer;
    QString Duration; // "<m>分<s>秒"
    QString Hash;
    int DurationMs = 0; // the record's "timelength"
    // The hashes of the higher qualities: "320hash" (320 kbps MP3) and
    // "sqhash" (FLAC); empty when not given.
    QString HighHash;
    QString LosslessHash;
};

// A member's value as text: strings unquoted and unescaped, numbers in their
// decimal form, objects and arrays as compact JSON, anything missing as the
// empty text.
QString JsonMemberText(const QJsonObject& AObj, const QString& AName);

// Where a record begins: an object whose first member is "hash", with the
// rest of the record on the same line ('.' stops at a line feed). Group 1 is
// the hash. A page holds songs only where this pattern matches.
const QString& SongRecordPattern();

// Where one record lies in the page text.
struct TRecordSpan {
    qsizetype Start = 0;
    qsizetype Length = 0; // 0: no closing brace on its line balances the opening one
};

// Every record of the page, in page order. A record begins at a match of
// SongRecordPattern() and ends at the closing brace that balances its opening
// one, counting only braces outside JSON strings (a backslash escapes the
// next character in a string), on the same line. Records do not overlap: one
// that begins inside another belongs to it. After a record that does not
// balance, the next one is looked for after the pattern's match.
// Takes time in proportion to the page's length, whatever the page holds.
QList<TRecordSpan> FindSongRecords(const QString& APage);

// "<minutes>分<seconds>秒" of a length in milliseconds (245000 -> 4分5秒).
QString DurationText(int AMilliseconds);
// The length that DurationText shows, in milliseconds, whole seconds (a list
// row's text back: "4分5秒" -> 245000); 0 for any other text.
int DurationTextMs(const QString& AText);

// Reads every record of the page (FindSongRecords) as a JSON object and hands
// each one that reads to AOnRecord, in page order. A record does not read
// when it does not balance, is no JSON object, or its "timelength" is missing
// or no whole number; it is skipped. Returns how many were skipped.
int ReadSongPage(const QString& APage, const std::function<void(const TSongRecord&)>& AOnRecord);

// The same, collecting the records that read; the number skipped goes to
// ASkipped when given.
QList<TSongRecord> ReadSongPage(const QString& APage, int* ASkipped = nullptr);
