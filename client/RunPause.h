#pragma once
// The pause of a whole download run: what kind it is, why, and when it ends
// (or that it waits for something else than the time). The run's rules set
// it; the window and the command line read it (the run's PauseChanged event,
// its progress snapshot). One pause at a time: a run that is paused is not
// paused again until the pause has ended.
#include "client/RunClock.h"

#include <QString>

#include <chrono>
#include <optional>

enum class TPauseKind {
    None,  // the run is not paused
    Flood, // the service asks to be asked less often, or songs keep failing
    Disk,    // the save folder's disk is full: until there is room again
    Network, // the hosts that answered cannot be reached: until one answers
};

struct TRunPause {
    TPauseKind Kind = TPauseKind::None;
    // Why, as the user reads it ("服务提示请求过于频繁（错误码 1002）").
    QString Reason;
    // When it ends on the run's clock, and how long it was set for; none
    // when it waits for something else than the time.
    std::optional<TRunClock::TTime> Until;
    std::chrono::milliseconds Length{0};

    bool Paused() const { return Kind != TPauseKind::None; }
    // Paused, and still at ANow: its end, if it has one, has not come.
    bool Holds(TRunClock::TTime ANow) const { return Paused() && (!Until || ANow < *Until); }
    // The time left at ANow; none when not paused or when it waits for
    // something else than the time.
    std::optional<std::chrono::milliseconds> LeftAt(TRunClock::TTime ANow) const;
    // The line that tells it: "<reason>，下载暂停 <n> 秒后自动继续" as a
    // timed pause begins, the reason alone for one without an end, and
    // "暂停结束，继续下载" once it has ended (not paused).
    QString Text() const;
};

// A pause of AKind for ALength from ANow.
TRunPause TimedPause(TPauseKind AKind, const QString& AReason, TRunClock::TTime ANow,
                     std::chrono::milliseconds ALength);

// "2.5", "30", "300": seconds as the run's lines give them.
QString SecondsText(std::chrono::milliseconds AValue);
