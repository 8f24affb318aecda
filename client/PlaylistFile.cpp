#include "client/PlaylistFile.h"

#include "client/FileNames.h"
#include "client/SongTags.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A text on one line of the file: no line break or other control character
// can start a line of its own.
QString OneLine(const QString& AText) {
    QString out = AText;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return out.simplified();
}

} // namespace

QString PlaylistFileName(const QString& APlaylistName) {
    // Room for ".m3u8" is room for one more character before ".mp3".
    QString name = FitFileName(SafeFileNamePart(APlaylistName), QStringLiteral("x"));
    if (name.isEmpty())
        name = FitFileName(QStringLiteral("歌单"), QStringLiteral("x"));
    name.chop(int(QStringLiteral("x").size() + QStringView(KSongExt).size()));
    return name + QStringLiteral(".m3u8");
}

QString PlaylistText(const QString& ADir, const QList<TPlaylistRow>& ARows, int* AListed) {
    const QDir dir(ADir);
    QString text = QStringLiteral("#EXTM3U\n");
    int listed = 0;
    // The song's file at AName: there, and holding its hash or none.
    const auto songsFile = [&dir](const TPlaylistRow& ARow, const QString& AName) {
        const QString path = dir.filePath(AName);
        const QFileInfo info(path);
        if (AName.isEmpty() || !info.isFile() || info.size() <= 0)
            return false;
        const QString held = SavedSongHash(path);
        return held.isEmpty() || held.compare(ARow.Hash.trimmed(), Qt::CaseInsensitive) == 0;
    };
    for (const TPlaylistRow& row : ARows) {
        // The row's file, else the one of the other kind under its stem (a
        // song skipped for a lossless file it had, or the other way round).
        QString name = row.FileName;
        if (!songsFile(row, name))
            name = SongFileNameAs(row.FileName, !IsLosslessFileName(row.FileName));
        if (!songsFile(row, name))
            continue;
        const QString singer = OneLine(row.Singer);
        const QString song = OneLine(row.SongName);
        text += QStringLiteral("#EXTINF:%1,%2\n")
                    .arg(row.ListedMs > 0 ? row.ListedMs / 1000 : -1)
                    .arg(singer.isEmpty() ? song : singer + QStringLiteral(" - ") + song);
        text += (name.startsWith(QLatin1Char('#')) ? QStringLiteral("./") : QString()) + name + QLatin1Char('\n');
        ++listed;
    }
    if (AListed)
        *AListed = listed;
    return text;
}

bool SavePlaylistFile(const QString& ADir, const QString& APlaylistName, const QList<TPlaylistRow>& ARows,
                      QString& AWhy) {
    const QString path = QDir(ADir).filePath(PlaylistFileName(APlaylistName));
    int listed = 0;
    const QString text = PlaylistText(ADir, ARows, &listed);
    // Nothing to list and no file to bring up to date: no empty file.
    if (listed == 0 && !QFileInfo::exists(path))
        return true;
    return SaveTextFile(path, text, AWhy);
}
