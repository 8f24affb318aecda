#include "bench/support/BenchSupport.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const KTitles[] = {"夜空中最亮的星", "晴天",     "十年",       "后来",     "平凡之路",
                               "光年之外",       "稻香",     "红豆",       "小幸运",   "演员",
                               "起风了",         "告白气球", "成都",       "消愁",     "漠河舞厅",
                               "孤勇者",         "海阔天空", "突然好想你", "匆匆那年", "像我这样的人"};
const char* const KSingers[] = {"逃跑计划", "周杰伦", "陈奕迅", "刘若英", "朴树", "G.E.M.邓紫棋",
                                "王菲",     "田馥甄", "薛之谦", "毛不易", "柳爽", "陈奕迅、王菲"};
constexpr int KTitleCount = int(sizeof KTitles / sizeof KTitles[0]);
constexpr int KSingerCount = int(sizeof KSingers / sizeof KSingers[0]);

bool WriteAll(int AFd, const void* AData, size_t ASize) {
    const char* p = static_cast<const char*>(AData);
    while (ASize > 0) {
        const ssize_t n = ::write(AFd, p, ASize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        ASize -= size_t(n);
    }
    return true;
}

bool ReadAll(int AFd, void* AData, size_t ASize) {
    char* p = static_cast<char*>(AData);
    while (ASize > 0) {
        const ssize_t n = ::read(AFd, p, ASize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        ASize -= size_t(n);
    }
    return true;
}

} // namespace

std::string BenchSongHash(int AIndex) {
    const QByteArray seed = "tivrel-bench-song-" + QByteArray::number(AIndex);
    return QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

std::string BenchSinger(int AIndex) {
    return KSingers[AIndex % KSingerCount];
}

std::string BenchSongName(int AIndex) {
    return BenchSinger(AIndex) + " - " + KTitles[AIndex % KTitleCount];
}

int BenchTimeLength(int AIndex) {
    return 150000 + (AIndex * 7919) % 180000;
}

std::string BenchSongPage(int ACount) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>歌单 - 酷狗音乐</title></head>\n"
        "<body><div id=\"songs\"></div>\n<script type=\"text/javascript\">\nvar dataFromSmarty = [\n";
    page.reserve(size_t(ACount) * 420 + 512);
    for (int i = 0; i < ACount; ++i) {
        const int length = BenchTimeLength(i);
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

// ---------------------------------------------------------------------------

TServerProcess::TServerProcess(const TSetup& ASetup) : TServerProcess(ASetup, TSongsSetup()) {}

TServerProcess::TServerProcess(const TSongsSetup& ASetup) : TServerProcess(TSetup(), ASetup) {}

TServerProcess::TServerProcess(const TSetup& ASetup, const TSongsSetup& ASongsSetup) {
    int portPipe[2];
    int stopPipe[2];
    if (::pipe2(portPipe, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("server process: pipe");
    FPid = ::fork();
    if (FPid < 0)
        throw std::runtime_error("server process: fork");
    if (FPid == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        // A client that hangs up must not end the server.
        std::signal(SIGPIPE, SIG_IGN);
        int rc = 0;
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
            const int port = svc.Port();
            WriteAll(portPipe[1], &port, sizeof port);
            ::close(portPipe[1]);
            // Serves until the parent closes its end (or is gone).
            for (;;) {
                char c;
                const ssize_t n = ::read(stopPipe[0], &c, 1);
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
    const bool ok = ReadAll(portPipe[0], &FPort, sizeof FPort);
    ::close(portPipe[0]);
    if (!ok) {
        ::close(FStop);
        ::waitpid(FPid, nullptr, 0);
        throw std::runtime_error("server process: no port");
    }
}

TServerProcess::~TServerProcess() {
    ::close(FStop);
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
}

QString TServerProcess::BaseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(FPort);
}

double TServerProcess::CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(FPid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start after ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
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
            long seen = FMaxKib.load();
            while (kib > seen && !FMaxKib.compare_exchange_weak(seen, kib)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void TResidentSampler::Stop() {
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

// ---------------------------------------------------------------------------

TCpuUse SelfCpuUse() {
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
    unsigned long size = 0, resident = 0;
    if (std::sscanf(buf, "%lu %lu", &size, &resident) != 2)
        return -1;
    return long(resident * (unsigned long)(::sysconf(_SC_PAGESIZE)) / 1024);
}

bool ResetPeakResident() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return bool(f);
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line;
}

double Median(std::vector<double> AValues) {
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}
