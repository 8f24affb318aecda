#pragma once
// File names of saved songs. A song's name comes from the service and may hold
// anything; it must become one file name that Windows, macOS and Linux all
// accept, inside the save folder, and two different songs must never share a
// file. Free functions so they run (and are fuzzed) without a session.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The extension of every saved song, and of a lossless one. Both share a
// name's stem: the name a song is given stands for both.
inline constexpr char16_t KSongExt[] = u".mp3";
inline constexpr char16_t KLosslessExt[] = u".flac";

// A song's file name (KSongExt) with the extension of a lossless file when
// ALossless, or back; other names as they are.
QString SongFileNameAs(const QString& AFileName, bool ALossless);
// Whether a file name is a lossless song's (KLosslessExt, any case).
bool IsLosslessFileName(const QString& AFileName);

// Longest final file name, in UTF-8 bytes and in UTF-16 units: most file
// systems stop at 255, and a little room is left below that.
constexpr int KMaxFileNameUnits = 248;

// One file-name part made from outside text: characters that Windows or Linux
// refuse (\ / : * ? " < > |) become their full-width forms, control
// characters and unpaired surrogates go, blanks and dots at both ends are
// trimmed (no name begins with a dot, which would hide the file), and a Windows device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, any case) gets a "_". May be empty.
QString SafeFileNamePart(const QString& AText);

// ABase (a SafeFileNamePart) cut on a character boundary so that ABase +
// ASuffix + ".flac" (the longer extension) fits KMaxFileNameUnits, then
// ASuffix and ".mp3" appended.
// Empty when nothing of ABase would be left.
QString FitFileName(const QString& ABase, const QString& ASuffix = QString());

// A song of a list, as far as its file name goes.
struct TSongNameInput {
    QString SongName;
    QString Singer;
    QString Hash;
};

// How a song's file is named.
enum class TNamePattern {
    SongName,         // "<song name>.mp3"
    SingerSongName,   // "<singer> - <song name>.mp3" (the song name alone without a singer)
};

// The file names of a run's songs, given one song at a time in list order,
// one name per song (hash, without regard to letter case) and never the same
// name (without regard to letter case) for two songs. A song's name is the
// first free one of: its name made safe (the hash when nothing is left), then
// with " - <singer>", then " (2)", " (3)"... A name once given stays taken for
// as long as the book lives, also when its song moves on to another.
class TFileNameBook {
public:
    explicit TFileNameBook(TNamePattern APattern = TNamePattern::SongName) : FPattern(APattern) {}

    // ASong's name: the one its hash has, else the first free one. Empty when
    // neither the song's name nor its hash can be made into a file name.
    QString NameOf(const TSongNameInput& ASong);
    // ASong may not keep its name (a file of another song holds it): the next
    // free one after it becomes its name. Empty when none can be made.
    QString NextName(const TSongNameInput& ASong);

private:
    struct TGiven {
        QString Name;
        int Step = 0; // which of the song's names it is: 0 plain, 1 with the singer, n " (n)"
    };
    QString Candidate(const TSongNameInput& ASong, int AStep) const;
    // The first free name from AStep on; AStep becomes its step.
    QString FreeFrom(const TSongNameInput& ASong, int& AStep) const;

    TNamePattern FPattern;
    QHash<QString, TGiven> FByHash; // by case-folded hash
    QSet<QString> FTaken;           // case-folded names given
};

// The file name (".mp3" included) of every song of a list, as a fresh
// TFileNameBook gives them in list order: the same list always gives the same
// names, and rows with the same hash share one name.
QStringList AssignFileNames(const QList<TSongNameInput>& ASongs, TNamePattern APattern = TNamePattern::SongName);
