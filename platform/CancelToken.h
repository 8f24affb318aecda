#pragma once
// The stop switch of one group of work (a download run): Cancel ends the
// running transfers of the HTTP clients bound to it at once, cuts its pauses
// short, and makes their later requests fail before they start. Other
// transfers go on. Thread-safe; shared through std::shared_ptr.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class TCancelToken {
public:
    TCancelToken() = default;
    TCancelToken(const TCancelToken&) = delete;
    TCancelToken& operator=(const TCancelToken&) = delete;

    // Any thread; later calls do nothing.
    void Cancel();
    bool Cancelled() const { return FCancelled.load(); }
    // Waits up to ADuration. Returns true when the time is up, false as soon
    // as the token is cancelled (at once if it already is).
    bool Sleep(std::chrono::milliseconds ADuration);
    // Threads inside Sleep now: each of them is either waiting or will see a
    // Cancel made from here on (tests wait for it instead of for a while).
    int Sleepers();

    // The running transfers Cancel wakes: AMulti is the libcurl multi handle
    // (a CURLM*) that drives the transfer, added once per transfer (several
    // transfers may share one handle). AddTransfer registers nothing and
    // returns false when the token is already cancelled. Once RemoveTransfer
    // has returned, Cancel no longer touches the handle for that transfer.
    bool AddTransfer(void* AMulti);
    void RemoveTransfer(void* AMulti);

private:
    std::mutex FLock; // guards FTransfers, and the change of FCancelled
    std::condition_variable FCancelledCond;
    std::atomic<bool> FCancelled{false};
    std::vector<void*> FTransfers;
    int FSleepers = 0; // guarded by FLock
};
