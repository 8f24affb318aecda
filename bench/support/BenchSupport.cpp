#include "bench/support/BenchSupport.h"

#include "tests/support/MpegFrames.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// These strings go unescaped into the page's JSON, and the names built from them become file
// names, so they must hold no quotes, backslashes or slashes.
const char* const KTitles[] = {"夜空中最亮的星", "晴天",     "十年",       "后来",     "平凡之路",
                               "光年之外",       "稻香",     "红豆",       "小幸运",   "演员",
                               "起风了",         "告白气球", "成都",       "消愁",     "漠河舞厅",
                               "孤勇者",         "海阔天空", "突然好想你", "匆匆那年", "像我这样的人"};
const char* const KSingers[] = {"逃跑计划", "周杰伦", "陈奕迅", "刘若英", "朴树", "G.E.M.邓紫棋",
                                "王菲",     "田馥甄", "薛之谦", "毛不易", "柳爽", "陈奕迅、王菲"};
constexpr int KTitleCount = int(sizeof KTitles / sizeof KTitles[0]);
constexpr int KSingerCount = int(sizeof KSingers / sizeof KSingers[0]);

// Moves every byte through AStep (read or write), again after a signal.
template <class TByte, class TStep>
bool WholeTransfer(TStep AStep, int AFd, TByte* AData, size_t ASize) {
    while (ASize > 0) {
        const ssize_t n = AStep(AFd, AData, ASize);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero from read is end of file: the other side closed before all ASize bytes came, which
        // counts as failure.
        if (n <= 0)
            return false;
        AData += n;
        ASize -= size_t(n);
    }
    return true;
}

bool WriteAll(int AFd, const void* AData, size_t ASize) {
    return WholeTransfer(::write, AFd, static_cast<const char*>(AData), ASize);
}

bool ReadAll(int AFd, void* AData, size_t ASize) {
    return WholeTransfer(::read, AFd, static_cast<char*>(AData), ASize);
}

} // namespace

// Upper-case hex MD5 of a fixed prefix and the index, so the service's routes and the URLs built
// elsewhere agree on a song.
std::string BenchSongHash(int AIndex) {
    const QByteArray seed = "tivrel-bench-song-" + QByteArray::number(AIndex);
    return QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

std::string BenchSinger(int AIndex) {
    return KSingers[AIndex % KSingerCount];
}

// With 20 titles and 12 singers the pair repeats after 60 songs: indexes 0 to 59 give different
// names, and 60 gives the name of 0 again.
std::string BenchSongName(int AIndex) {
    return BenchSinger(AIndex) + " - " + KTitles[AIndex % KTitleCount];
}

// Milliseconds from 150000 to 329999, spread by the multiplier: index 1 gives 157919, and index 23
// wraps round to 152137.
int BenchTimeLength(int AIndex) {
    return 150000 + (AIndex * 7919) % 180000;
}

std::string BenchSongPage(int ACount) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>歌单 - 酷狗音乐</title></head>\n"
        "<body><div id=\"songs\"></div>\n<script type=\"text/javascript\">\nvar dataFromSmarty = [\n";
    // An estimate per song that spares repeated regrowth; a longer page still fits, as the string
    // grows.
    page.reserve(size_t(ACount) * 420 + 512);
    for (int i = 0; i < ACount; ++i) {
        const int length = BenchTimeLength(i);
        // 128 kbit/s is 16 bytes per millisecond, so 150000 ms gives 2400000 bytes.
        const long fileSize = long(length) * 16; // 128 kbit/s
        if (i)
            page += ",\n";
        page += "{\"hash\":\"" + BenchSongHash(i) + "\",\"sqfilesize\":" + std::to_string(fileSize * 5) +
                ",\"sqprivilege\":10,\"pay_type_sq\":3,\"bitrate\":128,\"pkg_price_sq\":1,\"songname\":\"" +
                KTitles[i % KTitleCount] + "\",\"album_id\":\"" + std::to_string(960000 + i) +
                "\",\"album_audio_id\":" + std::to_string(32000000 + i * 3) + ",\"song_name\":\"" +
                BenchSongName(i) + "\",\"author_name\":\"" + BenchSinger(i) +
                "\",\"timelength\":" + std::to_string(length) + ",\"filesize\":" + std::to_string(fileSize) +
                ",\"privilege\":8,\"remark\":\"" + KTitles[(i + 7) % KTitleCount] +
                "\",\"audio_id\":" + std::to_string(4100000 + i) + ",\"pay_type\":3,\"extname\":\"mp3\"}";
    }
    page += "\n];\n</script>\n</body></html>\n";
    return page;
}

QString BenchSongDataUrl(const QString& ABase, int AIndex) {
    const QString hash = QString::fromStdString(BenchSongHash(AIndex));
    const QString mid = QString::fromLatin1(Md5Of(hash.toStdString()).toHex());
    return ABase + QStringLiteral("/yy/index.php?r=play/getdata&hash=%1&mid=%2&_=%3")
                       .arg(hash, mid)
                       .arg(QDateTime::currentMSecsSinceEpoch());
}

