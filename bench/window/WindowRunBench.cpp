// The window's download run beside the command line's and curl's, meant to
// run with the accessibility bus on (bench/with-a11y), as on most desktops.
//
// 1. speed: 40 songs, a song-data answer and 2 MiB of audio each, five at a
//    time, through the relay (bench/support/DelayRelay) at each delay of
//    --delays (each way; 20 ms is a 40 ms round trip). The three sides take
//    turns: the real window (the click on 开始下载 to its "全部下载完成"), the
//    command line (tests/cli's tivrel_test_face, `download <link>`: from the
//    line with the list's total to its "全部下载完成", and the process from
//    start to end, the page included) and curl over the same 80 URLs, then
//    sync. Printed per run: the three times, the window against the command
//    line and against curl (their time / the window's, above 1 when the
//    window is faster), the UI thread's CPU time during the window's run and
//    its longest stall (a 10 ms timer's longest gap); then the medians.
// 2. rows: a fresh window lists a page of 10 000 songs (the click on 获取歌单
//    to the last row and the total line), three times.
// 3. long: that window downloads the 10 000 songs (a few KiB each, straight
//    from the service): the longest gap of the 10 ms timer over the run.
//
// --count-a11y: the accessibility events the window raises are counted (by
// type) instead of handed to the bridge: for the numbers, not for the times.
// --click-only: the long run is stopped 2 s after the click; the click's own
// time and the longest gap after it.
#include "app/Main.h"
#include "app/RunPresenter.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "bench/support/DelayRelay.h"
#include "bench/support/UiProbe.h"
#include "client/ServiceConfig.h"
#include "platform/TransferThread.h"
#include "tests/support/MpegFrames.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int KSongs = 40;
constexpr int KParallel = 5;
constexpr qint64 KFileBytes = 2 * 1024 * 1024;
const char* const KPagePath = "/songlist/gcid_window40/";
const char* const KLongPath = "/songlist/gcid_window_long/";

struct TOptions {
    int Runs = 5;
    std::vector<int> DelaysMs = {0, 20};
    int HandshakeMs = 20;
    int Rows = 10000;      // the long list's songs
    int LongKib = 4;       // each of its songs' audio
    int ListRuns = 3;
    bool Speed = true, Rows10k = true, Long = true;
    bool CountA11y = false;
    bool ClickOnly = false; // long: the run stopped 2 s after the click
    bool ShowCli = false; // the command line's lines of its first run, timed
    QString KeepLogs;     // a folder: the window's and the command line's logs copied there
};
TOptions GOptions;

TOptions ReadOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool more = i + 1 < argc;
        if (name == "--count-a11y") {
            o.CountA11y = true;
        } else if (name == "--click-only") {
            o.ClickOnly = true;
        } else if (name == "--show-cli") {
            o.ShowCli = true;
        } else if (name == "--keep-logs" && more) {
            o.KeepLogs = QString::fromLocal8Bit(argv[++i]);
        } else if (name == "--runs" && more) {
            o.Runs = std::max(1, std::atoi(argv[++i]));
        } else if (name == "--delays" && more) {
            o.DelaysMs.clear();
            for (const QString& d : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts))
                o.DelaysMs.push_back(d.toInt());
        } else if (name == "--handshake-ms" && more) {
            o.HandshakeMs = std::max(0, std::atoi(argv[++i]));
        } else if (name == "--rows" && more) {
            o.Rows = std::max(1, std::atoi(argv[++i]));
        } else if (name == "--long-kib" && more) {
            o.LongKib = std::max(1, std::atoi(argv[++i]));
        } else if (name == "--list-runs" && more) {
            o.ListRuns = std::max(1, std::atoi(argv[++i]));
        } else if (name == "--parts" && more) {
            const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
            o.Speed = parts.contains(QStringLiteral("speed"));
            o.Rows10k = parts.contains(QStringLiteral("rows"));
            o.Long = parts.contains(QStringLiteral("long"));
        }
    }
    return o;
}

