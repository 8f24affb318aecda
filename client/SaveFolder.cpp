#include "client/SaveFolder.h"

#include "client/SongTags.h"

#include <QDir>
#include <QFileInfo>

TSavedFile JudgeSavedFile(const QString& ASaveDir, const QString& AFileName, const QString& AHash,
                          bool ASkipExisting) {
    TSavedFile out;
    if (AFileName.isEmpty() || ASaveDir.isEmpty())
        return out;
    const QFileInfo file(QDir(ASaveDir).filePath(AFileName));
    if (!file.exists())
        return out;
    out.HeldHash = file.isFile() ? SavedSongHash(file.filePath()) : QString();
    if (!out.HeldHash.isEmpty() && out.HeldHash.compare(AHash, Qt::CaseInsensitive) != 0) {
        out.Verdict = TSavedFile::Other;
        return out;
    }
    out.Verdict = ASkipExisting && file.isFile() && file.size() > 0 ? TSavedFile::Skip : TSavedFile::Own;
    return out;
}

QString NameTakenText(const QString& AFileName, const QString& ASongName, const QString& ANext) {
    return ANext.isEmpty() ? QStringLiteral("「%1」是另一首歌的文件，不会被替换；「%2」没有别的文件名可用")
                                 .arg(AFileName, ASongName)
                           : QStringLiteral("「%1」是另一首歌的文件，不会被替换；「%2」改存为「%3」")
                                 .arg(AFileName, ASongName, ANext);
}
