#pragma once
// Hand-overs between threads that ThreadSanitizer cannot see by itself: Qt's
// own locks (QMutex, the thread pool's queue, the event queue) are built
// without its instrumentation, so an object made on one thread and used on
// another through them looks like a race. The thread that hands an object
// over calls RaceHandOver(address) before the hand-over; the thread that takes
// it calls RaceTakeOver(address) before touching it. Both do nothing outside a
// ThreadSanitizer build (scripts/test's ThreadSanitizer pass).
#if defined(__SANITIZE_THREAD__)
#define TIVREL_RACE_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TIVREL_RACE_ANNOTATIONS 1
#endif
#endif

#include <QMetaObject>
#include <QObject>

#include <utility>

#ifdef TIVREL_RACE_ANNOTATIONS
#include <sanitizer/tsan_interface.h>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

inline void RaceHandOver(const void* AAddress) {
    __tsan_release(const_cast<void*>(AAddress));
}
inline void RaceTakeOver(const void* AAddress) {
    __tsan_acquire(const_cast<void*>(AAddress));
}

// The memory accesses of the calling thread are not checked from
// RaceIgnoreBegin until RaceIgnoreEnd (locks and atomics still count): for
// stretches where only code built without ThreadSanitizer runs, under locks
// of its own (a pool thread between two jobs, Qt's posting of an event, the
// tests' HTTP server). Not nested: RaceIgnoreEnd ends every RaceIgnoreBegin
// before it, and does nothing without one.
inline thread_local bool GRaceIgnoring = false;
inline void RaceIgnoreBegin() {
    if (!GRaceIgnoring) {
        GRaceIgnoring = true;
        __tsan_ignore_thread_begin();
    }
}
inline void RaceIgnoreEnd() {
    if (GRaceIgnoring) {
        GRaceIgnoring = false;
        __tsan_ignore_thread_end();
    }
}
#else
inline void RaceHandOver(const void*) {}
inline void RaceTakeOver(const void*) {}
inline void RaceIgnoreBegin() {}
inline void RaceIgnoreEnd() {}
#endif

// A functor handed to another thread through Qt's event queue
// (QMetaObject::invokeMethod with a queued or blocking connection): it hands
// itself over once Qt has moved it into its slot object, is taken over before
// it runs, hands back what it did when it has run (the caller of a blocking
// call may free it then), and is taken over again before it is destroyed.
template <class F> class TRaceHandedOver {
public:
    explicit TRaceHandedOver(F AProc) : FProc(std::move(AProc)) { RaceHandOver(this); }
    TRaceHandedOver(TRaceHandedOver&& AOther) : FProc(std::move(AOther.FProc)) { RaceHandOver(this); }
    TRaceHandedOver(const TRaceHandedOver& AOther) : FProc(AOther.FProc) { RaceHandOver(this); }
    TRaceHandedOver& operator=(const TRaceHandedOver&) = delete;
    ~TRaceHandedOver() { RaceTakeOver(this); }

    void operator()() {
        RaceTakeOver(this);
        FProc();
        RaceHandOver(this);
    }

private:
    F FProc;
};

template <class F> TRaceHandedOver<F> RaceHandedOver(F AProc) {
    return TRaceHandedOver<F>(std::move(AProc));
}

// QMetaObject::invokeMethod(AContext, AProc, AType) with the functor handed
// over (RaceHandedOver) and Qt's own posting into the receiver's event queue,
// which happens under a lock ThreadSanitizer does not see, not checked.
template <class F> bool RaceInvoke(QObject* AContext, F AProc, Qt::ConnectionType AType) {
#ifdef TIVREL_RACE_ANNOTATIONS
    const bool ignoring = GRaceIgnoring;
    RaceIgnoreBegin();
    const bool invoked = QMetaObject::invokeMethod(AContext, RaceHandedOver(std::move(AProc)), AType);
    if (!ignoring)
        RaceIgnoreEnd();
    return invoked;
#else
    return QMetaObject::invokeMethod(AContext, std::move(AProc), AType);
#endif
}
