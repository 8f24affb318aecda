// What writing the received audio costs a download, and whose time it is.
// The HTTP client's write callback runs on the one transfer thread; it hands
// every piece of a streamed body through a bounded pipe (TBodyPipe) to the
// thread that called Get, which writes it into the device (before that pipe,
// the callback wrote into the device itself, on the transfer thread). Five
// threads, a TNetHTTPClient each (as five songs' sessions), fetch 20 audio
// files of 32 MiB from the fake service over HTTPS on loopback, each song's
// body through Get(url, device) as the program receives it, in three ways
// that alternate from run to run:
//   file  - into a QSaveFile beside its name, then commit (the program's path:
//           the writes, then the commit's flush on the song's own thread);
//   write - into a QSaveFile, then cancelWriting (the same writes, no flush);
//   count - into a device that only counts the bytes (no write at all).
// Printed per run: the wall time, the throughput, the CPU time of the transfer
// thread and of the process, the time the commits took; then the medians and
// what file and write cost against count.
#include "bench/support/BenchSupport.h"
#include "platform/CurlGlobal.h"
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"
#include "platform/TrustStore.h"
#include "tests/support/MpegFrames.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int KParallel = 5;
constexpr double KMiB = 1024.0 * 1024.0;
// "--songs N", "--mib N", "--runs N" change them.
int GSongs = 20;
qint64 GFileBytes = 32 * 1024 * 1024;
int GRuns = 5;
qint64 GAudioSize = 0; // the bytes of each file, a few more than GFileBytes

std::string AudioBytes() {
    return MpegFramesOfSize(size_t(GFileBytes), 20261219);
}

void SetUpService(TFakeService&, TFakeSongs& ASongs) {
    const auto audio = std::make_shared<const std::string>(AudioBytes());
    for (int i = 0; i < GSongs; ++i)
        ASongs.ShareAudioBytes(BenchSongHash(i), audio);
}

// A device that takes every byte and keeps none: the transfer with no write.
// A QBuffer, so that the client can cut it back; nothing is ever stored in it.
class TCountingDevice : public QBuffer {
public:
    qint64 Count() const { return FCount; }

protected:
    qint64 writeData(const char*, qint64 ALen) override {
        FCount += ALen;
        return ALen;
    }

private:
    qint64 FCount = 0;
};

enum class TMode { File, Write, Count };

const char* ModeName(TMode AMode) {
    switch (AMode) {
    case TMode::File:
        return "file ";
    case TMode::Write:
        return "write";
    case TMode::Count:
        return "count";
    }
    return "";
}