double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// --count-a11y: the events by type.
std::map<int, long> GA11yEvents;
void CountA11yEvent(QAccessibleEvent* AEvent) {
    ++GA11yEvents[int(AEvent->type())];
}
long A11yEventCount() {
    long n = 0;
    for (const auto& [type, count] : GA11yEvents)
        n += count;
    return n;
}

const char* A11yEventName(int AType) {
    switch (QAccessible::Event(AType)) {
    case QAccessible::NameChanged: return "NameChanged";
    case QAccessible::DescriptionChanged: return "DescriptionChanged";
    case QAccessible::ValueChanged: return "ValueChanged";
    case QAccessible::StateChanged: return "StateChanged";
    case QAccessible::TableModelChanged: return "TableModelChanged";
    case QAccessible::TextUpdated: return "TextUpdated";
    case QAccessible::TextInserted: return "TextInserted";
    case QAccessible::TextRemoved: return "TextRemoved";
    case QAccessible::TextCaretMoved: return "TextCaretMoved";
    case QAccessible::TextSelectionChanged: return "TextSelectionChanged";
    case QAccessible::ObjectShow: return "ObjectShow";
    case QAccessible::ObjectHide: return "ObjectHide";
    case QAccessible::ObjectCreated: return "ObjectCreated";
    case QAccessible::ObjectDestroyed: return "ObjectDestroyed";
    case QAccessible::ObjectReorder: return "ObjectReorder";
    case QAccessible::LocationChanged: return "LocationChanged";
    case QAccessible::Focus: return "Focus";
    case QAccessible::Selection: return "Selection";
    case QAccessible::SelectionAdd: return "SelectionAdd";
    case QAccessible::SelectionRemove: return "SelectionRemove";
    case QAccessible::SelectionWithin: return "SelectionWithin";
    case QAccessible::ScrollingStart: return "ScrollingStart";
    case QAccessible::ScrollingEnd: return "ScrollingEnd";
    default: return nullptr;
    }
}

// The long list's page: a number after every song's name (60 names repeat in
// the bench's pages, and a run saves one file per name), and every song as
// long as its few KiB of audio play (a shorter one is taken for a preview).
std::string LongPage(const std::string& APage, int ALengthMs) {
    const std::string name = "\"song_name\":\"";
    const std::string length = "\"timelength\":";
    std::string page;
    page.reserve(APage.size() + APage.size() / 50);
    size_t from = 0;
    for (int i = 0;; ++i) {
        const size_t at = APage.find(name, from);
        const size_t close = at == std::string::npos ? at : APage.find('"', at + name.size());
        const size_t len = close == std::string::npos ? close : APage.find(length, close);
        const size_t lenEnd = len == std::string::npos ? len : APage.find_first_not_of("0123456789", len + length.size());
        if (lenEnd == std::string::npos)
            break;
        page.append(APage, from, close - from).append(" " + std::to_string(i));
        page.append(APage, close, len + length.size() - close).append(std::to_string(ALengthMs));
        from = lenEnd;
    }
    return page.append(APage, from, std::string::npos);
}

std::string AudioBytes(qint64 ASize) {
    return MpegFramesOfSize(size_t(ASize), 20261231);
}

