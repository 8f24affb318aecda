#include "client/RunAhead.h"

#include "client/RunCore.h"
#include "client/SaveFolder.h"
#include "platform/CancelToken.h"
#include "platform/NetHttpClient.h"

#include <algorithm>
#include <future>

using TTime = TRunClock::TTime;

bool AheadFresh(TTime AAnsweredAt, TTime ANow, const TRunTimings& ATimings) {
    return ANow - AAnsweredAt < ATimings.AheadAge;
}

TAheadPick PickAhead(const std::vector<TAheadRunning>& ARunning, const std::vector<TAheadWaiting>& AWaiting,
                     TTime ANow, const TRunTimings& ATimings) {
    TAheadPick pick;
    const std::chrono::milliseconds look = std::max(ATimings.AheadLook, std::chrono::milliseconds(1));
    // The running songs whose audio is on its way, and those of them that
    // have passed the point where the next waiting song's address is asked
    // for; when the others are looked at again.
    int inAudio = 0;
    int due = 0;
    TTime lookAgain = TRunClock::Never;
    for (const TAheadRunning& song : ARunning) {
        if (!song.InAudio)
            continue;
        ++inAudio;
        const TTime after = song.AudioAt + ATimings.AheadAfter;
        const bool past = song.Total > 0 ? song.Received * 2 >= song.Total : ANow >= after;
        if (past)
            ++due;
        else
            lookAgain = std::min(lookAgain, song.Total > 0 ? ANow + look : std::min(after, ANow + look));
    }
    // The waiting songs in the order they start: the first `due` of them
    // (songs to be skipped left out) are to have an address by now, the
    // next ones when more running songs pass their point.
    int k = 0;
    for (const TAheadWaiting& song : AWaiting) {
        if (k >= inAudio)
            break;
        if (song.NotNeeded)
            continue;
        const bool covered = song.Asking || (song.Answered && AheadFresh(song.AnsweredAt, ANow, ATimings));
        if (k < due) {
            if (!covered) {
                pick.Id = song.Id;
                return pick;
            }
            if (!song.Asking)
                pick.Next =
                    std::min(pick.Next, song.AnsweredAt + ATimings.AheadAge); // asked again once it is old
        } else if (!covered) {
            pick.Next = std::min(pick.Next, lookAgain);
            break;
        }
        ++k;
    }
    return pick;
}

int TDownloadRunCore::AheadCandidateLocked(TTime ANow, TTime& ANext) const {
    ANext = TRunClock::Never;
    if (!FOptions.AskAhead || FClosing || Done)
        return -1;
    if (FRules.Pause.Holds(ANow)) {
        ANext = FRules.Pause.Until.value_or(TRunClock::Never);
        return -1;
    }
    std::vector<TAheadRunning> running;
    running.reserve(FRunning.size());
    int inAudio = 0;
    for (int id : FRunning) {
        const TRunEntry& entry = List.Entry(id);
        TAheadRunning song;
        song.InAudio = entry.InAudio;
        song.AudioAt = entry.AudioAt;
        if (entry.Progress) {
            song.Received = entry.Progress->Received.load();
            song.Total = entry.Progress->Total.load();
        }
        inAudio += song.InAudio;
        running.push_back(song);
    }
    // As many waiting songs as the pick can look at: one per song in audio,
    // songs to be skipped besides.
    std::vector<TAheadWaiting> waiting;
    for (auto it = FQueue.begin(); it != FQueue.end() && inAudio > 0; ++it) {
        const TRunEntry& entry = List.Entry(*it);
        waiting.push_back(TAheadWaiting{*it, entry.AheadNotNeeded, entry.AheadAsking, entry.Ahead.has_value(),
                                        entry.AheadAt});
        inAudio -= !entry.AheadNotNeeded;
    }
    const TAheadPick pick = PickAhead(running, waiting, ANow, FTimings);
    ANext = pick.Next;
    return pick.Id;
}

bool TDownloadRunCore::AheadAnsweredLocked(int AId, const TSongInfo& AInfo, const TPlaySource& ASource) {
    TRunEntry& entry = List.Entry(AId);
    const auto log = [&](const QString& AText) {
        LogSong(entry.Status.Positions.value(0), entry.SongName,
                QStringLiteral("提前请求%1：%2").arg(ASource.Name, AText));
    };
    if (FCloseToken->Cancelled())
        return false;
    // Judged as the song's download judges it; what would end a try or turn
    // to the next source is left to the song, with no try of it used.
    const TSourceVerdict verdict = ASource.Judge(AInfo);
    if (verdict.What == TSourceVerdict::NoAnswer) {
        log(QStringLiteral("没有回应（%1），开始下载时再请求").arg(AInfo.Brief));
        return false;
    }
    if (verdict.What == TSourceVerdict::Flooded) {
        // The run pauses, and the song asks for itself.
        log(QStringLiteral("服务要求放慢（%1）").arg(verdict.Why));
        PauseRunLocked(TPauseKind::Flood, FloodReason(verdict.Why));
        return false;
    }
    if (verdict.What == TSourceVerdict::Refused) {
        const int at = SourceIndex(FOptions.Sources, ASource.Id);
        log(verdict.Why + QStringLiteral("，改问") + FOptions.Sources.value(at + 1).Name);
        SourceRefusedLocked(AId, ASource.Id, AInfo.Code);
        return false;
    }
    entry.Ahead = TAheadAnswer{AInfo, ASource.Id, {}};
    entry.AheadAt = Clock->Now();
    return true;
}