// The threads of this process.
QSet<QString> Tasks() {
    const QStringList names = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

// A thread's CPU time (user + system) in seconds, from /proc (clock ticks).
double ThreadCpuSeconds(const QString& ATid) {
    std::ifstream f("/proc/self/task/" + ATid.toStdString() + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The fields after the name in brackets, which may hold spaces.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    if (fields.size() < 13)
        return -1;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

struct TRun {
    double Seconds = 0;
    double TransferThreadCpu = 0;
    double ProcessCpu = 0;
    double CommitSeconds = 0; // summed over the songs (five run at a time)
    bool Ok = false;
};

TRun RunMode(TMode AMode, const TServerProcess& AServer, const QStringList& AFiles) {
    RemoveFiles(AFiles);
    ::sync();
    // Every run on new connections and a transfer thread of its own, whose
    // CPU time is read at the end.
    TTransferThread::EndIdle();
    const QSet<QString> before = Tasks();
    const std::shared_ptr<TTransferThread> hold = TTransferThread::Hold();
    QSet<QString> started = Tasks() - before;
    if (started.size() != 1) {
        std::fprintf(stderr, "cannot tell the transfer thread (%lld new threads)\n", qlonglong(started.size()));
        return {};
    }
    const QString transferTid = *started.begin();

    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::mutex commitLock;
    double commitSeconds = 0;
    const double cpu0 = SelfCpuUse().Seconds();
    const double transfer0 = ThreadCpuSeconds(transferTid);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int w = 0; w < KParallel; ++w)
        workers.emplace_back([&] {
            TNetHTTPClient http;
            http.SetAcceptEncoding(QString()); // the audio as it is, as the program asks
            http.SetProgress(std::make_shared<TTransferProgress>());
            for (int i = next++; i < GSongs; i = next++) {
                const QString url =
                    AServer.Url(QStringLiteral("/audio/%1.mp3").arg(QString::fromStdString(BenchSongHash(i))));
                try {
                    if (AMode == TMode::Count) {
                        TCountingDevice device;
                        device.open(QIODevice::WriteOnly);
                        const IHTTPResponse r = http.Get(url, &device);
                        if (r->StatusCode() != 200 || device.Count() != GAudioSize)
                            ok = false;
                    } else {
                        QSaveFile file(AFiles.at(i));
                        if (!file.open(QIODevice::WriteOnly)) {
                            ok = false;
                            continue;
                        }
                        const IHTTPResponse r = http.Get(url, &file);
                        if (r->StatusCode() != 200)
                            ok = false;
                        if (AMode == TMode::File) {
                            QElapsedTimer commit;
                            commit.start();
                            if (!file.commit())
                                ok = false;
                            const std::lock_guard<std::mutex> lock(commitLock);
                            commitSeconds += double(commit.nsecsElapsed()) / 1e9;
                        } else {
                            file.cancelWriting();
                        }
                    }
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "song %d: %s\n", i, e.what());
                    ok = false;
                }
            }
        });
    for (std::thread& t : workers)
        t.join();
    TRun run;
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    run.TransferThreadCpu = ThreadCpuSeconds(transferTid) - transfer0;
    run.ProcessCpu = SelfCpuUse().Seconds() - cpu0;
    run.CommitSeconds = commitSeconds;
    run.Ok = ok.load();
    return run;
}

std::string Range(const std::vector<double>& AValues) {
    const auto [lo, hi] = std::minmax_element(AValues.begin(), AValues.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f to %.2f", *lo, *hi);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    GRuns = PositiveOption(argc, argv, "runs", GRuns);
    GSongs = PositiveOption(argc, argv, "songs", GSongs);
    GFileBytes = qint64(PositiveOption(argc, argv, "mib", 32)) * 1024 * 1024;
    // Before any thread starts: the service runs in a child process.
    TServerProcess server(SetUpService);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TCurlGlobal curl;
    QCoreApplication app(argc, argv);
    NetHttpAddCaFile(TestDataPath(QStringLiteral("ca.pem")));
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string audio = AudioBytes();
    const QByteArray md5 = Md5Of(audio);
    GAudioSize = qint64(audio.size());
    QStringList files;
    for (int i = 0; i < GSongs; ++i)
        files << dir.filePath(QStringLiteral("%1.mp3").arg(i));
    const double totalMiB = GSongs * double(audio.size()) / KMiB;
    std::printf("load before: %s\n%d files of %.0f MiB (%.0f MiB), %d at a time, in %s\n", LoadAverage().c_str(),
                GSongs, double(audio.size()) / KMiB, totalMiB, KParallel, qPrintable(dir.path()));

    const TMode modes[] = {TMode::File, TMode::Write, TMode::Count};
    std::vector<double> seconds[3], transferCpu[3], processCpu[3], commits[3];
    int rc = 0;
    for (int r = 0; r < GRuns && rc == 0; ++r) {
        // The order turns from run to run, so that no way always follows the same one.
        for (int k = 0; k < 3 && rc == 0; ++k) {
            const int m = (r + k) % 3;
            const TRun run = RunMode(modes[m], server, files);
            bool ok = run.Ok;
            if (ok && modes[m] != TMode::Count)
                ok = modes[m] == TMode::Write ? true : CheckAudioFiles(files, qint64(audio.size()), md5);
            if (!ok) {
                std::fprintf(stderr, "run %d, %s: failed\n", r + 1, ModeName(modes[m]));
                rc = 1;
                break;
            }
            seconds[m].push_back(run.Seconds);
            transferCpu[m].push_back(run.TransferThreadCpu);
            processCpu[m].push_back(run.ProcessCpu);
            commits[m].push_back(run.CommitSeconds);
            std::printf("run %d, %s: %.3f s = %.1f MiB/s; transfer thread CPU %.2f s (%.0f %% of the wall time), "
                        "process CPU %.2f s; commits %.2f s in all; load %s\n",
                        r + 1, ModeName(modes[m]), run.Seconds, totalMiB / run.Seconds, run.TransferThreadCpu,
                        100 * run.TransferThreadCpu / run.Seconds, run.ProcessCpu, run.CommitSeconds,
                        LoadAverage().c_str());
        }
    }
    RemoveFiles(files);
    if (rc == 0) {
        std::printf("medians of %d runs (ranges):\n", GRuns);
        for (int m = 0; m < 3; ++m)
            std::printf("  %s: %.3f s (%s) = %.1f MiB/s; transfer thread CPU %.2f s (%s); process CPU %.2f s; "
                        "commits %.2f s\n",
                        ModeName(modes[m]), Median(seconds[m]), Range(seconds[m]).c_str(),
                        totalMiB / Median(seconds[m]), Median(transferCpu[m]), Range(transferCpu[m]).c_str(),
                        Median(processCpu[m]), Median(commits[m]));
        const double count = Median(seconds[2]);
        std::printf("against count: file %+.1f %%, write %+.1f %% of the wall time (the question: more than 5 %%?)\n",
                    100 * (Median(seconds[0]) / count - 1), 100 * (Median(seconds[1]) / count - 1));
    }
    TTransferThread::EndIdle();
    std::printf("load after: %s\n", LoadAverage().c_str());
    return rc;
}
