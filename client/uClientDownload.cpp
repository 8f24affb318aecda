// TClient::Download: asks the song-data API for a song's play URL (up to five
// tries), fetches the audio once and saves it as "<song name>.mp3" in the save
// folder, reporting the outcome as one progress message.
#include "client/uClient.h"

#include "client/PlayUrl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {

constexpr int SongDataTries = 5;

// The song name becomes one file name in the save folder and nothing else:
// no separators, nothing Windows refuses in a name, no control characters,
// and not a name that means "no name" or a folder ("", ".", "..").
bool IsSingleFileName(const QString& AName) {
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String(".."))
        return false;
    for (const QChar c : AName) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return false;
        switch (u) {
        case '/':
        case '\\':
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace

void TClient::Download(int Aindex, const QString& song_Name, const QString& author_name,
                       const QString& Hash) {
    Q_UNUSED(author_name); // the singer plays no part in the request or the file name
    const QString failed = QStringLiteral("下载失败----") + QString::number(Aindex);
    // The hash comes from a page: encoded, it can only ever be the hash
    // parameter's value. Real hashes (hexadecimal digits) pass unchanged.
    const QString hashParam = QString::fromLatin1(QUrl::toPercentEncoding(Hash));

    for (int tries = SongDataTries; tries > 0; --tries) {
        const QString mid = QString::fromLatin1(
            QCryptographicHash::hash(GetGuid(0).toUtf8(), QCryptographicHash::Md5).toHex());
        const QString ts = GetTs(0);
        url = SongDataApiBase() + QStringLiteral("/yy/index.php?r=play/getdata&hash=") + hashParam +
              QStringLiteral("&mid=") + mid + QStringLiteral("&_=") + ts;
        HttpGet(url, rs, 0);
        if (HasPlayUrlMember(rs))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs()));
    }

    // The answer is read once more, as the tries left it; invalid JSON raises.
    if (!FindPlayUrl(rs, url)) {
        DoDspMsg(failed);
        return;
    }

    if (url.isEmpty() || !IsWebUrl(url)) {
        DoDspMsg(failed);
        return;
    }

    if (!IsSingleFileName(song_Name))
        throw Exception(QStringLiteral("The song name \"%1\" cannot be used as a file name").arg(song_Name));
    // Never fall back on the process's current folder.
    const QString saveDir = SaveDir();
    if (saveDir.isEmpty())
        throw Exception(QStringLiteral("No save folder is set"));
    const QString filePath = QDir(saveDir).filePath(song_Name + QStringLiteral(".mp3"));

    // The body goes straight into a temporary file beside the target, which is
    // renamed over it only when the whole body has arrived with status 200: a
    // transfer that fails or is refused leaves no partial file and keeps an
    // old one, and the song is never held whole in memory.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create \"%1\": %2").arg(filePath, file.errorString()));
    temprs = Fhttp->Get(url, &file);

    if (temprs->StatusCode() != 200) {
        file.cancelWriting();
        DoDspMsg(failed);
        return;
    }
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot save \"%1\": %2").arg(filePath, file.errorString()));

    DoDspMsg(QStringLiteral("下载完成----") + QString::number(Aindex));
}
