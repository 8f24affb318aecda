#pragma once
// Shared pieces of the benchmarks: the fake music service in a process of its
// own (so that the memory and CPU time read from /proc/self are the program's
// alone), realistic playlist pages, and read-outs of memory, CPU time and the
// machine's load.
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The song records of the benchmark pages, made the same way in every process.
// 32 upper-case hexadecimal digits.
std::string BenchSongHash(int AIndex);
// "<singer> - <title>", Chinese; the first 20 are all different and each is a
// usable file name.
std::string BenchSongName(int AIndex);
std::string BenchSinger(int AIndex);
int BenchTimeLength(int AIndex);
// A share page of ACount records, one record a line, as the service sends it.
std::string BenchSongPage(int ACount);
// The song-data request the program makes for song AIndex on ABase
// ("https://127.0.0.1:<port>"), and the address of its audio there, as curl
// asks for them beside the program.
QString BenchSongDataUrl(const QString& ABase, int AIndex);
QString BenchAudioUrl(const QString& ABase, int AIndex);

// The fake service (TFakeService, HTTPS on 127.0.0.1) run by a child process.
// Make it before any thread of this process starts: the child is forked.
class TServerProcess {
public:
    using TSetup = std::function<void(TFakeService& ASvc)>;
    // The service with the song routes of the tests (TFakeSongs: song-data API
    // and audio), which the setup scripts.
    using TSongsSetup = std::function<void(TFakeService& ASvc, TFakeSongs& ASongs)>;
    // ASetup registers the routes, in the child.
    explicit TServerProcess(const TSetup& ASetup);
    explicit TServerProcess(const TSongsSetup& ASetup);
    // Stops the child and waits for it.
    ~TServerProcess();

    int Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    QString BaseUrl() const;
    QString Url(const QString& APath) const { return BaseUrl() + APath; }
    // The child's CPU time so far (user + system), in seconds.
    double CpuSeconds() const;

    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

private:
    TServerProcess(const TSetup& ASetup, const TSongsSetup& ASongsSetup);

    pid_t FPid = -1;
    int FStop = -1;
    int FPort = 0;
};

// This process's CPU time and context switches.
struct TCpuUse {
    double UserSeconds = 0;
    double SystemSeconds = 0;
    long VoluntarySwitches = 0;
    long InvoluntarySwitches = 0;
    double Seconds() const { return UserSeconds + SystemSeconds; }
};
TCpuUse SelfCpuUse();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKib(const char* AField);
// Resident size from /proc/self/statm in KiB (cheap enough to sample often).
long ResidentKib();
// Starts a new high-water mark (VmHWM) at the current resident size.
bool ResetPeakResident();

// Samples the resident size every 5 ms on a thread of its own, from its
// making until Stop; the largest sample is a check on VmHWM.
class TResidentSampler {
public:
    TResidentSampler();
    ~TResidentSampler() { Stop(); }
    void Stop();
    long MaxKib() const { return FMaxKib.load(); }

    TResidentSampler(const TResidentSampler&) = delete;
    TResidentSampler& operator=(const TResidentSampler&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::atomic<long> FMaxKib{0};
    std::thread FThread;
};

// "/proc/loadavg" without its line end.
std::string LoadAverage();

double Median(std::vector<double> AValues);

// The value of "--<AName> N" with N > 0 among the arguments, else ADefault.
int PositiveOption(int argc, char** argv, const char* AName, int ADefault);

// ASize bytes that no compression shrinks, the same for the same seed.
std::string IncompressibleBytes(size_t ASize, std::uint64_t ASeed);
QByteArray Md5Of(const std::string& ABytes);
// Every file present whose audio (what follows the ID3v2 tag a saved song
// begins with, or the whole file when it has none, as curl's files) has ASize
// bytes and the MD5 AMd5; prints what is wrong.
bool CheckAudioFiles(const QStringList& APaths, qint64 ASize, const QByteArray& AMd5);
void RemoveFiles(const QStringList& APaths);

// One run of the curl command line: --parallel --parallel-max AParallel
// --cacert ACaFile --silent --show-error --fail, each output file with its
// URL; its messages (and the progress meter it shows in parallel mode even
// with --silent) into ALog, shown when it fails. With ASyncAfter, sync() is
// part of the time, and SyncSeconds says how much of it. AExtraArgs go
// before the files and URLs.
struct TCurlRun {
    double Seconds = 0;
    double SyncSeconds = 0;
    long MaxRssKib = 0;  // curl's own VmHWM, sampled while it runs
    double CpuSeconds = 0;
    bool Ok = false;
};
TCurlRun RunParallelCurl(int AParallel, const QString& ACaFile,
                         const std::vector<std::pair<std::string, std::string>>& AFilesAndUrls, const QString& ALog,
                         bool ASyncAfter, const std::vector<std::string>& AExtraArgs = {});
