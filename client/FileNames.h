#pragma once
// File names of saved songs. A song's name comes from the service and may hold
// anything; it must become one file name that Windows, macOS and Linux all
// accept, inside the save folder, and two different songs must never share a
// file. Free functions so they run (and are fuzzed) without a session.
#include <QList>
#include <QString>
#include <QStringList>

// The extension of every saved song.
inline constexpr char16_t KSongExt[] = u".mp3";

// Longest final file name, in UTF-8 bytes and in UTF-16 units: the atomic
// save's temporary name adds 7 and most file systems stop at 255.
constexpr int KMaxFileNameUnits = 248;

// One file-name part made from outside text: characters that Windows or Linux
// refuse (\ / : * ? " < > |) become their full-width forms, control
// characters and unpaired surrogates go, blanks at both ends and dots at the
// end are trimmed, and a Windows device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, any case) gets a "_". May be empty.
QString SafeFileNamePart(const QString& AText);

// ABase (a SafeFileNamePart) cut on a character boundary so that ABase +
// ASuffix + ".mp3" fits KMaxFileNameUnits, then ASuffix and ".mp3" appended.
// Empty when nothing of ABase would be left.
QString FitFileName(const QString& ABase, const QString& ASuffix = QString());

// A song of a list, as far as its file name goes.
struct TSongNameInput {
    QString SongName;
    QString Singer;
    QString Hash;
};

// The file name (".mp3" included) of every song of a list, decided in list
// order so that the same list always gives the same names: the song's name
// made safe (the hash when nothing is left); a different song (another hash)
// whose name is already taken, compared without regard to letter case, gets
// " - <singer>", then " (2)", " (3)"...; rows with the same hash share one
// name. An empty name: neither the song's name nor its hash can be made into
// a file name.
// How a song's file is named.
enum class TNamePattern {
    SongName,         // "<song name>.mp3"
    SingerSongName,   // "<singer> - <song name>.mp3" (the song name alone without a singer)
};

QStringList AssignFileNames(const QList<TSongNameInput>& ASongs, TNamePattern APattern = TNamePattern::SongName);
