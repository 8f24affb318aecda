#pragma once
// A re-entrant lock owned by one object: the holding thread may enter again,
// and each Enter needs its own Exit. Leaving it from a thread that does not
// hold it is a programming error and raises instead of corrupting the state.
#include <condition_variable>
#include <mutex>
#include <thread>

class TMonitor {
public:
    TMonitor() = default;
    TMonitor(const TMonitor&) = delete;
    TMonitor& operator=(const TMonitor&) = delete;

    // Waits without a time limit until the calling thread holds the lock.
    void Enter();
    // Enters only when that needs no waiting; true when the caller now holds it.
    bool TryEnter();
    // Gives back one level of the caller's hold; raises Exception when the
    // calling thread does not hold the lock.
    void Exit();
    // True when the calling thread holds the lock.
    bool IsHeldByCurrentThread() const;

private:
    mutable std::mutex FMutex;
    std::condition_variable FFree;
    std::thread::id FOwner;
    unsigned FDepth = 0;
};
