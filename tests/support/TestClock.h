#pragma once
// A run clock that stands still until the test moves it on. Every wait on it
// is counted; a test moves the clock to the next moment something waits for,
// after the run's work has all come to rest (WaitParked), so a run's pauses
// are checked to the millisecond without waiting for them.
#include "client/RunClock.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

class TTestClock final : public TRunClock, public std::enable_shared_from_this<TTestClock> {
public:
    TTestClock();

    TTime Now() const override;
    void WaitUntil(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACond, TTime ADeadline) override;
    void Notify(std::condition_variable& ACond) override;
    bool Sleep(std::chrono::milliseconds ADuration, const std::shared_ptr<TCancelToken>& ACancel) override;
    std::shared_ptr<void> Busy() override;

    // The time since the clock was made.
    std::chrono::milliseconds Elapsed() const;
    // Moves the clock on, waking every wait whose time has come.
    void Advance(std::chrono::milliseconds ADuration);
    // The earliest deadline of a wait, as time since the clock was made;
    // nothing when every wait is for a wake-up only.
    std::optional<std::chrono::milliseconds> NextDeadline() const;
    // Waits (in real time, at most ATimeout) until every piece of busy work
    // waits on this clock and nothing has been woken that has not run yet.
    bool WaitParked(std::chrono::milliseconds ATimeout = std::chrono::seconds(20));

private:
    struct TWaiter {
        std::condition_variable* Cond = nullptr; // null: a Sleep
        std::mutex* Mutex = nullptr;
        TTime Deadline;
        bool Parked = true;
        const TCancelToken* Cancel = nullptr; // a Sleep's token
    };
    void UnparkLocked(TWaiter& AWaiter);
    // Parked, and not a Sleep whose token is cancelled: that sleeper is
    // about to wake (it looks at its token every few ms), so the work is
    // not at rest and its deadline is no moment to move the clock to.
    static bool RestingLocked(const TWaiter& AWaiter);

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    const TTime FStart;
    TTime FNow;
    std::list<TWaiter*> FWaiters;
    int FBusy = 0;
    int FParked = 0;
};