struct TSide {
    double Seconds = 0;     // window: click to end line; CLI: total line to end line; curl: all, sync included
    double WholeSeconds = 0; // CLI: the process from start to end
    double UiCpuSeconds = 0;
    double MaxGapMs = 0;
    long A11yEvents = 0;
    double StartMs = -1; // from the start (click, total line) to the relay's first connection
    int Connections = 0; // opened through the relay
    bool Ok = false;
};

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TSide RunWindow(TForm_Main& AForm, TDelayRelay& ARelay, const QStringList& AFiles) {
    TSide side;
    RemoveFiles(AFiles);
    ::sync();
    RunEventLoopFor(300);
    // Every side starts without connections.
    TTransferThread::EndIdle();
    TGapProbe probe;
    probe.Start();
    const long events = A11yEventCount();
    const double cpu = ThreadCpuSeconds();
    ARelay.ForgetFirstAccept();
    const int accepted = ARelay.Accepted();
    const std::int64_t clickNs = SteadyNs();
    const TDownloadClick click = ClickDownloadAndWait(AForm, KSongs);
    side.Connections = ARelay.Accepted() - accepted;
    side.StartMs = double(ARelay.FirstAcceptNs() - clickNs) / 1e6;
    side.UiCpuSeconds = ThreadCpuSeconds() - cpu;
    side.A11yEvents = A11yEventCount() - events;
    probe.Stop();
    side.MaxGapMs = probe.MaxGapMs();
    side.Ok = click.Ok;
    side.Seconds = click.Seconds;
    // Kept connections would hold threads of the fake server (one each).
    TTransferThread::EndIdle();
    return side;
}

struct TCliSetup {
    QString Face;
    QString PageUrl;
    QString ApiBase; // the relay
    QString DataDir;
    QString OutDir;
};

TSide RunCli(const TCliSetup& ASetup, TDelayRelay& ARelay, const QStringList& AFiles, bool AShow) {
    TSide side;
    RemoveFiles(AFiles);
    ::sync();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TIVREL_TEST_CA_FILE"), TestDataPath(QStringLiteral("ca.pem")));
    env.insert(QStringLiteral("TIVREL_TEST_API_BASE"), ASetup.ApiBase);
    // The command line's own language and screen: no terminal, Chinese.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    run.setProcessEnvironment(env);
    run.setProgram(ASetup.Face);
    run.setArguments({QStringLiteral("download"), ASetup.PageUrl, QStringLiteral("--data-dir"), ASetup.DataDir,
                      QStringLiteral("--output"), ASetup.OutDir, QStringLiteral("--no-progress"),
                      QStringLiteral("--lang"), QStringLiteral("zh")});
    QElapsedTimer clock;
    QByteArray pending;
    qint64 totalAt = -1, endAt = -1;
    QObject::connect(&run, &QProcess::readyReadStandardError, [&] {
        const qint64 now = clock.nsecsElapsed();
        pending += run.readAllStandardError();
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (AShow)
                std::printf("  cli %7.3f s  %s\n", double(now) / 1e9, qPrintable(line));
            if (totalAt < 0 && line.contains(QStringLiteral("总计")))
                totalAt = now;
            if (endAt < 0 && line.endsWith(QStringLiteral("全部下载完成")))
                endAt = now;
        }
    });
    ARelay.ForgetFirstAccept();
    const int accepted = ARelay.Accepted();
    const std::int64_t startNs = SteadyNs();
    clock.start();
    run.start();
    const bool ended = RunEventLoopUntil([&] { return run.state() == QProcess::NotRunning; }, &run,
                                         &QProcess::finished, 300000);
    side.WholeSeconds = double(clock.nsecsElapsed()) / 1e9;
    side.Ok = ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 && totalAt >= 0 && endAt >= 0;
    if (!side.Ok)
        std::fprintf(stderr, "the command line: exit %d, total line %s, end line %s: %s\n", run.exitCode(),
                     totalAt >= 0 ? "seen" : "missing", endAt >= 0 ? "seen" : "missing",
                     (pending + run.readAllStandardError()).constData());
    side.Seconds = double(endAt - totalAt) / 1e9;
    side.StartMs = double(ARelay.FirstAcceptNs() - startNs - totalAt) / 1e6;
    side.Connections = ARelay.Accepted() - accepted;
    return side;
}

