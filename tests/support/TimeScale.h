#pragma once
// Deadlines of tests stretched for slow builds: TIVREL_TEST_TIME_SCALE (a
// whole number from 1 to 100; 1 when unset or unreadable) multiplies every
// time a test allows something to take. The ThreadSanitizer pass sets it
// (tests/CMakeLists.txt), as its programs run 5 to 15 times slower. Pauses a
// test checks, and times it waits out on purpose, are not scaled.
#include <QByteArray>
#include <QtGlobal>

#include <chrono>

inline int TestTimeScale() {
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TIVREL_TEST_TIME_SCALE", &ok);
    return ok && scale >= 1 && scale <= 100 ? scale : 1;
}

// A deadline of AMsecs milliseconds, scaled.
inline int ScaledMs(int AMsecs) {
    return AMsecs * TestTimeScale();
}

inline std::chrono::milliseconds Scaled(std::chrono::milliseconds ADeadline) {
    return ADeadline * TestTimeScale();
}
