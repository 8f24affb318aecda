// Five-way parallel download: the real window lists 20 songs, "开始下载"
// downloads them (song-data API, then an 8 MiB audio file each, at most five at
// a time) from the fake service over HTTPS on loopback; the curl command line
// then fetches the same 20 audio URLs from the same server with
// --parallel --parallel-max 5 and calls sync. Reports both throughputs, their
// ratios (against curl alone and curl with the sync), the CPU time per GiB of
// each side, and the program's peak resident memory against the bytes in
// flight.
#include "client/ServiceConfig.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "bench/support/UiProbe.h"
#include "client/uClient.h"
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"
#include "platform/QLog.h"
#include "tests/support/MpegFrames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fake service the program is pointed at, and its pauses.
TServiceConfig GService;

constexpr int KSongs = 20;
constexpr int KParallel = 5;
// "--mib N" changes it.
qint64 GFileBytes = 8 * 1024 * 1024;
// "--runs N" changes it.
int GRuns = 3;
constexpr double KGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double KMiB = 1024.0 * 1024.0;

// The audio file: MPEG frames (the program saves nothing else), 8 MiB (or
// --mib) and a few bytes, the same for every song.
std::string AudioBytes() {
    return MpegFramesOfSize(size_t(GFileBytes), 20240601);
}

// The share page; the song-data API and the audio are the fake songs of the
// tests (play URLs on this service), every song's audio streamed from one
// shared buffer, so the server holds no copy per answer.
void SetUpService(TFakeService& ASvc, TFakeSongs& ASongs) {
    ASvc.ServeText("/songlist/gcid_bench20/", BenchSongPage(KSongs));
    const auto audio = std::make_shared<const std::string>(AudioBytes());
    for (int i = 0; i < KSongs; ++i)
        ASongs.ShareAudioBytes(BenchSongHash(i), audio);
}

// Download failures the window logged so far (each is queued again).
int LoggedFailures(const QString& ALogPath) {
    TQLog::Instance().Flush();
    QFile f(ALogPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 2)
        return 0;
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return int(text.count(QStringLiteral("下载失败")));
}

struct TProgramRun {
    double Seconds = 0;
    long IdleKib = 0;    // VmRSS just before the click
    long PeakKib = 0;    // VmHWM at the end (reset just before the click)
    long SampledKib = 0; // the largest sampled VmRSS
    long AfterKib = 0;   // VmRSS half a second after the end
    double MaxGapMs = 0;
    double CpuSeconds = 0;
    double ServerCpuSeconds = 0;
    int Failures = 0;
    bool Ok = false;
};

struct TCurlSide : TCurlRun {
    double ServerCpuSeconds = 0;
};

TProgramRun RunProgram(TForm_Main& AForm, TServerProcess& AServer, const QStringList& AFiles,
                       const QString& ALogPath) {
    TProgramRun run;
    RemoveFiles(AFiles);
    ::sync();
    RunEventLoopFor(500);
    // Every run starts without connections, as curl does: none kept from the
    // listing or the run before (the transfer thread's idle time).
    TTransferThread::EndIdle();
    const int failuresBefore = LoggedFailures(ALogPath);

    run.IdleKib = StatusKib("VmRSS");
    ResetPeakResident();
    TGapProbe probe;
    TResidentSampler sampler;
    const TCpuUse cpu0 = SelfCpuUse();
    const double server0 = AServer.CpuSeconds();
    probe.Start();
    const TDownloadClick click = ClickDownloadAndWait(AForm, KSongs);
    run.Ok = click.Ok;
    if (!click.Ok)
        AForm.DownloadGroup()->Cancel(true);
    probe.Stop();
    sampler.Stop();
    run.Seconds = click.Seconds;
    run.CpuSeconds = SelfCpuUse().Seconds() - cpu0.Seconds();
    run.ServerCpuSeconds = AServer.CpuSeconds() - server0;
    run.PeakKib = StatusKib("VmHWM");
    run.SampledKib = sampler.MaxKib();
    run.MaxGapMs = probe.MaxGapMs();
    run.Failures = LoggedFailures(ALogPath) - failuresBefore;
    RunEventLoopFor(500);
    run.AfterKib = StatusKib("VmRSS");
    // The kept connections would hold five of the fake server's eight
    // threads (one per open connection) and leave curl waiting.
    TTransferThread::EndIdle();
    for (int i = 0; i < KSongs && run.Ok; ++i)
        if (AForm.RowTexts(i).value(5) != QStringLiteral("下载完成")) {
            std::fprintf(stderr, "row %d: %s\n", i, qPrintable(AForm.RowTexts(i).join('|')));
            run.Ok = false;
        }
    return run;
}

