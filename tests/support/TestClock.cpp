/*
 * Keeps a time that moves only in Advance, and a list of the waits on it, whose entries live on
 * the waiting threads' own stacks. A wait counts as parked until Advance, Notify or its own return
 * releases it, and WaitParked weighs the parked waits against the busy count. FLock guards all of
 * this; WaitUntil takes it while holding the caller's mutex, so Advance, which holds FLock first,
 * may only try that mutex.
 */
#include "tests/support/TestClock.h"

#include "platform/CancelToken.h"
#include "tests/support/TimeScale.h"

#include <thread>

using namespace std::chrono_literals;

TTestClock::TTestClock() : FStart(std::chrono::steady_clock::time_point() + std::chrono::hours(1)), FNow(FStart) {}

TRunClock::TTime TTestClock::Now() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FNow;
}

std::chrono::milliseconds TTestClock::Elapsed() const {
    std::lock_guard<std::mutex> lock(FLock);
    return std::chrono::duration_cast<std::chrono::milliseconds>(FNow - FStart);
}

// Needs FLock held. The flag makes repeated calls harmless, so one wait lowers FParked once even
// when Advance and the waking thread both come here.
void TTestClock::UnparkLocked(TWaiter& AWaiter) {
    if (!AWaiter.Parked)
        return;
    AWaiter.Parked = false;
    --FParked;
    FChanged.notify_all();
}

bool TTestClock::RestingLocked(const TWaiter& AWaiter) {
    return AWaiter.Parked && !(AWaiter.Cancel && AWaiter.Cancel->Cancelled());
}

// Can return before the deadline, after a Notify or a spurious wake-up, so callers must check
// their condition and the time again.
void TTestClock::WaitUntil(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACond, TTime ADeadline) {
    TWaiter waiter;
    waiter.Cond = &ACond;
    waiter.Mutex = ALock.mutex();
    waiter.Deadline = ADeadline;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FNow >= ADeadline)
            return;
        FWaiters.push_back(&waiter);
        ++FParked;
        FChanged.notify_all();
    }
    // The caller's mutex is held from here into the wait, so a Notify (made
    // under that mutex) or an Advance (which takes it) cannot slip between.
    ACond.wait(ALock);
    std::lock_guard<std::mutex> lock(FLock);
    // The entry points at a local variable and must leave the list before this returns.
    FWaiters.remove(&waiter);
    UnparkLocked(waiter);
}

void TTestClock::Notify(std::condition_variable& ACond) {
    {
        // Unparked before the wake-up, so WaitParked does not take a woken thread that has yet to
        // run for one at rest.
        std::lock_guard<std::mutex> lock(FLock);
        for (TWaiter* waiter : FWaiters)
            if (waiter->Cond == &ACond)
                UnparkLocked(*waiter);
    }
    ACond.notify_all();
}

// True when the time was reached, false when the cancel token ended the sleep first.
bool TTestClock::Sleep(std::chrono::milliseconds ADuration, const std::shared_ptr<TCancelToken>& ACancel) {
    std::unique_lock<std::mutex> lock(FLock);
    TWaiter waiter;
    waiter.Deadline = FNow + ADuration;
    waiter.Cancel = ACancel.get();
    if (FNow >= waiter.Deadline)
        return !(ACancel && ACancel->Cancelled());
    FWaiters.push_back(&waiter);
    ++FParked;
    FChanged.notify_all();
    // A cancel token wakes nobody here: it is looked at every few ms.
    while (FNow < waiter.Deadline && !(ACancel && ACancel->Cancelled()))
        FChanged.wait_for(lock, 2ms);
    FWaiters.remove(&waiter);
    UnparkLocked(waiter);
    return FNow >= waiter.Deadline;
}

std::shared_ptr<void> TTestClock::Busy() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FBusy;
    }
    // The handle keeps the clock alive, which must itself be owned by a shared_ptr. Its pointer is
    // null, yet the deleter still runs when the last copy goes.
    std::shared_ptr<TTestClock> self = shared_from_this();
    return std::shared_ptr<void>(nullptr, [self](void*) {
        std::lock_guard<std::mutex> lock(self->FLock);
        --self->FBusy;
        self->FChanged.notify_all();
    });
}

void TTestClock::Advance(std::chrono::milliseconds ADuration) {
    std::unique_lock<std::mutex> lock(FLock);
    // Moved before the scan, so a wait that registers while the lock is let go below already sees
    // the new time.
    FNow += ADuration;
    for (;;) {
        bool pending = false;
        for (TWaiter* waiter : FWaiters) {
            if (!waiter->Parked || waiter->Deadline > FNow)
                continue;
            if (!waiter->Cond) {
                UnparkLocked(*waiter); // a Sleep: it sees the time itself
                continue;
            }
            // A waiter whose mutex is held by a thread that waits for this
            // clock's lock is tried again after letting it go.
            if (!waiter->Mutex->try_lock()) {
                pending = true;
                continue;
            }
            UnparkLocked(*waiter);
            waiter->Cond->notify_all();
            waiter->Mutex->unlock();
        }
        FChanged.notify_all();
        if (!pending)
            return;
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

std::optional<std::chrono::milliseconds> TTestClock::NextDeadline() const {
    std::lock_guard<std::mutex> lock(FLock);
    std::optional<TTime> next;
    for (const TWaiter* waiter : FWaiters)
        if (RestingLocked(*waiter) && waiter->Deadline != Never && (!next || waiter->Deadline < *next))
            next = waiter->Deadline;
    if (!next)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*next - FStart);
}

bool TTestClock::WaitParked(std::chrono::milliseconds ATimeout) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, Scaled(ATimeout), [this] {
        // With two busy pieces both parked, one in a Sleep whose token is cancelled, resting drops
        // from 2 to 1 and the wait goes on.
        int resting = FParked;
        for (const TWaiter* waiter : FWaiters)
            if (waiter->Parked && !RestingLocked(*waiter))
                --resting;
        return resting >= FBusy;
    });
}