// The 80 URLs as the program asks for them: song-data answer, then audio.
TSide RunCurl(const TDelayRelay& ARelay, const QString& ADataDir, const QStringList& AFiles,
              const QString& ACurlLog) {
    RemoveFiles(AFiles);
    ::sync();
    const int accepted = ARelay.Accepted();
    std::vector<std::pair<std::string, std::string>> filesAndUrls;
    for (int i = 0; i < KSongs; ++i) {
        filesAndUrls.emplace_back(QStringLiteral("%1/%2.json").arg(ADataDir).arg(i).toStdString(),
                                  BenchSongDataUrl(ARelay.BaseUrl(), i).toStdString());
        filesAndUrls.emplace_back(AFiles.at(i).toStdString(), BenchAudioUrl(ARelay.BaseUrl(), i).toStdString());
    }
    const TCurlRun run =
        RunParallelCurl(KParallel, TestDataPath(QStringLiteral("ca.pem")), filesAndUrls, ACurlLog, true);
    TSide side;
    side.Ok = run.Ok;
    side.Seconds = run.Seconds;
    side.Connections = ARelay.Accepted() - accepted;
    return side;
}

// "median (min to max)".
std::string Stats(const std::vector<double>& AValues, const char* AFormat) {
    const auto [lo, hi] = std::minmax_element(AValues.begin(), AValues.end());
    char m[32], a[32], b[32];
    std::snprintf(m, sizeof m, AFormat, Median(AValues));
    std::snprintf(a, sizeof a, AFormat, *lo);
    std::snprintf(b, sizeof b, AFormat, *hi);
    return std::string(m) + " (" + a + " to " + b + ")";
}

QStringList SongFiles(const QString& ADir, int ACount) {
    QStringList files;
    for (int i = 0; i < ACount; ++i)
        files << QDir(ADir).filePath(QString::fromStdString(BenchSongName(i)) + QStringLiteral(".mp3"));
    return files;
}

