#pragma once
// The playlist as a playlist file: "<playlist name>.m3u8" in the save folder,
// listing the songs of the list that are there, in list order, for any player.
#include <QList>
#include <QString>

// A row of the list, as far as the playlist file goes.
struct TPlaylistRow {
    QString FileName; // the song's file in the save folder (empty: none)
    QString SongName;
    QString Singer;
    QString Hash;
    int ListedMs = 0; // 0: unknown
};

// The playlist file's name: the playlist's name under the rules of song file
// names (FileNames), with ".m3u8" in place of ".mp3"; "歌单.m3u8" when nothing
// of the name is left.
QString PlaylistFileName(const QString& APlaylistName);

// The file's text: "#EXTM3U", then for every row whose file is in ADir with a
// size above zero and holds the row's hash, or none (saved without tags),
// "#EXTINF:<listed seconds, or -1>,<singer> - <name>" and the file's name
// relative to ADir ("./#…" when it begins with "#"). Line ends are "\n";
// control characters in the texts become blanks.
QString PlaylistText(const QString& ADir, const QList<TPlaylistRow>& ARows, int* AListed = nullptr);

// Writes the playlist of ARows as APlaylistName's file in ADir, atomically,
// replacing a file of that name; when no row is listed and there is no such
// file, none is made. False with the reason.
bool SavePlaylistFile(const QString& ADir, const QString& APlaylistName, const QList<TPlaylistRow>& ARows,
                      QString& AWhy);
