#include "client/SaveFolder.h"

#include "client/FileNames.h"
#include "client/SongTags.h"

#include <QDir>
#include <QFileInfo>

TSavedFile JudgeSavedFile(const QString& ASaveDir, const QString& AFileName, const QString& AHash, bool ASkipExisting,
                          TQuality AQuality) {
    TSavedFile own;
    if (AFileName.isEmpty() || ASaveDir.isEmpty())
        return own;
    const QDir dir(ASaveDir);
    for (const bool lossless : {true, false}) {
        const QString name = SongFileNameAs(AFileName, lossless);
        const QFileInfo file(dir.filePath(name));
        if (!file.exists())
            continue;
        const QString held = file.isFile() ? SavedSongHash(file.filePath()) : QString();
        if (!held.isEmpty() && held.compare(AHash, Qt::CaseInsensitive) != 0)
            return {TSavedFile::Other, held, name};
        if (own.Verdict == TSavedFile::Skip)
            continue;
        const TQuality quality = lossless                                  ? TQuality::Lossless
                                 : SavedAudioKbps(file.filePath()) >= 256 ? TQuality::High
                                                                           : TQuality::Standard;
        if (ASkipExisting && quality >= AQuality && file.isFile() && file.size() > 0)
            own = {TSavedFile::Skip, held, name};
        else if (own.Verdict == TSavedFile::Free)
            own = {TSavedFile::Own, held, name};
    }
    return own;
}

QString NameTakenText(const QString& AFileName, const QString& ASongName, const QString& ANext) {
    if (ANext.isEmpty())
        //: %1 stays as it is, %2 stays as it is: a file's and a song's names
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "「%1」是另一首歌的文件，不会被替换；「%2」没有别的文件名可用"))
            .arg(AFileName, ASongName);
    //: %1 stays as it is, %2 stays as it is, %3 stays as it is: file and song names
    return QStringLiteral(QT_TRANSLATE_NOOP("Message", "「%1」是另一首歌的文件，不会被替换；「%2」改存为「%3」"))
        .arg(AFileName, ASongName, ANext);
}