bool MeasureSpeed(TForm_Main& AForm, TDelayRelay& ARelay, const TCliSetup& ACli, const QString& ADir,
                  qint64 AAudioSize, const QByteArray& AMd5) {
    const QStringList windowFiles = SongFiles(AForm.SaveDir(), KSongs);
    const QStringList cliFiles = SongFiles(ACli.OutDir, KSongs);
    QStringList curlFiles;
    const QString curlDir = ADir + QStringLiteral("/curl");
    const QString curlData = ADir + QStringLiteral("/curl-data");
    QDir().mkpath(curlDir);
    QDir().mkpath(curlData);
    for (int i = 0; i < KSongs; ++i)
        curlFiles << curlDir + QStringLiteral("/%1.mp3").arg(i);
    const QString curlLog = ADir + QStringLiteral("/curl-stderr.txt");
    std::vector<std::string> summary;
    bool shown = false;
    for (const int delay : GOptions.DelaysMs) {
        ARelay.SetDelayMs(delay);
        std::vector<double> w, c, cWhole, u, vsCli, vsCliWhole, vsCurl, cpu, gaps, wStart, cStart;
        for (int r = 0; r < GOptions.Runs; ++r) {
            TSide ws, cs, us;
            // The order turns from run to run: window, CLI, curl; CLI, curl,
            // window; curl, window, CLI.
            for (int k = 0; k < 3; ++k) {
                switch ((r + k) % 3) {
                case 0:
                    ws = RunWindow(AForm, ARelay, windowFiles);
                    ws.Ok = ws.Ok && CheckAudioFiles(windowFiles, AAudioSize, AMd5);
                    break;
                case 1:
                    cs = RunCli(ACli, ARelay, cliFiles, GOptions.ShowCli && !shown);
                    shown = true;
                    cs.Ok = cs.Ok && CheckAudioFiles(cliFiles, AAudioSize, AMd5);
                    break;
                case 2:
                    us = RunCurl(ARelay, curlData, curlFiles, curlLog);
                    us.Ok = us.Ok && CheckAudioFiles(curlFiles, AAudioSize, AMd5);
                    break;
                }
            }
            if (!ws.Ok || !cs.Ok || !us.Ok) {
                std::fprintf(stderr, "D = %d ms, run %d failed (window %s, command line %s, curl %s)\n", delay, r + 1,
                             ws.Ok ? "ok" : "failed", cs.Ok ? "ok" : "failed", us.Ok ? "ok" : "failed");
                return false;
            }
            w.push_back(ws.Seconds);
            c.push_back(cs.Seconds);
            cWhole.push_back(cs.WholeSeconds);
            u.push_back(us.Seconds);
            vsCli.push_back(cs.Seconds / ws.Seconds);
            vsCliWhole.push_back(cs.WholeSeconds / ws.Seconds);
            vsCurl.push_back(us.Seconds / ws.Seconds);
            cpu.push_back(ws.UiCpuSeconds);
            gaps.push_back(ws.MaxGapMs);
            wStart.push_back(ws.StartMs);
            cStart.push_back(cs.StartMs);
            std::printf("D = %2d ms, run %d: window %.3f s (first connection after %.1f ms; UI thread CPU %.3f s, "
                        "longest gap %.1f ms%s), command line %.3f s (first connection after %.1f ms; process %.3f s), "
                        "curl + sync %.3f s; window vs command line %.3f, vs curl %.3f; connections %d, %d, %d; "
                        "load %s\n",
                        delay, r + 1, ws.Seconds, ws.StartMs, ws.UiCpuSeconds, ws.MaxGapMs,
                        GOptions.CountA11y ? qPrintable(QStringLiteral(", %1 accessibility events").arg(ws.A11yEvents))
                                           : "",
                        cs.Seconds, cs.StartMs, cs.WholeSeconds, us.Seconds, cs.Seconds / ws.Seconds, us.Seconds / ws.Seconds,
                        ws.Connections, cs.Connections, us.Connections, LoadAverage().c_str());
        }
        char line[1024];
        std::snprintf(line, sizeof line,
                      "D = %2d ms: window %s s, command line %s s (process %s s), curl + sync %s s;\n"
                      "             window vs command line %s (goal >= 0.95; vs its whole process %s), vs curl %s;\n"
                      "             UI thread CPU %s s, longest gap %s ms; first connection after: window %s ms, "
                      "command line %s ms",
                      delay, Stats(w, "%.3f").c_str(), Stats(c, "%.3f").c_str(), Stats(cWhole, "%.3f").c_str(),
                      Stats(u, "%.3f").c_str(), Stats(vsCli, "%.3f").c_str(), Stats(vsCliWhole, "%.3f").c_str(),
                      Stats(vsCurl, "%.3f").c_str(), Stats(cpu, "%.3f").c_str(), Stats(gaps, "%.1f").c_str(),
                      Stats(wStart, "%.1f").c_str(), Stats(cStart, "%.1f").c_str());
        summary.push_back(line);
    }
    std::printf("medians of %d runs (min to max), handshake cost %d ms:\n", GOptions.Runs, GOptions.HandshakeMs);
    for (const std::string& s : summary)
        std::printf("  %s\n", s.c_str());
    return true;
}

