#pragma once
// The service configuration of a test: the fake service's address and pauses
// short enough for a test, in the same proportions as the program's.
#include "client/ListSource.h"
#include "client/PlaySource.h"
#include "client/ServiceConfig.h"

#include <QString>

#include <chrono>

// The run's pauses, short enough for a test that waits for them in real time.
inline TRunTimings ShortTimings() {
    using namespace std::chrono_literals;
    TRunTimings t;
    t.RetryPauses = {20ms, 60ms, 180ms};
    t.FloodPause = 60ms;
    t.FloodPauseMax = 600ms;
    t.SongDataPause = 10ms;
    t.ListPagePause = 2ms;
    t.DiskCheck = 20ms;
    t.ProbeFirst = 20ms;
    t.ProbeMax = 200ms;
    return t;
}

inline TServiceConfig FakeServiceConfig(const QString& AApiBase) {
    TServiceConfig config;
    for (const TPlaySource& source : DefaultPlaySources())
        config.Addresses[source.Id] = AApiBase;
    for (const TListSource& source : DefaultListSources())
        config.Addresses[source.Id] = AApiBase;
    config.ShortLinkBase = AApiBase;
    config.Timings = ShortTimings();
    return config;
}

// Points ATarget at a fake service when a fixture is made (a member
// initialiser: the fixture's service exists by then).
struct TUseFakeService {
    TUseFakeService(TServiceConfig& ATarget, const QString& AApiBase) { ATarget = FakeServiceConfig(AApiBase); }
};
