// TClient::Download: asks the song-data API for a song's play URL (up to five
// tries), fetches the audio once and saves it in the save folder. Every way a
// song can end is an outcome with a reason; nothing is refused by raising.
#include "client/uClient.h"

#include "client/FileNames.h"
#include "client/PlayUrl.h"
#include "client/SongTags.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include <chrono>
#include <optional>
#include <thread>

namespace {

constexpr int SongDataTries = 5;

TSongOutcome Outcome(TSongEnd AEnd, QString AReason, int AStatus = 0) {
    TSongOutcome out;
    out.End = AEnd;
    out.Reason = std::move(AReason);
    out.Status = AStatus;
    return out;
}

// A request's failure in a few words for the log and the remark.
QString Brief(const QString& AText) {
    QString text = AText.simplified();
    if (text.size() > 120)
        text = text.left(120) + QStringLiteral("…");
    return text;
}

bool Pause(const TSongTask& ATask, int AMsecs) {
    if (ATask.Cancel)
        return ATask.Cancel->Sleep(std::chrono::milliseconds(AMsecs));
    std::this_thread::sleep_for(std::chrono::milliseconds(AMsecs));
    return true;
}

bool MayGoOn(const TSongTask& ATask) {
    if (ATask.Cancel && ATask.Cancel->Cancelled())
        return false;
    return !ATask.BeforeRequest || ATask.BeforeRequest();
}

void Log(const TSongTask& ATask, const QString& AText, TQLogLevel ALevel = llError) {
    TQLog::Instance().Post(ALevel,
                           QStringLiteral("下载 %1「%2」：%3").arg(ATask.Index).arg(ATask.SongName, AText));
}

// The tags' texts: the answer's, else the list's name and singer.
TSongTagValues TagValues(const TSongTask& ATask, const TSongInfo& AInfo) {
    TSongTagValues values;
    values.Title = AInfo.Title.isEmpty() ? ATask.SongName.trimmed() : AInfo.Title;
    values.Artist = AInfo.Artist.isEmpty() ? ATask.Singer.trimmed() : AInfo.Artist;
    values.Album = AInfo.Album;
    values.Lyrics = AInfo.Lyrics;
    return values;
}

// The received file, still temporary: a preview ends the song, and with tags
// on the answer's title, singer, album, cover and lyrics go into it. The
// outcome when the song ends here (the caller drops the file), else nothing.
std::optional<TSongOutcome> CheckAndTag(const TSongTask& ATask, QSaveFile& AFile, const TSongInfo& AInfo,
                                        TNetHTTPClient& AHttp) {
    TReceivedAudio audio(AFile);
    if (!audio.Error().isEmpty())
        return Outcome(TSongEnd::WriteError, QStringLiteral("无法读取收到的文件（%1）").arg(audio.Error()));
    if (IsShortOfListed(audio.LengthMs(), ATask.ListedMs))
        return Outcome(TSongEnd::Preview,
                       QStringLiteral("收到的音频只有 %1 秒，歌单中的歌长 %2 秒：只是试听片段，可能需要会员")
                           .arg(audio.LengthMs() / 1000)
                           .arg(ATask.ListedMs / 1000));
    if (!ATask.WriteTags)
        return std::nullopt;
    if (!audio.IsMpeg()) {
        Log(ATask, QStringLiteral("收到的文件不是可识别的 MP3，按原样保存，未写入标签"), llWarning);
        return std::nullopt;
    }
    TCoverPicture cover;
    QString why;
    if (!AInfo.CoverUrl.isEmpty() && !FetchCover(AHttp, AInfo.CoverUrl, cover, why)) {
        // A stopped run saves no song that was still on its way.
        const std::shared_ptr<TCancelToken> stop = AHttp.CancelToken();
        if (stop && stop->Cancelled())
            return Outcome(TSongEnd::Stopped, QStringLiteral("已停止"));
        Log(ATask, QStringLiteral("未取得封面，保存时不带封面（%1）").arg(Brief(why)), llWarning);
    }
    if (!audio.WriteTags(TagValues(ATask, AInfo), cover, why))
        return Outcome(TSongEnd::WriteError, QStringLiteral("无法写入标签（%1）").arg(why));
    return std::nullopt;
}

} // namespace

bool TSongOutcome::Passing() const {
    switch (End) {
    case TSongEnd::NoPlayUrl:
    case TSongEnd::Network:
    case TSongEnd::Flooded:
        return true;
    case TSongEnd::AudioStatus:
        return Status >= 500 || Status == 408 || Status == 429;
    default:
        return false;
    }
}

TSongOutcome TClient::Download(int Aindex, const QString& song_Name, const QString& author_name,
                               const QString& Hash) {
    TSongTask task;
    task.Index = Aindex;
    task.SongName = song_Name;
    task.Singer = author_name;
    task.Hash = Hash;
    task.FileName = AssignFileNames({{song_Name, author_name, Hash}}).value(0);
    const TSongOutcome outcome = DownloadSong(task);
    DoDspMsg((outcome.End == TSongEnd::Saved ? QStringLiteral("下载完成----") : QStringLiteral("下载失败----")) +
             QString::number(Aindex));
    return outcome;
}

