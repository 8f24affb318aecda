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
    for (const TPlaylistRow& row : ARows) {
        if (row.FileName.isEmpty())
            continue;
        const QString path = dir.filePath(row.FileName);
        const QFileInfo info(path);
        if (!info.isFile() || info.size() <= 0)
            continue;
        const QString held = SavedSongHash(path);
        if (!held.isEmpty() && held.compare(row.Hash.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        const QString singer = OneLine(row.Singer);
        const QString song = OneLine(row.SongName);
        text += QStringLiteral("#EXTINF:%1,%2\n")
                    .arg(row.ListedMs > 0 ? row.ListedMs / 1000 : -1)
                    .arg(singer.isEmpty() ? song : singer + QStringLiteral(" - ") + song);
        text += (row.FileName.startsWith(QLatin1Char('#')) ? QStringLiteral("./") : QString()) + row.FileName +
                QLatin1Char('\n');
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
