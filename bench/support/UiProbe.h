#pragma once
// UI-thread helpers of the window benchmarks: the responsiveness probe and a
// wait that runs the real event loop (QTest::qWaitFor sleeps 10 ms between
// rounds of events, which would throttle every hand-over to the UI thread).
#include "app/Main.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

// A 10 ms timer on the UI thread; the longest gap between two of its ticks is
// how long the window did not answer.
class TGapProbe {
public:
    TGapProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            const double gapMs = double(now - FLast) / 1e6;
            if (gapMs > FMaxGapMs) {
                FMaxGapMs = gapMs;
                FMaxGapEndMs = double(now) / 1e6;
            }
            if (gapMs > 50)
                ++FOver50;
            ++FTicks;
            FLast = now;
        });
    }
    void Start() {
        FMaxGapMs = 0;
        FMaxGapEndMs = 0;
        FOver50 = 0;
        FTicks = 0;
        FClock.start();
        FLast = 0;
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    double MaxGapMs() const { return FMaxGapMs; }
    // When the longest gap ended, in ms since Start.
    double MaxGapEndMs() const { return FMaxGapEndMs; }
    int GapsOver50Ms() const { return FOver50; }
    int Ticks() const { return FTicks; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    double FMaxGapMs = 0;
    double FMaxGapEndMs = 0;
    int FOver50 = 0;
    int FTicks = 0;
};

// Runs the event loop until ADone() holds (checked whenever ASignal of
// ASender fires, and every 20 ms) or AMsecs pass. Returns whether ADone held.
template <class TSender, class TSignal>
bool RunEventLoopUntil(const std::function<bool()>& ADone, TSender* ASender, TSignal ASignal, int AMsecs) {
    if (ADone())
        return true;
    QEventLoop loop;
    bool done = false;
    auto check = [&] {
        if (!done && ADone()) {
            done = true;
            loop.quit();
        }
    };
    const QMetaObject::Connection c = QObject::connect(ASender, ASignal, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(20);
    QTimer::singleShot(AMsecs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return done;
}

// Runs the event loop for AMsecs.
inline void RunEventLoopFor(int AMsecs) {
    QEventLoop loop;
    // A coarse timer may end up to 5 % early; the idle phase is timed.
    QTimer::singleShot(AMsecs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The memo lines of the window that end with AEnding.
inline int CountMemoLines(const TForm_Main& AForm, const QString& AEnding) {
    int n = 0;
    for (const QString& line : AForm.MemoLines())
        if (line.endsWith(AEnding))
            ++n;
    return n;
}
