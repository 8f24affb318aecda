#pragma once
// The command line's download run and what it shares with the listing: the
// quit signals as the event loop sees them, and the text on the streams.
#include "client/DownloadRun.h"
#include "client/SongPage.h"

#include <QJsonValue>
#include <QObject>

#include <cstdio>
#include <functional>

class QSocketNotifier;

// Writes AText as UTF-8 and flushes.
void CliPrint(std::FILE* AOut, const QString& AText);
// A listed length as the JSON outputs give it: seconds, null when unknown.
QJsonValue ListedSeconds(int AMilliseconds);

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

class TCliScreen;

// How a download run speaks (the flags of the command line).
struct TCliStyle {
    // Only failures and the summary on stderr.
    bool Quiet = false;
    // JSON Lines on stdout: one object a song's outcome, then the summary.
    bool Json = false;
    // The playlist's name, for the summary object.
    QString PlaylistName;
};

// Downloads every song of ASongs as the window's run does. On AScreen: one
// line a song's outcome ("下载完成：", "已存在：", "下载失败：<file>（<reason>）"),
// the run's own messages, the summary and the failed songs in the list's
// order; on a live screen above the area of the running songs, the pause and
// the total. The exit code: 0 every song saved, 1 some failed or not
// downloaded, 128 + signal when stopped by one.
int RunCliDownload(const QList<TSongRecord>& ASongs, const TRunOptions& AOptions, const TCliStyle& AStyle,
                   TCliScreen& AScreen, TCliSignals& ASignals);
