#include "client/RunRules.h"

#include <algorithm>

TRulesState FirstRulesState(const TRunTimings& ATimings) {
    TRulesState state;
    state.NextPause = ATimings.FloodPause;
    return state;
}

bool PauseRun(TRulesState& AState, TPauseKind AKind, const QString& AWhy, const TRunTimings& ATimings,
              TRunClock::TTime ANow) {
    if (AState.Pause.Holds(ANow))
        return false;
    AState.Pause = TimedPause(AKind, AWhy, ANow, AState.NextPause);
    AState.NextPause = std::min(AState.NextPause * 2, ATimings.FloodPauseMax);
    return true;
}

bool EndPauseIfOver(TRulesState& AState, TRunClock::TTime ANow) {
    if (!AState.Pause.Paused() || AState.Pause.Holds(ANow))
        return false;
    AState.Pause = TRunPause{};
    return true;
}

TSongNext AfterDownload(const TSongOutcome& AOutcome, int ARetriesUsed, bool AClosing, TRulesState& AState,
                        const TRunTimings& ATimings, TRunClock::TTime ANow) {
    TSongNext next;
    next.RetriesUsed = ARetriesUsed;
    if (AOutcome.End == TSongEnd::Saved) {
        AState.FailStreak = 0;
        AState.NextPause = ATimings.FloodPause;
        next.What = TSongNext::Saved;
        return next;
    }
    if (AOutcome.End == TSongEnd::Stopped || (AClosing && AOutcome.Passing())) {
        next.What = TSongNext::Waiting;
        return next;
    }
    if (!AOutcome.Passing()) {
        AState.FailStreak = 0;
        next.What = TSongNext::Failed;
        return next;
    }
    // A flooded service pauses the whole run; the song's own try still
    // counts, so a song the service always refuses ends after its retries.
    const bool flooded = AOutcome.End == TSongEnd::Flooded;
    if (flooded && PauseRun(AState, TPauseKind::Flood, AOutcome.Reason, ATimings, ANow))
        next.PauseBegan = TSongNext::BeforeSong;
    if (ARetriesUsed < ATimings.RetryPauses.size()) {
        next.What = TSongNext::Retrying;
        next.RetryIn = ATimings.RetryPauses[ARetriesUsed];
        next.RetriesUsed = ARetriesUsed + 1;
    } else {
        next.What = TSongNext::Failed;
    }
    if (!flooded && ++AState.FailStreak >= ATimings.FailStreak) {
        AState.FailStreak = 0;
        if (PauseRun(AState, TPauseKind::Flood,
                     QStringLiteral(QT_TRANSLATE_NOOP("Message", "连续 %1 次下载失败")).arg(ATimings.FailStreak), ATimings, ANow))
            next.PauseBegan = TSongNext::AfterSong;
    }
    return next;
}

QString TRunSummary::Text() const {
    if (Stopped)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "已停止：成功 %1 首，失败 %2 首，未下载 %3 首"))
            .arg(Saved)
            .arg(Failed)
            .arg(NotDone);
    if (AllSaved())
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "全部下载完成"));
    return QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载结束：成功 %1 首，失败 %2 首")).arg(Saved).arg(Failed);
}