// A fresh window lists the long page ListRuns times, then downloads it.
bool MeasureLongList(const TServiceConfig& AService, const QString& APageUrl) {
    TForm_Main form(AService);
    form.show();
    RunEventLoopFor(500);
    if (GOptions.Rows10k) {
        std::vector<double> times, gaps;
        for (int r = 0; r < GOptions.ListRuns; ++r) {
            TGapProbe probe;
            probe.Start();
            QElapsedTimer clock;
            clock.start();
            if (!ListSongs(form, APageUrl, GOptions.Rows))
                return false;
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            probe.Stop();
            gaps.push_back(probe.MaxGapMs());
            std::printf("list %d rows, run %d: %.0f ms (goal <= 500), longest gap %.1f ms; load %s\n", GOptions.Rows,
                        r + 1, times.back(), gaps.back(), LoadAverage().c_str());
        }
        std::printf("  listing %d rows: %s ms, longest gap %s ms\n", GOptions.Rows, Stats(times, "%.0f").c_str(),
                    Stats(gaps, "%.1f").c_str());
    } else if (!ListSongs(form, APageUrl, GOptions.Rows)) {
        return false;
    }
    if (!GOptions.Long)
        return true;
    RunEventLoopFor(300);
    // The run's end is waited for by its signal: a look at the rows or the
    // pane each round would be the UI thread's own work.
    bool runEnded = false;
    QString endText;
    const QMetaObject::Connection end = QObject::connect(
        &form.Presenter(), &TRunPresenter::RunEnded, [&](const TRunSummary& ASummary, bool) {
            runEnded = true;
            endText = ASummary.Text();
        });
    TGapProbe probe;
    probe.Start();
    QElapsedTimer clock;
    clock.start();
    const TCpuUse cpu0 = SelfCpuUse();
    const double ui0 = ThreadCpuSeconds();
    form.Button_Download->click();
    const double clickMs = double(clock.nsecsElapsed()) / 1e6;
    if (GOptions.ClickOnly) {
        // The click and what follows it; then 停止下载.
        RunEventLoopFor(2000);
        probe.Stop();
        std::printf("start of a run of %d songs: the click itself %.1f ms; longest gap over 2 s %.1f ms (ended %.3f s "
                    "after the click); load %s\n",
                    GOptions.Rows, clickMs, probe.MaxGapMs(), probe.MaxGapEndMs() / 1e3, LoadAverage().c_str());
        form.Button_Stop->click();
        const bool stopped = RunEventLoopUntil([&] { return runEnded; }, &form.Presenter(), &TRunPresenter::RunEnded,
                                               60000);
        QObject::disconnect(end);
        return stopped;
    }
    const bool ended = RunEventLoopUntil([&] { return runEnded; }, &form.Presenter(), &TRunPresenter::RunEnded,
                                         1800000);
    QObject::disconnect(end);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double ui = ThreadCpuSeconds() - ui0;
    const double all = SelfCpuUse().Seconds() - cpu0.Seconds();
    probe.Stop();
    int saved = 0;
    QString otherRemark;
    for (int i = 0; i < form.RowCount(); ++i) {
        const QString remark = form.RowTexts(i).value(5);
        saved += remark == QStringLiteral("下载完成") ? 1 : 0;
        if (otherRemark.isEmpty() && remark != QStringLiteral("下载完成"))
            otherRemark = remark;
    }
    if (!otherRemark.isEmpty())
        std::printf("a row not saved: %s\n", qPrintable(otherRemark));
    std::printf("run of %d songs (%d KiB each): %s in %.1f s (%.0f songs/s), %d rows 下载完成, pane %d lines; longest "
                "gap %.1f ms (goal <= 100; ended %.3f s after the click), %d gaps over 50 ms; the click itself %.1f ms; UI thread CPU %.1f s, process %.1f s; load %s\n",
                GOptions.Rows, GOptions.LongKib, ended ? qPrintable(QStringLiteral("ended \"%1\"").arg(endText)) : "NOT ended",
                seconds, GOptions.Rows / seconds, saved, int(form.MemoLines().size()),
                probe.MaxGapMs(), probe.MaxGapEndMs() / 1e3, probe.GapsOver50Ms(), clickMs, ui, all, LoadAverage().c_str());
    return ended && saved == GOptions.Rows;
}

} // namespace

