/*
 * Builds a re-entrant lock from an owner, a depth count and a mutex that is held just long enough
 * to examine or change them.
 */
#include "platform/Monitor.h"

#include "platform/Exceptions.h"

void TMonitor::Enter() {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(FMutex);
    if (FDepth > 0 && FOwner == self) {
        ++FDepth;
        return;
    }
    // Waiting releases FMutex, without which the owner could not get into Exit.
    FFree.wait(guard, [this] { return FDepth == 0; });
    FOwner = self;
    FDepth = 1;
}

bool TMonitor::TryEnter() {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(FMutex);
    if (FDepth > 0 && FOwner != self)
        return false;
    FOwner = self;
    // A free lock goes from 0 to 1, a nested entry from 1 to 2.
    ++FDepth;
    return true;
}

void TMonitor::Exit() {
    {
        std::lock_guard<std::mutex> guard(FMutex);
        if (FDepth == 0 || FOwner != std::this_thread::get_id())
            throw Exception(QStringLiteral("Object lock not owned"));
        if (--FDepth > 0)
            return;
        FOwner = std::thread::id();
    }
    // One waiter is enough, since only one can take the lock.
    FFree.notify_one();
}

bool TMonitor::IsHeldByCurrentThread() const {
    std::lock_guard<std::mutex> guard(FMutex);
    return FDepth > 0 && FOwner == std::this_thread::get_id();
}
