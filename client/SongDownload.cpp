#include "client/SongDownload.h"

#include "platform/CancelToken.h"
#include "platform/QLog.h"

#include <optional>
#include <utility>

namespace {

void Log(const TSongTask& ATask, const QString& AText) {
    LogSong(ATask.Index, ATask.SongName, AText);
}

bool MayGoOn(const TSongTask& ATask) {
    if (ATask.Cancel && ATask.Cancel->Cancelled())
        return false;
    return !ATask.BeforeRequest || ATask.BeforeRequest();
}

TSongOutcome Stopped() {
    return SongOutcome(TSongEnd::Stopped, QStringLiteral("已停止"));
}

} // namespace

namespace {

// What a song-data answer of either source ends the download with, if it
// ends it: no answer, a flood, a song to be paid for.
std::optional<TSongOutcome> EndsDownload(const TSongTask& ATask, const TSongInfo& AInfo, const QString& AWhat,
                                         int ATry) {
    if (!AInfo.Answered) {
        Log(ATask, QStringLiteral("%1第 %2 次没有回应：%3").arg(AWhat).arg(ATry).arg(AInfo.Brief));
        return SongOutcome(TSongEnd::NoConnection, QStringLiteral("无法连接服务器（%1）").arg(AInfo.Brief));
    }
    const QString flood = FloodSignal(AInfo);
    if (!flood.isEmpty()) {
        Log(ATask, QStringLiteral("%1第 %2 次：服务要求放慢（%3）").arg(AWhat).arg(ATry).arg(flood));
        return SongOutcome(TSongEnd::Flooded, FloodReason(flood), AInfo.HttpStatus);
    }
    if (AInfo.Paid) {
        Log(ATask, QStringLiteral("%1：需要付费（%2）").arg(AWhat, AInfo.Brief));
        return SongOutcome(TSongEnd::Paid, QStringLiteral("需要付费"));
    }
    return std::nullopt;
}

// The audio from each address of AInfo in turn, until one is saved or a
// failure says the others would not do better.
TSongOutcome FetchFromAddresses(TSongSteps& ASteps, const TSongTask& ATask, const TSongInfo& AInfo) {
    QStringList addresses;
    for (const QString& url : AInfo.PlayUrls)
        if (IsWebUrl(url))
            addresses.append(url);
    if (addresses.isEmpty())
        return SongOutcome(TSongEnd::BadPlayUrl, QStringLiteral("播放地址不是网址（%1）").arg(AnswerBrief(AInfo.PlayUrl())));
    bool passing = false;
    TSongOutcome outcome;
    for (int i = 0; i < addresses.size(); ++i) {
        if (i > 0 && !MayGoOn(ATask))
            return Stopped();
        TSongInfo one = AInfo;
        one.PlayUrls = QStringList{addresses[i]};
        outcome = ASteps.FetchAudio(ATask, one);
        switch (outcome.End) {
        case TSongEnd::Saved:
        case TSongEnd::Stopped:
        case TSongEnd::Flooded:
        case TSongEnd::WriteError:
        case TSongEnd::NoSpace:
        case TSongEnd::BadName:
        case TSongEnd::Preview:
            return outcome;
        default:
            break;
        }
        passing = passing || outcome.Passing();
        if (i + 1 < addresses.size())
            Log(ATask, QStringLiteral("地址 %1 未成功（%2），换下一个地址").arg(i + 1).arg(outcome.Reason));
    }
    outcome.EarlierPassing = passing;
    return outcome;
}

} // namespace

