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

#ifdef TIVREL_RACE_ANNOTATIONS
#include <sanitizer/tsan_interface.h>

inline void RaceHandOver(const void* AAddress) {
    __tsan_release(const_cast<void*>(AAddress));
}
inline void RaceTakeOver(const void* AAddress) {
    __tsan_acquire(const_cast<void*>(AAddress));
}
#else
inline void RaceHandOver(const void*) {}
inline void RaceTakeOver(const void*) {}
#endif