int main(int argc, char** argv) {
    GOptions = ReadOptions(argc, argv);
    TDelayRelay relay;
    const std::string relayBase = relay.BaseUrl().toStdString();
    const auto audio = std::make_shared<const std::string>(AudioBytes(KFileBytes));
    TServerProcess server([&](TFakeService& ASvc, TFakeSongs& ASongs) {
        ASongs.SetPlayUrlBase(relayBase);
        for (int i = 0; i < KSongs; ++i)
            ASongs.ShareAudioBytes(BenchSongHash(i), audio);
        ASvc.ServeText(KPagePath, BenchSongPage(KSongs));
    });
    // The long list on a service of its own, straight (no relay).
    const auto small = std::make_shared<const std::string>(AudioBytes(qint64(GOptions.LongKib) * 1024));
    const int rows = GOptions.Rows;
    // What the song's MPEG frames play, about a second a KiB.
    const int lengthMs = GOptions.LongKib * 1000 - 500;
    TServerProcess longServer([&](TFakeService& ASvc, TFakeSongs& ASongs) {
        for (int i = 0; i < rows; ++i)
            ASongs.ShareAudioBytes(BenchSongHash(i), small);
        ASvc.ServeText(KLongPath, LongPage(BenchSongPage(rows), lengthMs));
    });
    relay.SetHandshakeMs(GOptions.HandshakeMs);
    relay.Start(server.Port());

    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 1;
    if (GOptions.CountA11y)
        QAccessible::installUpdateHandler(CountA11yEvent);
    // The bridge turns accessibility on once it has reached the bus.
    RunEventLoopUntil([] { return QAccessible::isActive(); }, QCoreApplication::instance(), &QObject::objectNameChanged,
                      3000);
    std::printf("load before: %s\nplatform %s, accessibility %s%s\n", LoadAverage().c_str(),
                qPrintable(QGuiApplication::platformName()), QAccessible::isActive() ? "active" : "not active",
                GOptions.CountA11y ? " (events counted, not handed to the bridge)" : "");
    int rc = 0;
    if (GOptions.Speed) {
        TServiceConfig service;
        service.Addresses[QStringLiteral("song-data")] = relay.BaseUrl();
        TCliSetup cli;
        cli.Face = QStringLiteral(TIVREL_TEST_FACE);
        cli.PageUrl = server.Url(QString::fromLatin1(KPagePath));
        cli.ApiBase = relay.BaseUrl();
        cli.DataDir = app.Dir() + QStringLiteral("/cli-data");
        cli.OutDir = app.Dir() + QStringLiteral("/cli-songs");
        QDir().mkpath(cli.OutDir);
        std::printf("%d songs: a song-data answer and %lld MiB of audio each, %d at a time, through a relay on "
                    "127.0.0.1; a new connection's first answer bytes held %d ms more\n",
                    KSongs, KFileBytes >> 20, KParallel, GOptions.HandshakeMs);
        TForm_Main form(service);
        form.show();
        if (!ListSongs(form, server.Url(QString::fromLatin1(KPagePath)), KSongs) ||
            !MeasureSpeed(form, relay, cli, app.Dir(), qint64(audio->size()), Md5Of(*audio)))
            rc = 1;
        if (GOptions.CountA11y) {
            std::printf("accessibility events in all, by type:");
            for (const auto& [type, count] : GA11yEvents) {
                if (const char* name = A11yEventName(type))
                    std::printf(" %s %ld", name, count);
                else
                    std::printf(" 0x%x %ld", unsigned(type), count);
            }
            std::printf("\n");
        }
    }
    if (rc == 0 && (GOptions.Rows10k || GOptions.Long)) {
        TServiceConfig service;
        service.Addresses[QStringLiteral("song-data")] = longServer.BaseUrl();
        GA11yEvents.clear();
        if (!MeasureLongList(service, longServer.Url(QString::fromLatin1(KLongPath))))
            rc = 1;
    }
    if (!GOptions.KeepLogs.isEmpty()) {
        QDir().mkpath(GOptions.KeepLogs);
        QFile::remove(GOptions.KeepLogs + QStringLiteral("/window.log"));
        QFile::remove(GOptions.KeepLogs + QStringLiteral("/cli.log"));
        QFile::copy(app.LogPath(), GOptions.KeepLogs + QStringLiteral("/window.log"));
        QFile::copy(app.Dir() + QStringLiteral("/cli-data/Logs/tivrel.log"), GOptions.KeepLogs + QStringLiteral("/cli.log"));
    }
    return app.Finish(rc);
}