TCurlSide RunCurl(TServerProcess& AServer, const QString& ACaFile, const QStringList& AFiles,
                  const QString& ACurlLog) {
    RemoveFiles(AFiles);
    ::sync();
    std::vector<std::pair<std::string, std::string>> filesAndUrls;
    for (int i = 0; i < KSongs; ++i)
        filesAndUrls.emplace_back(
            AFiles.at(i).toStdString(),
            AServer.Url(QStringLiteral("/audio/%1.mp3").arg(QString::fromStdString(BenchSongHash(i)))).toStdString());
    const double server0 = AServer.CpuSeconds();
    TCurlSide side;
    static_cast<TCurlRun&>(side) = RunParallelCurl(KParallel, ACaFile, filesAndUrls, ACurlLog, true);
    side.ServerCpuSeconds = AServer.CpuSeconds() - server0;
    return side;
}

// What the runs share: the files each side writes, the audio's size and
// MD5, where the logs go.
struct TBenchFiles {
    QStringList Program, Curl;
    qint64 AudioSize = 0;
    QByteArray Md5;
    QString CaFile, CurlLog, LogPath;
};

struct TRunFigures {
    double ProgramRate = 0; // MiB/s
    double CurlRate = 0;     // curl alone, without the sync after it
    double CurlSyncRate = 0; // curl and the sync
    double Ratio = 0;        // program / curl alone
    double SyncRatio = 0;    // program / curl and the sync
    double ProgramCpuPerGiB = 0; // CPU seconds (user + system) per GiB saved
    double CurlCpuPerGiB = 0;
    long AboveFirstIdleKib = 0; // the program's peak above AFirstIdleKib
};

// One run of each side, in alternating order so that neither always meets
// the other's dirty pages, both checked and printed. AFirstIdleKib is the
// program's idle footprint before the first run (freed buffers the
// allocator keeps raise the later ones). Nothing when a side failed.
std::optional<TRunFigures> MeasureRun(int ARun, TForm_Main& AForm, TServerProcess& AServer, const TBenchFiles& AFiles,
                                      long& AFirstIdleKib) {
    TRunFigures f;
    const double totalMiB = KSongs * double(GFileBytes) / KMiB;
    const double inFlightMiB = KParallel * double(GFileBytes) / KMiB;
    TProgramRun p;
    TCurlSide c;
    if (ARun % 2 == 0) {
        p = RunProgram(AForm, AServer, AFiles.Program, AFiles.LogPath);
        c = RunCurl(AServer, AFiles.CaFile, AFiles.Curl, AFiles.CurlLog);
    } else {
        c = RunCurl(AServer, AFiles.CaFile, AFiles.Curl, AFiles.CurlLog);
        p = RunProgram(AForm, AServer, AFiles.Program, AFiles.LogPath);
    }
    p.Ok = p.Ok && CheckAudioFiles(AFiles.Program, AFiles.AudioSize, AFiles.Md5);
    c.Ok = c.Ok && CheckAudioFiles(AFiles.Curl, AFiles.AudioSize, AFiles.Md5);
    if (!p.Ok || !c.Ok) {
        std::fprintf(stderr, "run %d failed (program %s, curl %s)\n", ARun + 1, p.Ok ? "ok" : "failed",
                     c.Ok ? "ok" : "failed");
        return std::nullopt;
    }
    f.ProgramRate = totalMiB / p.Seconds;
    f.CurlRate = totalMiB / (c.Seconds - c.SyncSeconds);
    f.CurlSyncRate = totalMiB / c.Seconds;
    f.Ratio = f.ProgramRate / f.CurlRate;
    f.SyncRatio = f.ProgramRate / f.CurlSyncRate;
    const double totalGiB = totalMiB * KMiB / KGiB;
    f.ProgramCpuPerGiB = p.CpuSeconds / totalGiB;
    f.CurlCpuPerGiB = c.CpuSeconds / totalGiB;
    if (AFirstIdleKib < 0)
        AFirstIdleKib = p.IdleKib;
    const long peakKib = std::max(p.PeakKib, p.SampledKib);
    const long aboveIdle = peakKib - p.IdleKib;
    f.AboveFirstIdleKib = peakKib - AFirstIdleKib;
    std::printf("run %d (%s first): program %.2f s = %.1f MiB/s, curl %.2f s = %.1f MiB/s, ratio %.2f; curl + sync "
                "%.2f s = %.1f MiB/s, ratio %.2f\n",
                ARun + 1, ARun % 2 == 0 ? "program" : "curl", p.Seconds, f.ProgramRate, c.Seconds - c.SyncSeconds,
                f.CurlRate, f.Ratio, c.Seconds, f.CurlSyncRate, f.SyncRatio);
    std::printf("  program memory: idle VmRSS %.1f MiB, VmHWM %.1f MiB, sampled max VmRSS %.1f MiB, "
                "VmRSS after %.1f MiB; peak above this idle %.1f MiB = %.2f x in flight, above the "
                "first idle %.1f MiB = %.2f x (goal <= 2)\n",
                p.IdleKib / 1024.0, p.PeakKib / 1024.0, p.SampledKib / 1024.0, p.AfterKib / 1024.0,
                aboveIdle / 1024.0, aboveIdle / 1024.0 / inFlightMiB, f.AboveFirstIdleKib / 1024.0,
                f.AboveFirstIdleKib / 1024.0 / inFlightMiB);
    std::printf("  CPU: program %.2f s (%.1f ms/MiB, %.2f s/GiB), its fake service %.2f s; curl %.2f s "
                "(%.1f ms/MiB, %.2f s/GiB, max RSS %.1f MiB), its fake service %.2f s; longest UI gap %.1f ms; "
                "failed tries %d\n",
                p.CpuSeconds, p.CpuSeconds * 1e3 / totalMiB, f.ProgramCpuPerGiB, p.ServerCpuSeconds, c.CpuSeconds,
                c.CpuSeconds * 1e3 / totalMiB, f.CurlCpuPerGiB, c.MaxRssKib / 1024.0, c.ServerCpuSeconds,
                p.MaxGapMs, p.Failures);
    return f;
}

