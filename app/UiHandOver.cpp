#include "app/UiHandOver.h"

#include "platform/ThreadCheck.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <utility>

namespace {

// One hand-over: set done when the work has run or when the queued call is
// dropped without running (its functor is destroyed), so no waiter is left.
struct TCall {
    bool Done = false;
    bool Ran = false;
    std::exception_ptr Error;
};

} // namespace

THandOver::THandOver() : FState(std::make_shared<TState>()) {}

THandOver::~THandOver() {
    Close();
}

bool THandOver::Run(std::function<void()> AWork) {
    if (OnUiThread()) {
        if (Closing())
            return false;
        AWork();
        return true;
    }

    auto call = std::make_shared<TCall>();
    // Marks the call done when the last copy of the queued functor goes,
    // whether it ran or was dropped with the event.
    struct TFinish {
        TFinish(std::shared_ptr<TState> AState, std::shared_ptr<TCall> ACall)
            : State(std::move(AState)), Call(std::move(ACall)) {}
        TFinish(const TFinish&) = delete;
        TFinish& operator=(const TFinish&) = delete;
        std::shared_ptr<TState> State;
        std::shared_ptr<TCall> Call;
        ~TFinish() {
            std::lock_guard<std::mutex> lock(State->Lock);
            Call->Done = true;
            State->Done.notify_all();
        }
    };
    auto finish = std::make_shared<TFinish>(FState, call);

    {
        // Posting under the lock: once Close() has returned, nothing new
        // reaches the queue.
        std::lock_guard<std::mutex> lock(FState->Lock);
        if (FState->Closing)
            return false;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        QMetaObject::invokeMethod(
            app,
            [finish, work = std::move(AWork)]() mutable {
                {
                    std::lock_guard<std::mutex> lock(finish->State->Lock);
                    if (finish->State->Closing)
                        return;
                }
                // Closing only begins on this thread, so it cannot begin
                // while the work runs.
                std::exception_ptr error;
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
                std::lock_guard<std::mutex> lock(finish->State->Lock);
                finish->Call->Ran = !error;
                finish->Call->Error = error;
                finish->Call->Done = true;
                finish->State->Done.notify_all();
            },
            Qt::QueuedConnection);
    }
    finish.reset();

    std::unique_lock<std::mutex> lock(FState->Lock);
    FState->Done.wait(lock, [&] { return call->Done || FState->Closing; });
    if (call->Error)
        std::rethrow_exception(call->Error);
    return call->Ran && call->Done;
}

void THandOver::Close() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Closing = true;
    FState->Done.notify_all();
}

bool THandOver::Closing() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Closing;
}
