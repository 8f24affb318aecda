// Five-way parallel download: the real window lists 20 songs, "开始下载"
// downloads them (song-data API, then an 8 MiB audio file each, at most five at
// a time) from the fake service over HTTPS on loopback; the curl command line
// then fetches the same 20 audio URLs from the same server with
// --parallel --parallel-max 5. Reports both throughputs, their ratio, and the
// program's peak resident memory against the bytes in flight.
#include "app/ErrorBox.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/UiProbe.h"
#include "client/uClient.h"
#include "platform/AppPaths.h"
#include "platform/CurlGlobal.h"
#include "platform/NetHttpClient.h"
#include "platform/QLog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int KSongs = 20;
constexpr int KParallel = 5;
constexpr qint64 KFileBytes = 8 * 1024 * 1024;
// "--runs N" changes it.
int GRuns = 3;
constexpr double KMiB = 1024.0 * 1024.0;

// The audio file: incompressible bytes, the same for every song.
std::string AudioBytes() {
    std::string bytes(size_t(KFileBytes), '\0');
    std::mt19937_64 gen(20240601);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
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

QByteArray FileMd5(const QString& APath, qint64& ASize) {
    QFile f(APath);
    ASize = -1;
    if (!f.open(QIODevice::ReadOnly))
        return {};
    ASize = f.size();
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(&f);
    return md5.result();
}

// Every file present, whole and right; prints what is wrong.
bool CheckFiles(const QStringList& APaths, const QByteArray& AMd5) {
    bool ok = true;
    for (const QString& path : APaths) {
        qint64 size = 0;
        if (FileMd5(path, size) != AMd5 || size != KFileBytes) {
            std::fprintf(stderr, "wrong or missing file %s (%lld bytes)\n", qPrintable(path), size);
            ok = false;
        }
    }
    return ok;
}

void RemoveFiles(const QStringList& APaths) {
    for (const QString& path : APaths)
        QFile::remove(path);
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

struct TCurlRun {
    double Seconds = 0;
    long MaxRssKib = 0;
    double CpuSeconds = 0;
    double ServerCpuSeconds = 0;
    bool Ok = false;
};

TProgramRun RunProgram(TForm_Main& AForm, TServerProcess& AServer, const QStringList& AFiles,
                       const QString& ALogPath) {
    TProgramRun run;
    RemoveFiles(AFiles);
    ::sync();
    RunEventLoopFor(500);
    const QString doneLine = QStringLiteral("==>全部下载完成");
    const int before = CountMemoLines(AForm, doneLine);
    const int failuresBefore = LoggedFailures(ALogPath);

    run.IdleKib = StatusKib("VmRSS");
    ResetPeakResident();
    TGapProbe probe;
    TResidentSampler sampler;
    const TCpuUse cpu0 = SelfCpuUse();
    const double server0 = AServer.CpuSeconds();
    probe.Start();
    QElapsedTimer clock;
    clock.start();
    qint64 doneAt = -1;
    AForm.Button_Download->click();
    bool failed = false;
    run.Ok = RunEventLoopUntil(
        [&] {
            if (CountMemoLines(AForm, doneLine) > before) {
                doneAt = clock.nsecsElapsed();
                return true;
            }
            // A failed song is queued again after a pause: the figures would
            // measure the pause, so the run stops here.
            for (int i = 0; i < KSongs && !failed; ++i)
                failed = AForm.RowTexts(i).value(5) == QStringLiteral("下载失败,稍后重试");
            return failed;
        },
        AForm.Memo_Msg, &QPlainTextEdit::textChanged, 300000);
    run.Ok = run.Ok && !failed;
    if (failed)
        AForm.DownloadGroup()->Cancel(true);
    probe.Stop();
    sampler.Stop();
    run.Seconds = double(doneAt) / 1e9;
    run.CpuSeconds = SelfCpuUse().Seconds() - cpu0.Seconds();
    run.ServerCpuSeconds = AServer.CpuSeconds() - server0;
    run.PeakKib = StatusKib("VmHWM");
    run.SampledKib = sampler.MaxKib();
    run.MaxGapMs = probe.MaxGapMs();
    run.Failures = LoggedFailures(ALogPath) - failuresBefore;
    RunEventLoopFor(500);
    run.AfterKib = StatusKib("VmRSS");
    for (int i = 0; i < KSongs && run.Ok; ++i)
        if (AForm.RowTexts(i).value(5) != QStringLiteral("下载完成")) {
            std::fprintf(stderr, "row %d: %s\n", i, qPrintable(AForm.RowTexts(i).join('|')));
            run.Ok = false;
        }
    return run;
}

TCurlRun RunCurl(TServerProcess& AServer, const QString& ACaFile, const QStringList& AFiles,
                 const QString& ACurlLog) {
    TCurlRun run;
    RemoveFiles(AFiles);
    ::sync();
    std::vector<std::string> args = {
        "curl",     "--parallel",          "--parallel-max", std::to_string(KParallel),
        "--cacert", ACaFile.toStdString(), "--silent",       "--show-error",
        "--fail"};
    for (int i = 0; i < KSongs; ++i) {
        args.push_back("-o");
        args.push_back(AFiles.at(i).toStdString());
        args.push_back(AServer.Url(QStringLiteral("/audio/%1.mp3").arg(QString::fromStdString(BenchSongHash(i))))
                           .toStdString());
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const double server0 = AServer.CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // Its messages (and the progress meter it shows in parallel mode even
    // with --silent) go to a file, shown when it fails.
    const std::string errorPath = ACurlLog.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        return run;
    }
    // curl's own high-water mark, read while it runs: the one that wait4
    // reports also counts this process, whose memory the spawn started from.
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    rusage ru{};
    for (;;) {
        const pid_t ended = ::wait4(pid, &status, WNOHANG, &ru);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        std::ifstream f(statusPath);
        std::string line;
        while (std::getline(f, line))
            if (line.compare(0, 6, "VmHWM:") == 0)
                run.MaxRssKib = std::max(run.MaxRssKib, std::stol(line.substr(6)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    run.ServerCpuSeconds = AServer.CpuSeconds() - server0;
    run.CpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.Ok) {
        QFile log(ACurlLog);
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "curl ended with status %d: %s\n", status, log.readAll().constData());
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs" && std::atoi(argv[i + 1]) > 0)
            GRuns = std::atoi(argv[i + 1]);
    // Before any thread starts: the service runs in a child process.
    TServerProcess server(SetUpService);

    // Figures appear as they are measured, also when written to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TCurlGlobal curl;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    const QString caFile = TestDataPath(QStringLiteral("ca.pem"));
    NetHttpAddCaFile(caFile);
    // The song-data API of the fake service.
    TClient::SetSongDataApiBase(server.BaseUrl());

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    SetExeFilePathForTests(dir.path() + QStringLiteral("/tivrel"));
    QStringList errors;
    SetErrorBoxHook([&errors](const QString& AMsg) { errors.append(AMsg); });
    const QString logPath = dir.path() + QStringLiteral("/Logs/tivrel.log");
    const QString curlDir = dir.path() + QStringLiteral("/curl");
    QDir().mkpath(curlDir);
    const QString curlLog = dir.path() + QStringLiteral("/curl-stderr.txt");

    QByteArray audioMd5;
    {
        const std::string audio = AudioBytes();
        audioMd5 = QCryptographicHash::hash(QByteArrayView(audio.data(), qsizetype(audio.size())),
                                            QCryptographicHash::Md5);
    }

    const double totalMiB = KSongs * double(KFileBytes) / KMiB;
    const double inFlightMiB = KParallel * double(KFileBytes) / KMiB;
    std::printf("load before: %s\n", LoadAverage().c_str());
    std::printf("%d files of %.0f MiB (%.0f MiB), %d at a time: %.0f MiB in flight\n", KSongs,
                double(KFileBytes) / KMiB, totalMiB, KParallel, inFlightMiB);

    int rc = 0;
    {
        TForm_Main form;
        form.show();
        form.Edit_URL->setText(server.Url(QStringLiteral("/songlist/gcid_bench20/")));
        const long freshKib = StatusKib("VmRSS");
        form.Button_Test->click();
        const bool listed = RunEventLoopUntil(
            [&] {
                return form.RowCount() == KSongs &&
                       CountMemoLines(form, QStringLiteral("==>总计曲目：%1 首").arg(KSongs)) == 1;
            },
            form.Memo_Msg, &QPlainTextEdit::textChanged, 60000);
        if (!listed) {
            std::fprintf(stderr, "the 20 songs were not listed: %s\n",
                         qPrintable(form.MemoLines().join(QLatin1Char('|'))));
            rc = 1;
        }
        QStringList programFiles, curlFiles;
        for (int i = 0; i < KSongs; ++i) {
            programFiles << QDir(form.SaveDir())
                                .filePath(QString::fromStdString(BenchSongName(i)) + QStringLiteral(".mp3"));
            curlFiles << curlDir + QStringLiteral("/%1.mp3").arg(i);
        }
        std::printf("window listed 20 songs; VmRSS of the fresh window %ld KiB\n", freshKib);

        std::vector<double> programRates, curlRates, ratios;
        // The idle footprint is the one before the first run: freed buffers
        // the allocator keeps raise the later ones.
        long firstIdleKib = -1;
        long worstAboveIdleKib = 0;
        for (int r = 0; r < GRuns && rc == 0; ++r) {
            TProgramRun p;
            TCurlRun c;
            // Alternating order, so neither side always meets the other's dirty pages.
            if (r % 2 == 0) {
                p = RunProgram(form, server, programFiles, logPath);
                c = RunCurl(server, caFile, curlFiles, curlLog);
            } else {
                c = RunCurl(server, caFile, curlFiles, curlLog);
                p = RunProgram(form, server, programFiles, logPath);
            }
            p.Ok = p.Ok && CheckFiles(programFiles, audioMd5);
            c.Ok = c.Ok && CheckFiles(curlFiles, audioMd5);
            if (!p.Ok || !c.Ok) {
                std::fprintf(stderr, "run %d failed (program %s, curl %s)\n", r + 1, p.Ok ? "ok" : "failed",
                             c.Ok ? "ok" : "failed");
                rc = 1;
                break;
            }
            const double pRate = totalMiB / p.Seconds;
            const double cRate = totalMiB / c.Seconds;
            programRates.push_back(pRate);
            curlRates.push_back(cRate);
            ratios.push_back(pRate / cRate);
            if (firstIdleKib < 0)
                firstIdleKib = p.IdleKib;
            const long peakKib = std::max(p.PeakKib, p.SampledKib);
            const long aboveIdle = peakKib - p.IdleKib;
            const long aboveFirst = peakKib - firstIdleKib;
            worstAboveIdleKib = std::max(worstAboveIdleKib, aboveFirst);
            std::printf(
                "run %d (%s first): program %.2f s = %.1f MiB/s, curl %.2f s = %.1f MiB/s, ratio %.2f\n",
                r + 1, r % 2 == 0 ? "program" : "curl", p.Seconds, pRate, c.Seconds, cRate, pRate / cRate);
            std::printf("  program memory: idle VmRSS %.1f MiB, VmHWM %.1f MiB, sampled max VmRSS %.1f MiB, "
                        "VmRSS after %.1f MiB; peak above this idle %.1f MiB = %.2f x in flight, above the "
                        "first idle %.1f MiB = %.2f x (goal <= 2)\n",
                        p.IdleKib / 1024.0, p.PeakKib / 1024.0, p.SampledKib / 1024.0, p.AfterKib / 1024.0,
                        aboveIdle / 1024.0, aboveIdle / 1024.0 / inFlightMiB, aboveFirst / 1024.0,
                        aboveFirst / 1024.0 / inFlightMiB);
            std::printf("  CPU: program %.2f s (%.1f ms/MiB), its fake service %.2f s; curl %.2f s "
                        "(%.1f ms/MiB, max RSS %.1f MiB), its fake service %.2f s; longest UI gap %.1f ms; "
                        "failed tries %d\n",
                        p.CpuSeconds, p.CpuSeconds * 1e3 / totalMiB, p.ServerCpuSeconds, c.CpuSeconds,
                        c.CpuSeconds * 1e3 / totalMiB, c.MaxRssKib / 1024.0, c.ServerCpuSeconds, p.MaxGapMs,
                        p.Failures);
        }
        if (!ratios.empty())
            std::printf(
                "median: program %.1f MiB/s, curl %.1f MiB/s, ratio %.2f (goal >= 0.9); worst peak above the "
                "first idle %.1f MiB = %.2f x in flight (goal <= 2)\n",
                Median(programRates), Median(curlRates), Median(ratios), worstAboveIdleKib / 1024.0,
                worstAboveIdleKib / 1024.0 / inFlightMiB);
    }
    StopBackgroundWork(30000);
    std::printf("load after: %s\n", LoadAverage().c_str());
    for (const QString& e : errors) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(e));
        rc = 1;
    }
    SetErrorBoxHook({});
    SetExeFilePathForTests(QString());
    return rc;
}
