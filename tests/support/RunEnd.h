#pragma once
// The end of a download run as its events tell it, for tests that drive a
// run against the fake service and wait until it has finished.
#include "client/DownloadRun.h"
#include "tests/support/TimeScale.h"

#include <QStringList>
#include <QTest>

#include <mutex>

class TRunEnd {
public:
    // The run's events: the reason of every song that fails, the summary.
    TRunEvents Events() {
        TRunEvents events;
        events.SongChanged = [this](const TSongStatus& AStatus) {
            std::lock_guard<std::mutex> guard(FLock);
            if (AStatus.State == TSongState::Failed)
                FReasons << AStatus.Reason;
        };
        events.Finished = [this](const TRunSummary& ASummary) {
            std::lock_guard<std::mutex> guard(FLock);
            FFinished = true;
            FSummary = ASummary;
        };
        return events;
    }
    // Waits (the test's event loop running) until the run has finished.
    bool Wait(int AMs = 60000) {
        return QTest::qWaitFor(
            [this] {
                std::lock_guard<std::mutex> guard(FLock);
                return FFinished;
            },
            ScaledMs(AMs));
    }
    TRunSummary Summary() {
        std::lock_guard<std::mutex> guard(FLock);
        return FSummary;
    }
    // The reasons of the songs that failed, in the order they failed.
    QStringList FailedReasons() {
        std::lock_guard<std::mutex> guard(FLock);
        return FReasons;
    }

private:
    std::mutex FLock;
    bool FFinished = false;
    TRunSummary FSummary;
    QStringList FReasons;
};
