// Two limits of the real window (offscreen), measured:
//  1. memory: "获取歌单" on a share page sent with Content-Encoding: gzip that
//     inflates to 1.5 GiB of zeros (1.5 MB on the wire). The HTTP client keeps
//     at most 32 MiB of a body in memory, so the fetch is refused; printed are
//     the program's resident memory before the click, its peak (VmHWM) during
//     the fetch, and what the message pane shows.
//  2. closing: 20 songs whose audio answers 503 wait for their retry, the run
//     is paused for failing too often, and one song pauses between song-data
//     tries that name no play URL; every pause lasts 60 s. Printed is the time
//     from close() until the window is gone and the worker pool is idle.
// The fake service runs in a child process, so its memory and CPU time are not
// the program's.
#include "client/ServiceConfig.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "bench/support/UiProbe.h"
#include "client/DownloadRun.h"
#include "client/uClient.h"
#include "platform/BodyLimits.h"
#include "platform/NetHttpClient.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"
#include "tests/support/FakeSongs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The fake service the program is pointed at, and its pauses.
TServiceConfig GService;

constexpr double KMiB = 1024.0 * 1024.0;
constexpr qint64 KInflatedBytes = 1536LL * 1024 * 1024; // 1.5 GiB of zeros
constexpr int KRetrySongs = 20;
constexpr std::chrono::seconds KPause{60};
// "--fetch-runs N" and "--close-runs N" change them.
int GFetchRuns = 3;
int GCloseRuns = 7;

const std::string KBombPath = "/songlist/gcid_inflates/";
const std::string KClosePath = "/songlist/gcid_waiting/";

// ABytes zeros in the gzip format, made in pieces: the inflated body is never
// held.
std::string GzipZeros(qint64 ABytes) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: init");
    const std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> chunk(1 << 16);
    std::string out;
    qint64 left = ABytes;
    int rc = Z_OK;
    do {
        const uInt take = uInt(std::min<qint64>(left, qint64(zeros.size())));
        left -= take;
        zs.next_in = const_cast<Bytef*>(zeros.data());
        zs.avail_in = take;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = chunk.data();
            zs.avail_out = uInt(chunk.size());
            rc = deflate(&zs, flush);
            out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (left > 0);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate");
    return out;
}

// The song of the closing phase that never gets a play URL; the others' audio
// answers 503.
std::string StuckHash() {
    return BenchSongHash(0);
}