// GRuns runs, then their medians. 0, or 1 when a run failed.
int MeasureRuns(TForm_Main& AForm, TServerProcess& AServer, const TBenchFiles& AFiles) {
    const double inFlightMiB = KParallel * double(GFileBytes) / KMiB;
    std::vector<double> programRates, curlRates, curlSyncRates, ratios, syncRatios, programCpu, curlCpu;
    long firstIdleKib = -1;
    long worstAboveFirstKib = 0;
    for (int r = 0; r < GRuns; ++r) {
        const std::optional<TRunFigures> f = MeasureRun(r, AForm, AServer, AFiles, firstIdleKib);
        if (!f)
            return 1;
        programRates.push_back(f->ProgramRate);
        curlRates.push_back(f->CurlRate);
        curlSyncRates.push_back(f->CurlSyncRate);
        ratios.push_back(f->Ratio);
        syncRatios.push_back(f->SyncRatio);
        programCpu.push_back(f->ProgramCpuPerGiB);
        curlCpu.push_back(f->CurlCpuPerGiB);
        worstAboveFirstKib = std::max(worstAboveFirstKib, f->AboveFirstIdleKib);
    }
    std::printf("median: program %.1f MiB/s, curl %.1f MiB/s, ratio %.2f (goal >= 0.9); curl + sync %.1f MiB/s, "
                "ratio %.2f; worst peak above the first idle %.1f MiB = %.2f x in flight (goal <= 2)\n",
                Median(programRates), Median(curlRates), Median(ratios), Median(curlSyncRates), Median(syncRatios),
                worstAboveFirstKib / 1024.0, worstAboveFirstKib / 1024.0 / inFlightMiB);
    const auto [pLo, pHi] = std::minmax_element(programCpu.begin(), programCpu.end());
    const auto [cLo, cHi] = std::minmax_element(curlCpu.begin(), curlCpu.end());
    std::printf("median CPU per GiB saved (user + system): program %.2f s (%.2f to %.2f), curl %.2f s (%.2f to %.2f)\n",
                Median(programCpu), *pLo, *pHi, Median(curlCpu), *cLo, *cHi);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    GRuns = PositiveOption(argc, argv, "runs", GRuns);
    GFileBytes = qint64(PositiveOption(argc, argv, "mib", 8)) * 1024 * 1024;
    // Before any thread starts: the service runs in a child process.
    TServerProcess server(SetUpService);
    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 1;
    // The song-data API of the fake service.
    GService.Addresses[QStringLiteral("song-data")] = server.BaseUrl();
    TBenchFiles files;
    files.CaFile = TestDataPath(QStringLiteral("ca.pem"));
    files.LogPath = app.LogPath();
    files.CurlLog = app.Dir() + QStringLiteral("/curl-stderr.txt");
    const std::string audio = AudioBytes();
    files.AudioSize = qint64(audio.size());
    files.Md5 = Md5Of(audio);
    const QString curlDir = app.Dir() + QStringLiteral("/curl");
    QDir().mkpath(curlDir);

    std::printf("load before: %s\n", LoadAverage().c_str());
    std::printf("%d files of %.0f MiB (%.0f MiB), %d at a time: %.0f MiB in flight\n", KSongs,
                double(GFileBytes) / KMiB, KSongs * double(GFileBytes) / KMiB, KParallel,
                KParallel * double(GFileBytes) / KMiB);
    int rc = 0;
    {
        TForm_Main form(GService);
        form.show();
        const long freshKib = StatusKib("VmRSS");
        if (!ListSongs(form, server.Url(QStringLiteral("/songlist/gcid_bench20/")), KSongs))
            rc = 1;
        for (int i = 0; i < KSongs; ++i) {
            files.Program << QDir(form.SaveDir())
                                 .filePath(QString::fromStdString(BenchSongName(i)) + QStringLiteral(".mp3"));
            files.Curl << curlDir + QStringLiteral("/%1.mp3").arg(i);
        }
        std::printf("window listed %d songs; VmRSS of the fresh window %ld KiB\n", KSongs, freshKib);
        if (rc == 0)
            rc = MeasureRuns(form, server, files);
    }
    return app.Finish(rc);
}
