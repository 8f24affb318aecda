#pragma once
// The client's process-wide settings pointed at a fake service for the life
// of a test, and put back after it.
#include "client/DownloadRun.h"
#include "client/uClient.h"

#include <QString>

#include <chrono>

// Points the client at a fake service, with a short pause between song-data
// tries, for the life of a fixture; the settings as they were come back after
// the fixture's TearDown.
class TClientSettingsScope {
public:
    // ASaveDir: the process-wide save folder too (empty: left as it is).
    explicit TClientSettingsScope(const QString& AApiBase, const QString& ASaveDir = QString())
        : FOldApiBase(TClient::SongDataApiBase()), FOldSaveDir(TClient::SaveDir()),
          FOldPause(TClient::RetryPauseMs()), FOldTimings(TRunTimings::Default()) {
        TClient::SetSongDataApiBase(AApiBase);
        if (!ASaveDir.isEmpty())
            TClient::SetSaveDir(ASaveDir);
        TClient::SetRetryPauseMs(10);
        TRunTimings::SetDefault(ShortTimings());
    }
    ~TClientSettingsScope() {
        TClient::SetSongDataApiBase(FOldApiBase);
        TClient::SetSaveDir(FOldSaveDir);
        TClient::SetRetryPauseMs(FOldPause);
        TRunTimings::SetDefault(FOldTimings);
    }
    // The run's pauses, short enough for a test, in the same proportions.
    static TRunTimings ShortTimings() {
        using namespace std::chrono_literals;
        TRunTimings t;
        t.RetryPauses = {20ms, 60ms, 180ms};
        t.FloodPause = 60ms;
        t.FloodPauseMax = 600ms;
        return t;
    }
    TClientSettingsScope(const TClientSettingsScope&) = delete;
    TClientSettingsScope& operator=(const TClientSettingsScope&) = delete;

private:
    const QString FOldApiBase;
    const QString FOldSaveDir;
    const int FOldPause;
    const TRunTimings FOldTimings;
};
