// The second source of play addresses: the service's mobile play-info
// request, asked once, as a phone's browser asks it.
#include "client/PlaySource.h"
#include "client/SongSteps.h"

#include <QUrl>

#ifndef TIVREL_SONG_INFO_API_BASE
#error "the play-info API's base must be defined by the build"
#endif

namespace {

TSourceVerdict Judge(const TSongInfo& AInfo) {
    if (const std::optional<TSourceVerdict> common = CommonVerdict(AInfo))
        return *common;
    if (!AInfo.PlayUrls.isEmpty())
        return {TSourceVerdict::Address, AInfo.Brief};
    // The service's own words when it says the song cannot be had.
    if (AInfo.Status == 0 && !AInfo.ErrorText.isEmpty())
        return {TSourceVerdict::Unavailable, AInfo.ErrorText};
    return {TSourceVerdict::NoAddress, AInfo.Brief};
}

} // namespace

TPlaySource PlayInfoSource() {
    TPlaySource source;
    source.Id = QStringLiteral("play-info");
    source.Name = QStringLiteral(QT_TRANSLATE_NOOP("Message", "移动端接口"));
    source.DefaultAddress = QStringLiteral(TIVREL_SONG_INFO_API_BASE);
    source.Tries = 1;
    source.Request = [](const QString& AAddress, const TSongTask& ATask) {
        TSourceRequest request;
        request.Url = AAddress + QStringLiteral("/app/i/getSongInfo.php?cmd=playInfo&hash=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(AskedHash(ATask)));
        request.Headers = {{QStringLiteral("Referer"), AAddress + QLatin1Char('/')}};
        request.UserAgent =
            QStringLiteral("Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like "
                           "Gecko) Chrome/120.0.0.0 Mobile Safari/537.36");
        return request;
    };
    source.Read = ReadSongInfoAnswer;
    source.Judge = Judge;
    return source;
}
