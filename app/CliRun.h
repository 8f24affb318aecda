#pragma once
// The command line's download run and what it shares with the listing: the
// quit signals as the event loop sees them, and the text on the streams.
#include "client/DownloadRun.h"
#include "client/SongPage.h"

#include <QObject>

#include <cstdio>
#include <functional>

class QSocketNotifier;

// Writes AText as UTF-8 and flushes.
void CliPrint(std::FILE* AOut, const QString& AText);

// SIGINT and SIGTERM, caught by the self-pipe of app/QuitRequests, reach
// OnSignal on the thread of the QCoreApplication; Signal() is the last one
// caught (0: none yet). One per process.
class TCliSignals : public QObject {
public:
    TCliSignals();
    int Signal() const;
    // 128 + Signal(), or 0 when none came.
    int ExitCode() const;
    std::function<void()> OnSignal;

private:
    QSocketNotifier* FNotifier = nullptr;
};

// Downloads every song of ASongs as the window's run does and prints the
// progress, the summary and the failed songs on stderr. The exit code: 0
// every song saved, 1 some failed or not downloaded, 128 + signal when
// stopped by one.
int RunCliDownload(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions, TCliSignals& ASignals);
