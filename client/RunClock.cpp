/*
 * Implements the run's clock on the steady clock, which does not jump when the system time is
 * changed. It holds no state, so one shared object serves every caller.
 */
#include "client/RunClock.h"

#include "platform/CancelToken.h"

#include <thread>

namespace {

class TRealRunClock final : public TRunClock {
public:
    TTime Now() const override { return std::chrono::steady_clock::now(); }

    void WaitUntil(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACond, TTime ADeadline) override {
        // Never is the largest time point; a plain wait avoids handing it to wait_until as a real
        // deadline.
        if (ADeadline == Never)
            ACond.wait(ALock);
        else
            ACond.wait_until(ALock, ADeadline);
    }

    void Notify(std::condition_variable& ACond) override { ACond.notify_all(); }

    bool Sleep(std::chrono::milliseconds ADuration, const std::shared_ptr<TCancelToken>& ACancel) override {
        if (ACancel)
            return ACancel->Sleep(ADuration);
        std::this_thread::sleep_for(ADuration);
        return true;
    }
};

} // namespace

std::shared_ptr<TRunClock> RealRunClock() {
    // Built on the first call; C++ makes this initialization happen once even when threads race
    // for it.
    static const std::shared_ptr<TRunClock> clock = std::make_shared<TRealRunClock>();
    return clock;
}
