// TClient::Download: asks the song-data API for a song's play URL (up to five
// tries), fetches the audio once and saves it as "<song name>.mp3" in the save
// folder, reporting the outcome as one progress message.
#include "client/uClient.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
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

// Only web addresses are fetched: a play URL from the answer must never make
// the client read a local file or speak another protocol.
bool IsWebUrl(const QString& AUrl) {
    const QString scheme = QUrl(AUrl).scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

void TClient::Download(int Aindex, const QString& song_Name, const QString& author_name,
                       const QString& Hash) {
    Q_UNUSED(author_name); // the singer plays no part in the request or the file name
    const QRegularExpression playUrlPattern(QStringLiteral("\"play_url\":\"(.*?)\""));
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
        if (playUrlPattern.match(rs).hasMatch())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs()));
    }

    if (!playUrlPattern.match(rs).hasMatch()) {
        DoDspMsg(failed);
        return;
    }

    {
        QJsonParseError parseError;
        const QJsonDocument answer = QJsonDocument::fromJson(rs.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw Exception(QStringLiteral("The song data answer is not valid JSON: %1 (at %2)")
                                .arg(parseError.errorString())
                                .arg(parseError.offset));
        url = answer.object()
                  .value(QLatin1String("data"))
                  .toObject()
                  .value(QLatin1String("play_url"))
                  .toString();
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

    QBuffer audio;
    audio.open(QIODevice::ReadWrite);
    temprs = Fhttp->Get(url, &audio);

    if (temprs->StatusCode() != 200) {
        DoDspMsg(failed);
        return;
    }

    // Written to a temporary file beside the target and renamed over it only
    // when whole: a failed save leaves no partial file and keeps an old one.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create \"%1\": %2").arg(filePath, file.errorString()));
    const QByteArray& body = audio.data();
    if (file.write(body) != body.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(filePath, reason));
    }
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot save \"%1\": %2").arg(filePath, file.errorString()));

    DoDspMsg(QStringLiteral("下载完成----") + QString::number(Aindex));
}
