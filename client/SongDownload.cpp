#include "client/SongDownload.h"

#include "platform/CancelToken.h"
#include "platform/QLog.h"

namespace {

void Log(const TSongTask& ATask, const QString& AText) {
    TQLog::Instance().Post(llError, QStringLiteral("下载 %1「%2」：%3").arg(ATask.Index).arg(ATask.SongName, AText));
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

bool TSongOutcome::Passing() const {
    switch (End) {
    case TSongEnd::NoPlayUrl:
    case TSongEnd::Network:
    case TSongEnd::NoConnection:
    case TSongEnd::NotAudio:
    case TSongEnd::Flooded:
        return true;
    case TSongEnd::AudioStatus:
        return Status >= 500 || Status == 408 || Status == 429;
    default:
        return false;
    }
}

TSongOutcome SongOutcome(TSongEnd AEnd, QString AReason, int AStatus) {
    TSongOutcome out;
    out.End = AEnd;
    out.Reason = std::move(AReason);
    out.Status = AStatus;
    return out;
}

TSongOutcome DownloadSongWith(TSongSteps& ASteps, const TSongTask& ATask) {
    const std::shared_ptr<TRunClock> clock = ATask.Clock ? ATask.Clock : RealRunClock();
    TSongInfo info;
    QString last; // the last answer in a few words
    for (int tries = 1; tries <= SongDataTries; ++tries) {
        if (!MayGoOn(ATask))
            return Stopped();
        info = ASteps.AskSongData(ATask);
        // The network, not the service: said as such, and tried again later
        // like a cut transfer.
        if (!info.Answered) {
            Log(ATask, QStringLiteral("歌曲数据第 %1 次没有回应：%2").arg(tries).arg(info.Brief));
            return SongOutcome(TSongEnd::NoConnection, QStringLiteral("无法连接服务器（%1）").arg(info.Brief));
        }
        const QString flood = FloodSignal(info);
        if (!flood.isEmpty()) {
            Log(ATask, QStringLiteral("歌曲数据第 %1 次：服务要求放慢（%2）").arg(tries).arg(flood));
            return SongOutcome(TSongEnd::Flooded, QStringLiteral("服务提示请求过于频繁（%1）").arg(flood),
                               info.HttpStatus);
        }
        if (info.HasPlayUrl)
            break;
        last = info.Brief;
        Log(ATask, QStringLiteral("歌曲数据第 %1 次没有播放地址：%2").arg(tries).arg(last));
        if (!clock->Sleep(ATask.SongDataPause, ATask.Cancel))
            return Stopped();
    }
    if (!info.HasPlayUrl)
        return SongOutcome(TSongEnd::NoPlayUrl,
                           QStringLiteral("%1 次都没有拿到播放地址（%2）").arg(SongDataTries).arg(last));
    const QString playUrl = info.PlayUrl();
    if (playUrl.isEmpty())
        return SongOutcome(TSongEnd::EmptyPlayUrl, QStringLiteral("服务没有给出播放地址，可能需要会员或已下架"));
    if (info.Preview)
        return SongOutcome(TSongEnd::Preview, QStringLiteral("服务只给出试听片段，可能需要会员"));
    if (!IsWebUrl(playUrl))
        return SongOutcome(TSongEnd::BadPlayUrl, QStringLiteral("播放地址不是网址（%1）").arg(AnswerBrief(playUrl)));
    if (ATask.FileName.isEmpty())
        return SongOutcome(TSongEnd::BadName, QStringLiteral("歌名和 hash 都无法用作文件名"));
    // Never fall back on the process's current folder.
    if (ATask.SaveDir.isEmpty())
        return SongOutcome(TSongEnd::WriteError, QStringLiteral("没有设置保存文件夹"));
    if (!MayGoOn(ATask))
        return Stopped();
    return ASteps.FetchAudio(ATask, info);
}