// The log file's lines (UTF-16LE after the byte-order mark).
QStringList LogLines(const QString& ALogPath) {
    TQLog::Instance().Flush();
    QFile f(ALogPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 2)
        return {};
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

int CountLog(const QString& ALogPath, const QString& AText) {
    int n = 0;
    for (const QString& line : LogLines(ALogPath))
        n += int(line.count(AText));
    return n;
}

bool MemoHas(const TForm_Main& AForm, const QString& APart) {
    for (const QString& line : AForm.MemoLines())
        if (line.contains(APart))
            return true;
    return false;
}

// Lists APath in AForm; false (with a message) when the rows do not come.
bool List(TForm_Main& AForm, const TServerProcess& AServer, const std::string& APath, int ACount) {
    AForm.Memo_Msg->clear();
    AForm.Edit_URL->setText(AServer.Url(QString::fromStdString(APath)));
    AForm.Button_Test->click();
    const QString total = QStringLiteral("总计曲目：%1 首").arg(ACount);
    const bool ok = RunEventLoopUntil([&] { return AForm.RowCount() == ACount && MemoHas(AForm, total); },
                                      AForm.Memo_Msg, &QPlainTextEdit::textChanged, 60000);
    if (!ok)
        std::fprintf(stderr, "the page was not listed: %s\n", qPrintable(AForm.MemoLines().join(QLatin1Char('|'))));
    return ok;
}

// ---------------------------------------------------------------------------

int MeasureInflatedPage(const TServerProcess& AServer, size_t ACompressedBytes, const QString& ALogPath) {
    TForm_Main form(GService);
    form.show();
    RunEventLoopFor(1000);
    const long limitKib = long(GService.Limits.Memory / 1024);
    std::printf("\n1. share page of %.1f MiB zeros, gzip: %zu bytes on the wire (ratio %.0f : 1); memory limit "
                "%.0f MiB\n",
                double(KInflatedBytes) / KMiB, ACompressedBytes, double(KInflatedBytes) / double(ACompressedBytes),
                limitKib / 1024.0);
    std::printf("  VmHWM from start to before the first click: %.1f MiB\n", StatusKib("VmHWM") / 1024.0);
    form.Edit_URL->setText(AServer.Url(QString::fromStdString(KBombPath)));
    for (int r = 0; r < GFetchRuns; ++r) {
        form.Memo_Msg->clear();
        const int logBefore = int(LogLines(ALogPath).size());
        const long baselineKib = StatusKib("VmRSS");
        ResetPeakResident();
        TResidentSampler sampler;
        QElapsedTimer clock;
        clock.start();
        form.Button_Test->click();
        const bool answered = RunEventLoopUntil([&] { return !form.MemoLines().isEmpty(); }, form.Memo_Msg,
                                                &QPlainTextEdit::textChanged, 300000);
        const double answeredMs = double(clock.nsecsElapsed()) / 1e6;
        // The fetch job ends right after its message.
        RunEventLoopFor(500);
        sampler.Stop();
        const long peakKib = StatusKib("VmHWM");
        std::printf("  fetch %d: baseline (VmRSS before the click) %.1f MiB; peak VmHWM %.1f MiB (sampled max "
                    "VmRSS %.1f MiB) = %.1f MiB above the baseline; VmRSS after %.1f MiB; click to the message "
                    "%.0f ms; rows listed %d\n",
                    r + 1, baselineKib / 1024.0, peakKib / 1024.0, sampler.MaxKib() / 1024.0,
                    (peakKib - baselineKib) / 1024.0, StatusKib("VmRSS") / 1024.0, answeredMs, form.RowCount());
        const QStringList lines = form.MemoLines();
        for (const QString& line : lines)
            std::printf("    message pane: %s\n", qPrintable(line));
        std::printf("    the pane names the limit: %s\n",
                    lines.join(QLatin1Char('\n')).contains(NetHttpLimitText(GService.Limits.Memory, false))
                        ? "yes"
                        : "no");
        const QStringList log = LogLines(ALogPath);
        for (int i = logBefore; i < log.size(); ++i)
            std::printf("    log: %s\n", qPrintable(log[i]));
        if (!answered || form.RowCount() != 0) {
            std::fprintf(stderr, "the page was not refused\n");
            return 1;
        }
    }
    form.close();
    return 0;
}

// ---------------------------------------------------------------------------

struct TCloseRun {
    double CloseMs = 0; // close() returned
    double GoneMs = 0;  // the window freed
    double IdleMs = 0;  // the worker pool idle
    bool Ok = false;
};

TCloseRun MeasureClose(const TServerProcess& AServer, const QString& ALogPath) {
    TCloseRun run;
    auto form = std::make_unique<TForm_Main>(GService);
    form->show();
    const int total = KRetrySongs + 1;
    if (!List(*form, AServer, KClosePath, total))
        return run;
    const QString firstTry = QStringLiteral("歌曲数据第 1 次没有播放地址");
    const int triesBefore = CountLog(ALogPath, firstTry);
    form->Memo_Msg->clear();
    form->Button_Download->click();
    const QString retry = QStringLiteral("下载失败,稍后重试");
    const QString paused = QStringLiteral("连续 %1 次下载失败").arg(KRetrySongs);
    const bool waiting = RunEventLoopUntil(
        [&] {
            for (int i = 1; i < total; ++i)
                if (form->RowTexts(i).value(5) != retry)
                    return false;
            return MemoHas(*form, paused) && CountLog(ALogPath, firstTry) > triesBefore;
        },
        form->Memo_Msg, &QPlainTextEdit::textChanged, 60000);
    if (!waiting) {
        std::fprintf(stderr, "the songs did not all wait: %s\n", qPrintable(form->MemoLines().join(QLatin1Char('|'))));
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    form->close();
    run.CloseMs = double(clock.nsecsElapsed()) / 1e6;
    form.reset();
    run.GoneMs = double(clock.nsecsElapsed()) / 1e6;
    run.Ok = TQWorkers::Instance().WaitForIdle(10 * 60 * 1000);
    run.IdleMs = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

int MeasureClosing(const TServerProcess& AServer, const QString& ALogPath) {
    TRunTimings& timings = GService.Timings;
    timings.RetryPauses = {KPause, KPause, KPause};
    timings.FloodPause = KPause;
    timings.FloodPauseMax = KPause;
    // The 20th failing song in a row pauses the run, once every song waits.
    timings.FailStreak = KRetrySongs;
    timings.SongDataPause = KPause;

    std::printf("\n2. closing while %d songs wait %lld s for a retry, the run is paused %lld s and one song pauses "
                "%lld s between song-data tries (%d runs)\n",
                KRetrySongs, (long long)KPause.count(), (long long)KPause.count(), (long long)KPause.count(),
                GCloseRuns);
    std::vector<double> closeMs, goneMs, idleMs;
    for (int r = 0; r < GCloseRuns; ++r) {
        const TCloseRun run = MeasureClose(AServer, ALogPath);
        if (!run.Ok) {
            std::fprintf(stderr, "closing run %d failed\n", r + 1);
            return 1;
        }
        std::printf("  run %d: close() returned after %.1f ms, window gone %.1f ms, pool idle %.1f ms\n", r + 1,
                    run.CloseMs, run.GoneMs, run.IdleMs);
        closeMs.push_back(run.CloseMs);
        goneMs.push_back(run.GoneMs);
        idleMs.push_back(run.IdleMs);
    }
    const auto [minIdle, maxIdle] = std::minmax_element(idleMs.begin(), idleMs.end());
    std::printf("  close() to pool idle: min %.1f ms, median %.1f ms, max %.1f ms, against pauses of %lld ms "
                "(close() alone: median %.1f ms)\n",
                *minIdle, Median(idleMs), *maxIdle, (long long)std::chrono::milliseconds(KPause).count(),
                Median(closeMs));
    return 0;
}

// The routes of both phases.
void SetUpService(TFakeService& ASvc, TFakeSongs& ASongs, const std::string& ACompressed) {
    ASvc.ServeRaw(KBombPath, 200, ACompressed, "application/octet-stream", {{"Content-Encoding", "gzip"}});
    ASvc.ServeText(KClosePath, BenchSongPage(KRetrySongs + 1));
    ASongs.SetData(StuckHash(), TFakeSongs::TData::NoUrl);
    for (int i = 1; i <= KRetrySongs; ++i)
        ASongs.SetAudio(BenchSongHash(i), TFakeSongs::TAudio::Status503);
}

} // namespace

int main(int argc, char** argv) {
    GFetchRuns = PositiveOption(argc, argv, "fetch-runs", GFetchRuns);
    GCloseRuns = PositiveOption(argc, argv, "close-runs", GCloseRuns);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("load before: %s\n", LoadAverage().c_str());

    // Made once, before the service's process is forked; this process lets
    // its copy go at once.
    QElapsedTimer gzipClock;
    gzipClock.start();
    std::string compressed = GzipZeros(KInflatedBytes);
    const size_t compressedBytes = compressed.size();
    std::printf("gzip of %.1f MiB zeros made in %.1f s\n", double(KInflatedBytes) / KMiB,
                double(gzipClock.nsecsElapsed()) / 1e9);
    // Before any thread starts: the service runs in a child process.
    TServerProcess server([&compressed](TFakeService& ASvc, TFakeSongs& ASongs) {
        SetUpService(ASvc, ASongs, compressed);
    });
    std::string().swap(compressed);

    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 1;
    GService.Addresses[QStringLiteral("song-data")] = server.BaseUrl();
    const QString logPath = app.LogPath();

    int rc = MeasureInflatedPage(server, compressedBytes, logPath);
    if (rc == 0)
        rc = MeasureClosing(server, logPath);
    std::printf("\n");
    return app.Finish(rc);
}
