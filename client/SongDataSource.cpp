// The first source of play addresses: the service's song-data API, asked up
// to five times while its answers name no address.
#include "client/PlaySource.h"
#include "client/SongSteps.h"
#include "net/uSimpleClassUtils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>
#include <QUuid>

#ifndef TIVREL_SONG_DATA_API_BASE
#error "the song-data API's base must be defined by the build"
#endif

namespace {

TSourceVerdict Judge(const TSongInfo& AInfo) {
    if (const std::optional<TSourceVerdict> common = CommonVerdict(AInfo))
        return *common;
    const QString refusal = Refusal(AInfo);
    if (!refusal.isEmpty())
        return {TSourceVerdict::Refused, refusal};
    if (AInfo.HasPlayUrl)
        return {AInfo.PlayUrl().isEmpty() ? TSourceVerdict::EmptyAddress : TSourceVerdict::Address,
                AInfo.Brief};
    return {TSourceVerdict::NoAddress, AInfo.Brief};
}

} // namespace

TPlaySource SongDataSource() {
    TPlaySource source;
    source.Id = QStringLiteral("song-data");
    source.Name = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌曲数据"));
    source.DefaultAddress = QStringLiteral(TIVREL_SONG_DATA_API_BASE);
    source.Tries = 5;
    source.Request = [](const QString& AAddress, const TSongTask& ATask) {
        // The hash comes from a page: encoded, it can only ever be the hash
        // parameter's value. Real hashes (hexadecimal digits) pass unchanged.
        const QString hash = QString::fromLatin1(QUrl::toPercentEncoding(AskedHash(ATask)));
        // A fresh visitor id each time: the MD5 of a new GUID's text.
        const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString mid =
            QString::fromLatin1(QCryptographicHash::hash(guid.toUtf8(), QCryptographicHash::Md5).toHex());
        TSourceRequest request;
        request.Url = AAddress + QStringLiteral("/yy/index.php?r=play/getdata&hash=") + hash +
                      QStringLiteral("&mid=") + mid + QStringLiteral("&_=") +
                      SimpleClassUtils::TsText(QDateTime::currentMSecsSinceEpoch(), 0);
        return request;
    };
    source.Read = ReadSongData;
    source.Judge = Judge;
    return source;
}
