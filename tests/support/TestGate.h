#pragma once
// A door that handlers or jobs wait at until the test opens it. Destroying the
// gate opens it and waits until every waiter has left Wait(), so a handler of
// the fake service that is still waking up never touches a gate that is gone.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TGate {
public:
    explicit TGate(std::chrono::milliseconds AMaxWait = std::chrono::seconds(120)) : FMaxWait(AMaxWait) {}
    ~TGate() {
        std::unique_lock<std::mutex> lock(FLock);
        FOpen = true;
        FCond.notify_all();
        FLeft.wait(lock, [this] { return FWaiters == 0; });
    }
    TGate(const TGate&) = delete;
    TGate& operator=(const TGate&) = delete;

    void Open() {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = true;
        FCond.notify_all();
    }
    // Shut again: later waiters wait (those woken already go on).
    void Close() {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = false;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(FLock);
        ++FWaiters;
        FCond.wait_for(lock, FMaxWait, [this] { return FOpen; });
        --FWaiters;
        FLeft.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FCond;
    std::condition_variable FLeft;
    const std::chrono::milliseconds FMaxWait;
    bool FOpen = false;
    int FWaiters = 0;
};
