/*
 * Cancel sets the flag and wakes transfers and sleepers under one lock. Sleep and AddTransfer test
 * the flag under that same lock, so neither can miss a Cancel that runs beside them.
 */
#include "platform/CancelToken.h"

#include <curl/curl.h>

#include <algorithm>

void TCancelToken::Cancel() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCancelled.exchange(true))
        return;
    // Under the lock: a transfer cannot leave (and its handle go) meanwhile.
    for (void* multi : FTransfers)
        curl_multi_wakeup(multi);
    FCancelledCond.notify_all();
}

bool TCancelToken::Sleep(std::chrono::milliseconds ADuration) {
    // wait_for adds the duration to the clock: keep clear of overflow.
    constexpr std::chrono::milliseconds longest = std::chrono::hours(24 * 365 * 100);
    std::unique_lock<std::mutex> lock(FLock);
    ++FSleepers;
    // The predicate is tested before waiting and after each wake-up, so an earlier Cancel returns
    // at once and a spurious wake-up does not.
    const bool cancelled =
        FCancelledCond.wait_for(lock, std::min(ADuration, longest), [this] { return FCancelled.load(); });
    --FSleepers;
    return !cancelled;
}

int TCancelToken::Sleepers() {
    std::lock_guard<std::mutex> lock(FLock);
    return FSleepers;
}

bool TCancelToken::AddTransfer(void* AMulti) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCancelled.load())
        return false;
    FTransfers.push_back(AMulti);
    return true;
}

void TCancelToken::RemoveTransfer(void* AMulti) {
    std::lock_guard<std::mutex> lock(FLock);
    // Removes a single entry, as other transfers may still have the same handle listed.
    const auto it = std::find(FTransfers.begin(), FTransfers.end(), AMulti);
    if (it != FTransfers.end())
        FTransfers.erase(it);
}