void TDownloadRunCore::TakeAhead(int AId, TSongTask& ATask) {
    std::unique_lock<std::mutex> lock(Lock);
    while (List.Entry(AId).AheadAsking)
        Clock->WaitUntil(lock, Wake, TRunClock::Never);
    TRunEntry& entry = List.Entry(AId);
    if (!entry.Ahead)
        return;
    std::optional<TAheadAnswer> ahead = std::move(entry.Ahead);
    entry.Ahead.reset();
    if (!AheadFresh(entry.AheadAt, Clock->Now(), FTimings)) {
        LogSong(ATask.Index, entry.SongName,
                QStringLiteral("提前拿到的回答已超过 %1 秒，重新请求").arg(SecondsText(FTimings.AheadAge)));
        return;
    }
    // The song begins at the source that answered: one the run now skips is
    // still of use when its answer names an address.
    if (SourceIndex(ATask.Sources, ahead->Source) < SourceIndex(ATask.Sources, ATask.StartSource) &&
        ahead->Info.PlayUrls.isEmpty())
        return;
    ATask.StartSource = ahead->Source;
    ATask.Ahead = std::move(ahead);
}

void TDownloadRunCore::AskAheadLoop() {
    std::unique_ptr<TSongSteps> steps;
    std::unique_lock<std::mutex> lock(Lock);
    while (!Done) {
        TTime next;
        const int id = AheadCandidateLocked(Clock->Now(), next);
        if (id < 0) {
            Clock->WaitUntil(lock, Wake, next);
            continue;
        }
        List.Entry(id).AheadAsking = true;
        FAsking = true;
        const TSongTask task = TaskLocked(id);
        const TPlaySource source =
            FOptions.Sources.value(std::max(0, SourceIndex(FOptions.Sources, FStartSource)));
        lock.unlock();
        // Outside the lock: the folder is read, the service asked.
        const bool skip =
            FOptions.SkipExisting &&
            JudgeSavedFile(task.SaveDir, task.FileName, task.Hash, true, task.Quality).Verdict == TSavedFile::Skip;
        TSongInfo info;
        if (!skip) {
            try {
                if (!steps)
                    steps = FSteps(FOptions, FCloseToken);
                info = steps->Ask(source, task);
            } catch (const std::exception& e) {
                info = NoAnswer(QString::fromUtf8(e.what()));
            }
        }
        lock.lock();
        TRunEntry& entry = List.Entry(id);
        entry.AheadAsking = false;
        bool kept = false;
        if (skip)
            entry.AheadNotNeeded = true;
        else
            kept = AheadAnsweredLocked(id, info, source);
        // With tags on, the cover of an address kept comes ahead too: the
        // song's job takes it (waiting for it if need be) instead of asking
        // for it after its audio.
        const bool cover = kept && FOptions.WriteTags && !info.CoverUrl.isEmpty() && !info.PlayUrls.isEmpty();
        std::promise<TAheadCover> coverPromise;
        if (cover)
            entry.Ahead->Cover = coverPromise.get_future().share();
        else
            FAsking = false;
        Clock->Notify(Wake);
        if (cover) {
            lock.unlock();
            TAheadCover fetched;
            try {
                const std::optional<TAheadCover> got = steps->FetchCoverAhead(task, info.CoverUrl);
                fetched = got ? *got : TAheadCover{};
                fetched.Cut = fetched.Cut || !got;
            } catch (const std::exception& e) {
                fetched.Cut = true;
                fetched.Why = QString::fromUtf8(e.what());
            }
            fetched.Url = info.CoverUrl;
            coverPromise.set_value(std::move(fetched));
            lock.lock();
            FAsking = false;
            Clock->Notify(Wake);
        }
    }
    lock.unlock();
    steps.reset();
}

void TDownloadRunCore::AudioBegun(int AId) {
    std::lock_guard<std::mutex> lock(Lock);
    TRunEntry& entry = List.Entry(AId);
    entry.InAudio = true;
    entry.AudioAt = Clock->Now();
    Clock->Notify(Wake);
}
