// The pauses that wait for something else than the time: a full disk
// (kind disk) until its folder's file system has room again, a network that
// went away (kind network) until the host whose connections failed answers.
// Members of the run's core, under its lock unless they say otherwise.
#include "client/RunCore.h"

#include "platform/CancelToken.h"
#include "platform/QLog.h"

#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <utility>

using TTime = TRunClock::TTime;

namespace {

// The host a request went to, as the run tells hosts apart.
QString HostOf(const QString& AUrl) {
    const QUrl url(AUrl);
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443));
}

constexpr qint64 KMiB = 1024 * 1024;

} // namespace

qint64 SystemFreeSpace(const QString& ADir) {
    const QStorageInfo storage(ADir);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

TSongOutcome TDownloadRunCore::CountedLocked(int AId, const TSongOutcome& AOutcome) {
    // A try the disk or the network cut costs the song nothing: it waits
    // for the pause's end. One that found an outage is given back when the
    // outage is found.
    TRunEntry& entry = List.Entry(AId);
    TSongOutcome counted = AOutcome;
    const bool cut = std::exchange(entry.PauseCut, false);
    const bool unreached = std::exchange(entry.Unreached, false);
    if (!FClosing && AOutcome.End != TSongEnd::Saved) {
        if (AOutcome.End == TSongEnd::NoSpace)
            DiskFullLocked(AOutcome.Size);
        const bool held = FRules.Pause.Kind == TPauseKind::Disk || FRules.Pause.Kind == TPauseKind::Network;
        if (AOutcome.End == TSongEnd::NoSpace || cut || (held && AOutcome.Passing()))
            counted = SongOutcome(TSongEnd::Stopped, AOutcome.Reason);
        else if (unreached && AOutcome.Passing())
            FUnreachableTries.push_back(AId);
    }
    return counted;
}

void TDownloadRunCore::Reached(int AId, const QString& AUrl, bool AAnswered) {
    std::lock_guard<std::mutex> lock(Lock);
    const QString host = HostOf(AUrl);
    TRunEntry& entry = List.Entry(AId);
    if (AAnswered) {
        FAnswered.insert(host);
        entry.Unreached = false;
        FUnreachable = 0;
        FUnreachableTries.clear();
        return;
    }
    // A host that never answered in this run is no outage: a wrong
    // address, a host that is down.
    if (!FAnswered.contains(host) || FClosing)
        return;
    entry.Unreached = true;
    if (FRules.Pause.Kind == TPauseKind::Network || FRules.Pause.Kind == TPauseKind::Disk)
        return;
    if (++FUnreachable >= FTimings.OutageFailures)
        NetworkLostLocked(AUrl);
}

void TDownloadRunCore::DiskFullLocked(qint64 ASize) {
    const qint64 need = (ASize > 0 ? ASize : 16 * KMiB) + KMiB;
    if (FRules.Pause.Kind == TPauseKind::Disk) {
        FDiskNeed = std::max(FDiskNeed, need);
        return;
    }
    FDiskNeed = need;
    FRules.Pause = TRunPause{};
    FRules.Pause.Kind = TPauseKind::Disk;
    FRules.Pause.Reason = QStringLiteral(QT_TRANSLATE_NOOP("Message", "磁盘空间不足，已暂停下载；腾出空间后自动继续"));
    FNextLook = Clock->Now() + FTimings.DiskCheck;
    // The songs still coming would meet the full disk too.
    for (int id : FRunning) {
        TRunEntry& running = List.Entry(id);
        running.PauseCut = true;
        if (running.Abort)
            running.Abort->Cancel();
    }
    TQLog::Instance().Post(llError, QStringLiteral("保存目录所在磁盘空间不足，等待至少 %1 MiB 可用空间")
                                        .arg((FDiskNeed + KMiB - 1) / KMiB));
    PauseChangedLocked();
    Clock->Notify(Wake);
}

void TDownloadRunCore::NetworkLostLocked(const QString& AUrl) {
    FUnreachable = 0;
    FProbeUrl = AUrl;
    FProbeEvery = FTimings.ProbeFirst;
    FNextLook = Clock->Now() + FProbeEvery;
    // The failures that found the outage cost no song a try, and are no
    // streak of failing songs.
    for (int id : FUnreachableTries) {
        TRunEntry& entry = List.Entry(id);
        entry.RetriesUsed = std::max(0, entry.RetriesUsed - 1);
        FRules.FailStreak = std::max(0, FRules.FailStreak - 1);
        if (entry.Status.State == TSongState::Failed) {
            entry.Queued = true;
            entry.Status.State = TSongState::Waiting;
            entry.Status.Reason.clear();
            FQueue.push_back(id);
            Changed(entry);
        }
    }
    FUnreachableTries.clear();
    FRules.Pause = TRunPause{};
    FRules.Pause.Kind = TPauseKind::Network;
    FRules.Pause.Reason = QStringLiteral(QT_TRANSLATE_NOOP("Message", "网络已断开，恢复后自动继续"));
    TQLog::Instance().Post(llError, QStringLiteral("连续 %1 次无法连接（%2），等待网络恢复")
                                        .arg(FTimings.OutageFailures)
                                        .arg(HostOf(AUrl)));
    PauseChangedLocked();
    Clock->Notify(Wake);
}

bool TDownloadRunCore::LookWhileHeld(std::unique_lock<std::mutex>& ALock, TTime ANow, TTime& ANext, bool& AHasNext) {
    const TPauseKind kind = FRules.Pause.Kind;
    if ((kind != TPauseKind::Disk && kind != TPauseKind::Network) || FClosing)
        return false;
    if (ANow < FNextLook) {
        if (!AHasNext || FNextLook < ANext)
            ANext = FNextLook;
        AHasNext = true;
        return false;
    }
    const QString dir = FOptions.SaveDir;
    const QString probe = FProbeUrl;
    const qint64 need = FDiskNeed;
    ALock.unlock();
    bool over = false;
    if (kind == TPauseKind::Disk) {
        const qint64 free = FFreeSpace(dir);
        // Unknown: the next write tells.
        over = free < 0 || free >= need;
    } else {
        try {
            if (!FProber)
                FProber = FSteps(FOptions, FCloseToken);
            over = FProber->Answers(probe);
        } catch (const std::exception&) {
            over = false;
        }
    }
    ALock.lock();
    if (FRules.Pause.Kind != kind || FClosing)
        return true;
    if (over) {
        FRules.Pause = TRunPause{};
        FDiskNeed = 0;
        PauseChangedLocked();
        Clock->Notify(Wake);
        return true;
    }
    if (kind == TPauseKind::Network) {
        FProbeEvery = std::min(FProbeEvery * 2, FTimings.ProbeMax);
        FNextLook = Clock->Now() + FProbeEvery;
    } else {
        FNextLook = Clock->Now() + FTimings.DiskCheck;
    }
    return true;
}
