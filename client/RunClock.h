#pragma once
// The time a download run lives by: when it is, waiting for a moment or a
// wake-up, and pauses that a stop cuts short. The real clock is the system's
// steady clock; tests hand a run a clock of their own that they move on by
// hand (tests/support/TestClock.h), so the run's pauses are checked without
// waiting for them.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class TCancelToken;

class TRunClock {
public:
    using TTime = std::chrono::steady_clock::time_point;
    static constexpr TTime Never = TTime::max();

    virtual ~TRunClock() = default;
    virtual TTime Now() const = 0;
    // Waits on ACond, whose mutex ALock holds, until Notify wakes it or
    // ADeadline has come (Never: no deadline). May return early: callers
    // check their condition and wait again.
    virtual void WaitUntil(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACond, TTime ADeadline) = 0;
    // Wakes every waiter on ACond.
    virtual void Notify(std::condition_variable& ACond) = 0;
    // A pause of ADuration that ACancel (may be null) cuts short: true when
    // the time is up, false when cut.
    virtual bool Sleep(std::chrono::milliseconds ADuration, const std::shared_ptr<TCancelToken>& ACancel) = 0;
    // Marks a piece of the run's work as going on (a dispatcher, a song's
    // job) for as long as the returned handle lives, so that a test clock
    // can tell when all of it waits. The real clock keeps no count.
    virtual std::shared_ptr<void> Busy() { return nullptr; }
};

// The system's steady clock; one for the process.
std::shared_ptr<TRunClock> RealRunClock();
