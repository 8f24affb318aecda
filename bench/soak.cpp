// Soak run: the real window (offscreen) lists a 2 000-song playlist from the
// fake service and downloads it with one "开始下载", 64 KiB a song. One song
// in five is refused with 404 (it fails for good), one in ten is refused once
// with 503 and one in twenty loses its first transfer mid-body (both are tried
// again after a pause and saved). Checks that the run ends by itself with
// every song saved whole or failed with its reason and nothing else in the
// save folder, and reports the resident memory after 500 songs, after all,
// and its peak. The run's pauses are shortened (0.1 s, 0.3 s, 0.9 s before
// the retries) so that the time is the downloads' own.
//
//   bench_soak [songs (2000)] [audio KiB (64)]
//
// The fake service runs in a child process, so the memory figures are the
// program's alone. Exit status 1 when the end state is wrong or a run hangs.
#include "client/ServiceConfig.h"
#include "app/Main.h"
#include "client/DownloadRun.h"
#include "client/uClient.h"
#include "platform/QLog.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "tests/app/SoakRun.h"
#include "tests/support/FakeService.h"

#include <QElapsedTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The fake service the program is pointed at, and its pauses.
TServiceConfig GService;

double MiB(long AKiB) {
    return double(AKiB) / 1024.0;
}

// The fake service in a forked child, serving until the parent closes the
// stop pipe. Made before any thread of this process starts.
class TServiceChild {
public:
    explicit TServiceChild(const TSoakOptions& AOpt) {
        int portPipe[2];
        int stopPipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0)
            std::abort();
        FPid = ::fork();
        if (FPid < 0)
            std::abort();
        if (FPid == 0) {
            ::close(portPipe[0]);
            ::close(stopPipe[1]);
            int status = 0;
            {
                TFakeService svc;
                const auto songs = SoakServeRoutes(svc, AOpt);
                const int port = svc.Port();
                if (::write(portPipe[1], &port, sizeof port) != sizeof port)
                    std::_Exit(2);
                char c;
                while (::read(stopPipe[0], &c, 1) > 0) {
                }
                int expected = 0;
                for (int i = 0; i < AOpt.Songs; ++i)
                    expected += SoakDownloads(AOpt, i);
                std::printf("service: %d song-data answers, %d audio answers (expected %d each)\n",
                            songs->AllDataRequests(), songs->AllAudioRequests(), expected);
                std::fflush(stdout);
            }
            std::_Exit(status);
        }
        ::close(portPipe[1]);
        ::close(stopPipe[0]);
        FStop = stopPipe[1];
        if (::read(portPipe[0], &FPort, sizeof FPort) != sizeof FPort)
            std::abort();
        ::close(portPipe[0]);
    }
    ~TServiceChild() {
        ::close(FStop);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    QString BaseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(FPort); }

private:
    pid_t FPid = -1;
    int FStop = -1;
    int FPort = 0;
};

} // namespace

int main(int argc, char** argv) {
    TSoakOptions opt;
    opt.Songs = argc > 1 ? std::atoi(argv[1]) : 2000;
    opt.AudioBytes = (argc > 2 ? std::atoi(argv[2]) : 64) * 1024;
    if (opt.Songs <= 0 || opt.AudioBytes <= 0) {
        std::fprintf(stderr, "usage: bench_soak [songs] [audio KiB]\n");
        return 2;
    }
    const int sampleAt = std::min(500, opt.Songs);

    TServiceChild service(opt);
    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 2;
    const QStringList& errorBoxes = app.ErrorBoxes();
    GService.Addresses[QStringLiteral("song-data")] = service.BaseUrl();
    {
        using namespace std::chrono_literals;
        TRunTimings& timings = GService.Timings;
        timings.SongDataPause = 10ms;
        timings.RetryPauses = {100ms, 300ms, 900ms};
        timings.FloodPause = 300ms;
        timings.FloodPauseMax = 3000ms;
    }

    const long rssStart = StatusKib("VmRSS");
    long rssSample = -1;
    int sampledDone = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 sampleMs = 0;

    int exitCode = 0;
    {
        TForm_Main form(GService);
        TSoakDriver driver(form, opt, [&](int ADone) {
            if (rssSample < 0 && ADone >= sampleAt) {
                rssSample = StatusKib("VmRSS");
                sampledDone = ADone;
                sampleMs = clock.elapsed();
            }
        });
        const TSoakResult result = driver.Run(service.BaseUrl() + QStringLiteral("/soak/page"));
        const qint64 runMs = clock.elapsed();
        const long rssEnd = StatusKib("VmRSS");
        const QStringList problems = driver.EndStateProblems();

        std::printf("songs: %d, audio %d KiB each; listed: %s; run ended: %s (%d end line: %s); saved: %d; "
                    "failed: %d (expected %d)\n",
                    opt.Songs, opt.AudioBytes / 1024, result.Listed ? "yes" : "NO", result.Ended ? "yes" : "NO",
                    result.RunEnds, result.EndLine.toUtf8().constData(), result.Saved, result.Failed,
                    SoakFailedSongs(opt));
        std::printf("time: %.1f s in all (%d songs done after %.1f s)\n", double(runMs) / 1000.0, sampledDone,
                    double(sampleMs) / 1000.0);
        std::printf(
            "VmRSS: %.1f MiB at start, %.1f MiB after %d songs saved, %.1f MiB after all %d; peak (VmHWM) %.1f "
            "MiB\n",
            MiB(rssStart), MiB(rssSample), sampledDone, MiB(rssEnd), opt.Songs,
            MiB(StatusKib("VmHWM")));
        std::printf("end state: %s\n", problems.isEmpty()
                                           ? "every song saved whole or failed with its reason, "
                                             "nothing else in the save folder"
                                           : "WRONG");
        for (const QString& p : problems.mid(0, 20))
            std::printf("  %s\n", p.toUtf8().constData());
        if (!errorBoxes.isEmpty())
            std::printf("error boxes: %s\n", errorBoxes.join(QStringLiteral(" | ")).toUtf8().constData());
        std::fflush(stdout);
        if (!result.Listed || !result.Ended || result.RunEnds != 1 || !problems.isEmpty() ||
            !errorBoxes.isEmpty())
            exitCode = 1;
        form.close();
    }
    return app.Finish(exitCode, 60000);
}