TSongOutcome TClient::DownloadSong(const TSongTask& ATask) {
    // The hash comes from a page: encoded, it can only ever be the hash
    // parameter's value. Real hashes (hexadecimal digits) pass unchanged.
    const QString hashParam = QString::fromLatin1(QUrl::toPercentEncoding(ATask.Hash));
    bool named = false;
    for (int tries = 1; tries <= SongDataTries; ++tries) {
        if (!MayGoOn(ATask))
            return Outcome(TSongEnd::Stopped, QStringLiteral("已停止"));
        const QString mid = QString::fromLatin1(
            QCryptographicHash::hash(GetGuid(0).toUtf8(), QCryptographicHash::Md5).toHex());
        url = SongDataApiBase() + QStringLiteral("/yy/index.php?r=play/getdata&hash=") + hashParam +
              QStringLiteral("&mid=") + mid + QStringLiteral("&_=") + GetTs(0);
        temprs.reset();
        HttpGet(url, rs, temprs, 0);
        const int status = temprs ? temprs->StatusCode() : 0;
        const QString flood = FloodSignal(status, rs);
        if (!flood.isEmpty()) {
            Log(ATask, QStringLiteral("歌曲数据第 %1 次：服务要求放慢（%2）").arg(tries).arg(flood));
            return Outcome(TSongEnd::Flooded, QStringLiteral("服务提示请求过于频繁（%1）").arg(flood), status);
        }
        named = HasPlayUrlMember(rs);
        if (named)
            break;
        Log(ATask, QStringLiteral("歌曲数据第 %1 次没有播放地址：%2").arg(tries).arg(Brief(rs)));
        if (!Pause(ATask, RetryPauseMs()))
            return Outcome(TSongEnd::Stopped, QStringLiteral("已停止"));
    }
    if (!named)
        return Outcome(TSongEnd::NoPlayUrl, QStringLiteral("%1 次都没有拿到播放地址（%2）").arg(SongDataTries).arg(Brief(rs)));

    QString playUrl;
    try {
        FindPlayUrl(rs, playUrl);
    } catch (const Exception& e) {
        return Outcome(TSongEnd::NoPlayUrl, QStringLiteral("歌曲数据无法读取（%1）").arg(e.Message()));
    }
    url = playUrl;
    if (playUrl.isEmpty())
        return Outcome(TSongEnd::EmptyPlayUrl, QStringLiteral("服务没有给出播放地址，可能需要会员或已下架"));
    if (IsPreviewAnswer(rs))
        return Outcome(TSongEnd::Preview, QStringLiteral("服务只给出试听片段，可能需要会员"));
    if (!IsWebUrl(playUrl))
        return Outcome(TSongEnd::BadPlayUrl, QStringLiteral("播放地址不是网址（%1）").arg(Brief(playUrl)));
    if (ATask.FileName.isEmpty())
        return Outcome(TSongEnd::BadName, QStringLiteral("歌名和 hash 都无法用作文件名"));
    // Never fall back on the process's current folder.
    const QString saveDir = ATask.SaveDir.isEmpty() ? SaveDir() : ATask.SaveDir;
    if (saveDir.isEmpty())
        return Outcome(TSongEnd::WriteError, QStringLiteral("没有设置保存文件夹"));
    if (!MayGoOn(ATask))
        return Outcome(TSongEnd::Stopped, QStringLiteral("已停止"));
    return FetchAudio(ATask, QDir(saveDir).filePath(ATask.FileName), rs);
}

TSongOutcome TClient::FetchAudio(const TSongTask& ATask, const QString& AFilePath, const QString& AAnswer) {
    // The body goes straight into a temporary file beside the target, which is
    // renamed over it only when the whole body has arrived with status 200: a
    // transfer that fails or is refused leaves no partial file and keeps an
    // old one, and the song is never held whole in memory.
    QSaveFile file(AFilePath);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome(TSongEnd::WriteError, QStringLiteral("无法创建文件（%1）").arg(file.errorString()));
    // Only the audio's progress is shown, never the song-data answers'.
    Fhttp->SetProgress(ATask.Progress);
    struct TUnbind {
        TNetHTTPClient* Http;
        ~TUnbind() { Http->SetProgress(nullptr); }
    } unbind{Fhttp.get()};
    try {
        temprs = Fhttp->Get(url, &file);
    } catch (const Exception& e) {
        const bool writeFailed = file.error() != QFileDevice::NoError;
        const QString reason = writeFailed ? file.errorString() : e.Message();
        file.cancelWriting();
        if (ATask.Cancel && ATask.Cancel->Cancelled())
            return Outcome(TSongEnd::Stopped, QStringLiteral("已停止"));
        if (writeFailed)
            return Outcome(TSongEnd::WriteError, QStringLiteral("无法写入文件（%1）").arg(reason));
        return Outcome(TSongEnd::Network, QStringLiteral("网络错误（%1）").arg(Brief(reason)));
    }
    const int status = temprs->StatusCode();
    if (status != 200) {
        file.cancelWriting();
        const QString reason = QStringLiteral("音频请求失败：HTTP %1 %2").arg(status).arg(temprs->StatusText());
        if (status == 429)
            return Outcome(TSongEnd::Flooded, QStringLiteral("服务提示请求过于频繁（HTTP 429）"), status);
        return Outcome(TSongEnd::AudioStatus, reason.trimmed(), status);
    }
    Fhttp->SetProgress(nullptr); // a cover is no part of the song's progress

    // Read, and tagged, while it is still the temporary file: a preview or a
    // failed tag never takes the song's name.
    const TSongInfo info = ReadSongInfo(AAnswer);
    if (const std::optional<TSongOutcome> end = CheckAndTag(ATask, file, info, *Fhttp)) {
        file.cancelWriting();
        return *end;
    }
    if (!file.commit())
        return Outcome(TSongEnd::WriteError, QStringLiteral("无法保存文件（%1）").arg(file.errorString()));
    if (ATask.SaveLyrics && !info.Lyrics.isEmpty()) {
        // The song is saved whatever becomes of its lyrics.
        QString why;
        if (!SaveLyricsFile(LyricsFilePath(AFilePath), info.Lyrics, why))
            Log(ATask, QStringLiteral("歌词文件无法保存（%1）").arg(why), llWarning);
    }
    return Outcome(TSongEnd::Saved, QStringLiteral("下载完成"));
}
