#pragma once
// Hands work from job threads to the UI thread and waits for it, until the
// window starts closing. From then on nothing is handed over any more, and a
// job that is waiting is let go at once, so no job ever depends on a UI thread
// that has stopped serving it (while the window waits for downloads, after the
// window is gone, after the event loop has ended).
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class THandOver {
public:
    THandOver();
    ~THandOver();
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;

    // Any thread but the UI thread: runs AWork on the UI thread and waits
    // until it has run. Returns false without running it once closing has
    // begun (also when it begins while the work waits in the queue). An
    // exception raised by AWork is raised again here. On the UI thread itself
    // AWork runs at once.
    bool Run(std::function<void()> AWork);

    // UI thread: closing begins. Idempotent.
    void Close();
    // Any thread.
    bool Closing() const;

private:
    struct TState {
        mutable std::mutex Lock;
        std::condition_variable Done;
        bool Closing = false;
    };
    std::shared_ptr<TState> FState;
};