QString BenchAudioUrl(const QString& ABase, int AIndex) {
    return ABase + QStringLiteral("/audio/%1.mp3").arg(QString::fromStdString(BenchSongHash(AIndex)));
}

// ---------------------------------------------------------------------------

TServerProcess::TServerProcess(const TSetup& ASetup) : TServerProcess(ASetup, TSongsSetup()) {}

TServerProcess::TServerProcess(const TSongsSetup& ASetup) : TServerProcess(TSetup(), ASetup) {}

// Returns once the child has reported its port, so the setup is done by then. The setup runs in
// the child: what it changes in captured variables is not seen by the parent.
TServerProcess::TServerProcess(const TSetup& ASetup, const TSongsSetup& ASongsSetup) {
    int portPipe[2];
    int stopPipe[2];
    // Close-on-exec keeps the pipe ends out of programs started later, such as curl. A copy of the
    // stop pipe's writing end held there would delay the child's end of file.
    if (::pipe2(portPipe, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("server process: pipe");
    FPid = ::fork();
    if (FPid < 0)
        throw std::runtime_error("server process: fork");
    // The child must drop its own copy of the stop pipe's writing end, or its read below would
    // never meet end of file.
    if (FPid == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        // A client that hangs up must not end the server.
        std::signal(SIGPIPE, SIG_IGN);
        int rc = 0;
        // An exception must not unwind from here into the child's copy of the parent's callers.
        // The _exit below likewise skips the exit handlers and unflushed output inherited from the
        // parent.
        try {
            // Made before the service, so it goes after it: the service's
            // routes use it until the service has stopped.
            std::optional<TFakeSongs> songs;
            TFakeService svc;
            if (ASongsSetup) {
                songs.emplace(svc);
                ASongsSetup(svc, *songs);
            } else {
                ASetup(svc);
            }
            // Sent after the setup, so the routes exist before the parent can make its first
            // request.
            const int port = svc.Port();
            WriteAll(portPipe[1], &port, sizeof port);
            ::close(portPipe[1]);
            // Serves until the parent closes its end (or is gone).
            for (;;) {
                char c;
                const ssize_t n = ::read(stopPipe[0], &c, 1);
                // Nothing is ever written to this pipe: the read blocks until the last writing end
                // closes, which the kernel also does for a parent that crashed.
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "server process: %s\n", e.what());
            rc = 1;
        }
        ::_exit(rc);
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    FStop = stopPipe[1];
    // Blocks until the port arrives. If the child dies first, this fails instead of hanging,
    // because the parent has closed its own writing end above.
    const bool ok = ReadAll(portPipe[0], &FPort, sizeof FPort);
    ::close(portPipe[0]);
    // The destructor does not run when the constructor throws, so the pipe is closed and the child
    // reaped here.
    if (!ok) {
        ::close(FStop);
        ::waitpid(FPid, nullptr, 0);
        throw std::runtime_error("server process: no port");
    }
}

TServerProcess::~TServerProcess() {
    ::close(FStop);
    // The stop pipe has to be closed before this wait, since the child ends only at its end of
    // file; the other order would hang.
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
}

QString TServerProcess::BaseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(FPort);
}

// User plus system time of the child so far, in clock ticks turned into seconds: 150 + 50 ticks at
// 100 a second give 2.0. Gives -1 when the stat file cannot be read.
double TServerProcess::CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(FPid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start after ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skips the bracket and the space after it, so the first word read is field 3.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Field 3 is the state; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// ---------------------------------------------------------------------------

TResidentSampler::TResidentSampler() {
    FThread = std::thread([this] {
        while (!FStop.load()) {
            const long kib = ResidentKib();
            // A failed exchange reloads the stored maximum into seen, so a larger value is never
            // overwritten by a smaller one. Peaks that fall between two samples, 5 ms apart, can
            // be missed.
            long seen = FMaxKib.load();
            while (kib > seen && !FMaxKib.compare_exchange_weak(seen, kib)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void TResidentSampler::Stop() {
    // A second call does no harm: after the join the thread is no longer joinable.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

// ---------------------------------------------------------------------------

TCpuUse SelfCpuUse() {
    // Covers all threads of this process but not its children, so the forked service and curl stay
    // out. The totals run from process start; a stretch of work is the difference of two calls.
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    TCpuUse use;
    use.UserSeconds = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    use.SystemSeconds = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    use.VoluntarySwitches = ru.ru_nvcsw;
    use.InvoluntarySwitches = ru.ru_nivcsw;
    return use;
}

long StatusKib(const char* AField) {
    std::ifstream f("/proc/self/status");
    // The colon makes the whole field name match. For "VmRSS:   51200 kB" stol skips the blanks,
    // stops at the unit and gives 51200.
    const std::string prefix = std::string(AField) + ":";
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

long ResidentKib() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    // statm counts in pages, the second number being the resident ones: 12800 pages of 4096 bytes
    // give 51200 KiB.
    unsigned long size = 0, resident = 0;
    if (std::sscanf(buf, "%lu %lu", &size, &resident) != 2)
        return -1;
    return long(resident * (unsigned long)(::sysconf(_SC_PAGESIZE)) / 1024);
}

bool ResetPeakResident() {
    std::ofstream f("/proc/self/clear_refs");
    // Writing 5 sets the kernel's peak (VmHWM) back to the present resident size, so a later
    // StatusKib("VmHWM") covers only what follows.
    f << "5";
    // The write reaches the kernel here, so a refusal shows in the stream state only after the
    // flush.
    f.flush();
    return bool(f);
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line;
}

// Sorts its own copy, so the caller's order stays. An even count averages the middle two: 4, 1, 3,
// 2 gives 2.5.
double Median(std::vector<double> AValues) {
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

// The first pair with a positive number wins; others are passed over, so "--runs 0 --runs 3" gives
// 3. A name in last place has no value and is ignored.
int PositiveOption(int argc, char** argv, const char* AName, int ADefault) {
    const std::string name = std::string("--") + AName;
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name && std::atoi(argv[i + 1]) > 0)
            return std::atoi(argv[i + 1]);
    return ADefault;
}

std::string IncompressibleBytes(size_t ASize, std::uint64_t ASeed) {
    std::string bytes(ASize, '\0');
    std::mt19937_64 gen(ASeed);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t v = gen();
        // The last piece may be shorter: 20 bytes are filled as 8, 8 and 4.
        std::memcpy(&bytes[i], &v, std::min<size_t>(8, bytes.size() - i));
    }
    return bytes;
}

// The raw 16 bytes, not hex; CheckAudioFiles compares in this form.
QByteArray Md5Of(const std::string& ABytes) {
    return QCryptographicHash::hash(QByteArrayView(ABytes.data(), qsizetype(ABytes.size())),
                                    QCryptographicHash::Md5);
}

// Size and MD5 are those of what AudioAfterTag returns, not of the whole file. The loop goes on
// after a bad file so that each one is reported.
bool CheckAudioFiles(const QStringList& APaths, qint64 ASize, const QByteArray& AMd5) {
    bool ok = true;
    for (const QString& path : APaths) {
        QFile f(path);
        // Stays -1 for a file that cannot be opened, which no real size equals.
        qint64 size = -1;
        QByteArray md5;
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray audio = AudioAfterTag(f.readAll());
            size = audio.size();
            md5 = QCryptographicHash::hash(audio, QCryptographicHash::Md5);
        }
        if (size != ASize || md5 != AMd5) {
            std::fprintf(stderr, "wrong or missing file %s (%lld bytes of audio)\n", qPrintable(path),
                         static_cast<long long>(size));
            ok = false;
        }
    }
    return ok;
}

void RemoveFiles(const QStringList& APaths) {
    for (const QString& path : APaths)
        QFile::remove(path);
}

TCurlRun RunParallelCurl(int AParallel, const QString& ACaFile,
                         const std::vector<std::pair<std::string, std::string>>& AFilesAndUrls, const QString& ALog,
                         bool ASyncAfter, const std::vector<std::string>& AExtraArgs) {
    TCurlRun run;
    std::vector<std::string> args = {
        "curl",     "--parallel",          "--parallel-max", std::to_string(AParallel),
        "--cacert", ACaFile.toStdString(), "--silent",       "--show-error",
        "--fail"};
    args.insert(args.end(), AExtraArgs.begin(), AExtraArgs.end());
    // curl pairs each -o with a URL in order, so every file name stands right before its own.
    for (const auto& fileAndUrl : AFilesAndUrls)
        args.insert(args.end(), {"-o", fileAndUrl.first, fileAndUrl.second});
    // These pointers lead into the strings of args, which must not change or grow from here until
    // the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errorPath = ALog.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated at each start, so the log holds the messages of this run alone.
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer clock;
    clock.start();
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
        // Returns 0 while curl still runs, and then the loop samples its memory and sleeps. The
        // end is therefore noticed up to about 5 ms late, which counts in the time.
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
    // Taken before the sync so that its share can be told apart: curl done at 4.0 s and sync at
    // 4.5 s give Seconds 4.5 and SyncSeconds 0.5.
    const qint64 curlEnded = clock.nsecsElapsed();
    if (ASyncAfter)
        ::sync();
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    run.SyncSeconds = double(clock.nsecsElapsed() - curlEnded) / 1e9;
    run.CpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // Death by a signal also counts as failure, and --fail makes curl report HTTP error answers
    // through its exit code.
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.Ok) {
        QFile log(ALog);
        log.open(QIODevice::ReadOnly);
        // This prints the raw wait status, not the exit code: exit code 22 appears as 5632 (22 *
        // 256).
        std::fprintf(stderr, "curl ended with status %d: %s\n", status, log.readAll().constData());
    }
    return run;
}