TSongOutcome DownloadSongWith(TSongSteps& ASteps, const TSongTask& ATask) {
    const std::shared_ptr<TRunClock> clock = ATask.Clock ? ATask.Clock : RealRunClock();
    TSongInfo info;
    // Why the second source is asked, for the reason when it has nothing.
    QString firstSource;
    bool emptyAddress = false;
    const bool aheadFirst = ATask.Ahead && !ATask.Ahead->SecondSource;
    const bool aheadSecond = ATask.Ahead && ATask.Ahead->SecondSource;
    if (!ATask.SecondSourceOnly) {
        for (int tries = 1; tries <= SongDataTries; ++tries) {
            if (!MayGoOn(ATask))
                return Stopped();
            info = tries == 1 && aheadFirst ? ATask.Ahead->Info : ASteps.AskSongData(ATask);
            if (const std::optional<TSongOutcome> end = EndsDownload(ATask, info, QStringLiteral("歌曲数据"), tries))
                return *end;
            const QString refusal = Refusal(info);
            if (!refusal.isEmpty()) {
                Log(ATask, QStringLiteral("歌曲数据第 %1 次：%2，改问移动端接口").arg(tries).arg(refusal));
                if (ATask.OnRefused)
                    ATask.OnRefused(info.Code);
                firstSource = refusal;
                break;
            }
            if (info.HasPlayUrl && info.PlayUrl().isEmpty()) {
                Log(ATask, QStringLiteral("歌曲数据第 %1 次：播放地址为空，改问移动端接口").arg(tries));
                emptyAddress = true;
                break;
            }
            if (info.HasPlayUrl)
                break;
            firstSource = info.Brief;
            Log(ATask, QStringLiteral("歌曲数据第 %1 次没有播放地址：%2").arg(tries).arg(info.Brief));
            if (!clock->Sleep(ATask.SongDataPause, ATask.Cancel))
                return Stopped();
        }
        if (info.HasPlayUrl && !emptyAddress && info.Preview)
            return SongOutcome(TSongEnd::Preview, QStringLiteral("服务只给出试听片段，可能需要会员"));
    }
    if (ATask.SecondSourceOnly || emptyAddress || !info.HasPlayUrl) {
        if (!MayGoOn(ATask))
            return Stopped();
        const TSongInfo second = aheadSecond ? ATask.Ahead->Info : ASteps.AskSongInfo(ATask);
        if (const std::optional<TSongOutcome> end = EndsDownload(ATask, second, QStringLiteral("移动端接口"), 1))
            return *end;
        if (second.PlayUrls.isEmpty()) {
            Log(ATask, QStringLiteral("移动端接口没有播放地址：%1").arg(second.Brief));
            // The service's own words when it says the song cannot be had.
            if (second.Status == 0 && !second.ErrorText.isEmpty())
                return SongOutcome(TSongEnd::Unavailable, second.ErrorText);
            if (emptyAddress)
                return SongOutcome(TSongEnd::EmptyPlayUrl, QStringLiteral("服务没有给出播放地址，可能需要会员或已下架"));
            if (ATask.SecondSourceOnly || !Refusal(info).isEmpty())
                return SongOutcome(TSongEnd::NoPlayUrl,
                                   QStringLiteral("没有拿到播放地址（%1；移动端接口：%2）")
                                       .arg(firstSource.isEmpty() ? QStringLiteral("歌曲数据接口拒绝") : firstSource,
                                            second.Brief));
            return SongOutcome(TSongEnd::NoPlayUrl,
                               QStringLiteral("%1 次都没有拿到播放地址（%2）").arg(SongDataTries).arg(firstSource));
        }
        // The list's name and singer, the first source's words, the second's
        // where the first said nothing.
        TSongInfo merged = second;
        if (info.Readable) {
            for (auto [mine, theirs] : {std::pair{&merged.Title, &info.Title}, std::pair{&merged.Artist, &info.Artist},
                                        std::pair{&merged.Album, &info.Album}, std::pair{&merged.CoverUrl, &info.CoverUrl},
                                        std::pair{&merged.Lyrics, &info.Lyrics}})
                if (!theirs->isEmpty())
                    *mine = *theirs;
        }
        info = merged;
    }
    if (ATask.FileName.isEmpty())
        return SongOutcome(TSongEnd::BadName, QStringLiteral("歌名和 hash 都无法用作文件名"));
    // Never fall back on the process's current folder.
    if (ATask.SaveDir.isEmpty())
        return SongOutcome(TSongEnd::WriteError, QStringLiteral("没有设置保存文件夹"));
    if (!MayGoOn(ATask))
        return Stopped();
    if (ATask.OnAudio)
        ATask.OnAudio();
    return FetchFromAddresses(ASteps, ATask, info);
}
