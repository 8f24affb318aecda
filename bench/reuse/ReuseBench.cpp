// Five-way download over a network with delay: the real window lists 40 songs
// and "开始下载" downloads them (a song-data answer, then 2 MiB of audio each,
// at most five songs at a time) through a relay that delays every chunk D ms
// each way (bench/support/DelayRelay) and holds the first answer bytes of a
// new connection for the server's handshake cost; the curl command line
// fetches the same 80 URLs (song-data answer and audio per song, both through
// the relay) with --parallel --parallel-max 5 and then calls sync. For each D,
// and once more at one D behind a bandwidth cap, the two sides alternate;
// printed per run: both times, their ratio (curl time / program time, above 1
// when the program is faster) and the connections each side opened through
// the relay; then the medians and ranges.
#include "client/ServiceConfig.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "bench/support/DelayRelay.h"
#include "bench/support/UiProbe.h"
#include "client/uClient.h"
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"
#include "tests/support/MpegFrames.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fake service the program is pointed at, and its pauses.
TServiceConfig GService;

constexpr int KSongs = 40;
constexpr int KParallel = 5;
constexpr qint64 KFileBytes = 2 * 1024 * 1024;
const char* const KPagePath = "/songlist/gcid_reuse40/";

struct TOptions {
    int Runs = 5;
    std::vector<int> DelaysMs = {0, 10, 20, 50};
    // The server's cost of answering a new TLS connection, on every set.
    int HandshakeMs = 20;
    // The capped set: this many MiB/s from the service to the program (0:
    // no such set), at this delay each way.
    int CapMiBps = 8;
    int CapDelayMs = 20;
    // curl opens its connections at once (--parallel-immediate) instead of
    // waiting for the first one to see whether it can be shared (HTTP/2).
    bool CurlImmediate = false;
    // Song-data answers name a cover picture (on the relay too), which the
    // program fetches for the tag, and curl fetches as a third URL per song.
    bool Cover = false;
};
TOptions GOptions;

// The audio file: MPEG frames (the program saves nothing else), 2 MiB and a
// few bytes, the same for every song.
std::string AudioBytes() {
    return MpegFramesOfSize(size_t(KFileBytes), 20261216);
}

struct TSide {
    double Seconds = 0;
    double SyncSeconds = 0; // curl: the part of Seconds that sync took
    int Connections = 0;
    bool Ok = false;
};

// One download of every song by the window, from the click to "全部下载完成".
TSide RunProgram(TForm_Main& AForm, const TDelayRelay& ARelay, const QStringList& AFiles) {
    TSide side;
    RemoveFiles(AFiles);
    ::sync();
    RunEventLoopFor(300);
    // Every run starts without connections, as curl does: none kept from the
    // listing or the run before (the transfer thread's idle time).
    TTransferThread::EndIdle();
    const int accepted = ARelay.Accepted();
    const TDownloadClick click = ClickDownloadAndWait(AForm, KSongs);
    side.Ok = click.Ok;
    side.Seconds = click.Seconds;
    side.Connections = ARelay.Accepted() - accepted;
    // The kept connections would hold five of the fake server's eight
    // threads (one per open connection) and leave curl waiting.
    TTransferThread::EndIdle();
    return side;
}

// The 80 URLs as the program asks for them: song-data answer, then audio
// (then the cover, with --cover: 120).
std::vector<std::string> CurlUrls(const TDelayRelay& ARelay) {
    std::vector<std::string> urls;
    for (int i = 0; i < KSongs; ++i) {
        urls.push_back(BenchSongDataUrl(ARelay.BaseUrl(), i).toStdString());
        urls.push_back(BenchAudioUrl(ARelay.BaseUrl(), i).toStdString());
        if (GOptions.Cover)
            urls.push_back(ARelay.BaseUrl().append(QStringLiteral("/cover/cover.jpg")).toStdString());
    }
    return urls;
}

// curl --parallel --parallel-max 5 over the 80 URLs, then sync.
TSide RunCurl(const TDelayRelay& ARelay, const QString& ACaFile, const QStringList& AFiles,
              const QString& ADataDir, const QString& ACurlLog) {
    RemoveFiles(AFiles);
    ::sync();
    const std::vector<std::string> urls = CurlUrls(ARelay);
    std::vector<std::pair<std::string, std::string>> filesAndUrls;
    for (int i = 0; i < KSongs; ++i) {
        const size_t per = GOptions.Cover ? 3 : 2;
        filesAndUrls.emplace_back(QStringLiteral("%1/%2.json").arg(ADataDir).arg(i).toStdString(), urls[per * size_t(i)]);
        filesAndUrls.emplace_back(AFiles.at(i).toStdString(), urls[per * size_t(i) + 1]);
        if (GOptions.Cover)
            filesAndUrls.emplace_back(QStringLiteral("%1/%2.jpg").arg(ADataDir).arg(i).toStdString(),
                                      urls[per * size_t(i) + 2]);
    }
    const int accepted = ARelay.Accepted();
    std::vector<std::string> extra;
    if (GOptions.CurlImmediate)
        extra.push_back("--parallel-immediate");
    const TCurlRun run = RunParallelCurl(KParallel, ACaFile, filesAndUrls, ACurlLog, true, extra);
    TSide side;
    side.Ok = run.Ok;
    side.Seconds = run.Seconds;
    side.SyncSeconds = run.SyncSeconds;
    side.Connections = ARelay.Accepted() - accepted;
    return side;
}

TOptions ReadOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--curl-immediate")
            options.CurlImmediate = true;
        else if (std::string(argv[i]) == "--cover")
            options.Cover = true;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--runs" && std::atoi(argv[i + 1]) > 0) {
            options.Runs = std::atoi(argv[++i]);
        } else if (name == "--delays") {
            options.DelaysMs.clear();
            for (const QString& d : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts))
                options.DelaysMs.push_back(d.toInt());
        } else if (name == "--handshake-ms") {
            options.HandshakeMs = std::max(0, std::atoi(argv[++i]));
        } else if (name == "--cap-mibps") {
            options.CapMiBps = std::max(0, std::atoi(argv[++i]));
        } else if (name == "--cap-delay-ms") {
            options.CapDelayMs = std::max(0, std::atoi(argv[++i]));
        }
    }
    return options;
}

struct TFolders {
    QStringList ProgramFiles;
    QStringList CurlFiles;
    QString CurlDataDir;
    QString CurlLog;
};

TFolders MakeFolders(const QString& ADir, const TForm_Main& AForm) {
    TFolders f;
    const QString curlDir = ADir + QStringLiteral("/curl");
    f.CurlDataDir = ADir + QStringLiteral("/curl-data");
    QDir().mkpath(curlDir);
    QDir().mkpath(f.CurlDataDir);
    f.CurlLog = ADir + QStringLiteral("/curl-stderr.txt");
    for (int i = 0; i < KSongs; ++i) {
        f.ProgramFiles << QDir(AForm.SaveDir())
                              .filePath(QString::fromStdString(BenchSongName(i)) + QStringLiteral(".mp3"));
        f.CurlFiles << curlDir + QStringLiteral("/%1.mp3").arg(i);
    }
    return f;
}

// One set of measurements: a delay each way and a cap (0: none).
struct TSet {
    int DelayMs = 0;
    int CapMiBps = 0;
};

std::string SetName(const TSet& ASet) {
    char name[64];
    if (ASet.CapMiBps > 0)
        std::snprintf(name, sizeof name, "D = %2d ms, cap %d MiB/s", ASet.DelayMs, ASet.CapMiBps);
    else
        std::snprintf(name, sizeof name, "D = %2d ms", ASet.DelayMs);
    return name;
}

// "a to b" of the values, or the value when they are all the same.
std::string Range(const std::vector<double>& AValues, const char* AFormat) {
    const auto [lo, hi] = std::minmax_element(AValues.begin(), AValues.end());
    char a[32], b[32];
    std::snprintf(a, sizeof a, AFormat, *lo);
    std::snprintf(b, sizeof b, AFormat, *hi);
    return std::string(a) == b ? std::string(a) : std::string(a) + " to " + b;
}

// Every set, ARuns alternated runs each; false when a run failed.
bool Measure(TForm_Main& AForm, TDelayRelay& ARelay, const TOptions& AOptions, const TFolders& AFolders,
             const QString& ACaFile, qint64 AAudioSize, const QByteArray& AMd5) {
    std::vector<TSet> sets;
    for (const int delay : AOptions.DelaysMs)
        sets.push_back({delay, 0});
    if (AOptions.CapMiBps > 0)
        sets.push_back({AOptions.CapDelayMs, AOptions.CapMiBps});
    std::vector<std::string> summary;
    for (const TSet& set : sets) {
        ARelay.SetDelayMs(set.DelayMs);
        ARelay.SetCapBytesPerSecond(std::int64_t(set.CapMiBps) << 20);
        const std::string name = SetName(set);
        std::vector<double> programTimes, curlTimes, syncTimes, ratios, programConnections, curlConnections;
        for (int r = 0; r < AOptions.Runs; ++r) {
            TSide p, c;
            if (r % 2 == 0) {
                p = RunProgram(AForm, ARelay, AFolders.ProgramFiles);
                c = RunCurl(ARelay, ACaFile, AFolders.CurlFiles, AFolders.CurlDataDir, AFolders.CurlLog);
            } else {
                c = RunCurl(ARelay, ACaFile, AFolders.CurlFiles, AFolders.CurlDataDir, AFolders.CurlLog);
                p = RunProgram(AForm, ARelay, AFolders.ProgramFiles);
            }
            p.Ok = p.Ok && CheckAudioFiles(AFolders.ProgramFiles, AAudioSize, AMd5);
            c.Ok = c.Ok && CheckAudioFiles(AFolders.CurlFiles, AAudioSize, AMd5);
            if (!p.Ok || !c.Ok) {
                std::fprintf(stderr, "%s, run %d failed (program %s, curl %s)\n", name.c_str(), r + 1,
                             p.Ok ? "ok" : "failed", c.Ok ? "ok" : "failed");
                return false;
            }
            programTimes.push_back(p.Seconds);
            curlTimes.push_back(c.Seconds);
            syncTimes.push_back(c.SyncSeconds);
            ratios.push_back(c.Seconds / p.Seconds);
            programConnections.push_back(p.Connections);
            curlConnections.push_back(c.Connections);
            std::printf("%s, run %d (%s first): program %.2f s (%d connections), curl + sync %.2f s "
                        "(sync %.2f s; %d connections), ratio %.2f; load %s\n",
                        name.c_str(), r + 1, r % 2 == 0 ? "program" : "curl", p.Seconds, p.Connections,
                        c.Seconds, c.SyncSeconds, c.Connections, c.Seconds / p.Seconds, LoadAverage().c_str());
        }
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s: program %.2f s (%s), curl + sync %.2f s (%s; sync %s), ratio %.2f (%s; goal >= 0.95); "
                      "connections: program %s, curl %s",
                      name.c_str(), Median(programTimes), Range(programTimes, "%.2f").c_str(), Median(curlTimes),
                      Range(curlTimes, "%.2f").c_str(), Range(syncTimes, "%.2f").c_str(), Median(ratios),
                      Range(ratios, "%.2f").c_str(), Range(programConnections, "%.0f").c_str(),
                      Range(curlConnections, "%.0f").c_str());
        summary.push_back(line);
    }
    std::printf("medians of %d runs (ranges in brackets), handshake cost %d ms:\n", AOptions.Runs,
                AOptions.HandshakeMs);
    for (const std::string& s : summary)
        std::printf("  %s\n", s.c_str());
    const TDelayRelay::TFirstAnswers first = ARelay.FirstAnswers();
    if (first.Count > 0)
        std::printf("the fake service's own time to answer a connection's first bytes (a TLS ClientHello): "
                    "mean %.2f ms, longest %.2f ms, over %d connections\n",
                    double(first.SumUs) / first.Count / 1e3, double(first.MaxUs) / 1e3, first.Count);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    GOptions = ReadOptions(argc, argv);
    const TOptions& options = GOptions;
    // Bound before the service is forked, started after: the song-data
    // answers name the relay, so both requests of a song go through it.
    TDelayRelay relay;
    const std::string relayBase = relay.BaseUrl().toStdString();
    const auto audio = std::make_shared<const std::string>(AudioBytes());
    TServerProcess server([&](TFakeService& ASvc, TFakeSongs& ASongs) {
        ASongs.SetPlayUrlBase(relayBase);
        for (int i = 0; i < KSongs; ++i)
            ASongs.ShareAudioBytes(BenchSongHash(i), audio);
        if (GOptions.Cover) {
            ASongs.ServeCover("cover.jpg", TFakeSongs::TCover::Jpeg);
            for (int i = 0; i < KSongs; ++i) {
                TFakeSongs::TSongFields fields;
                fields.Title = BenchSongName(i);
                fields.Singer = BenchSinger(i);
                fields.Img = relayBase + "/cover/cover.jpg";
                fields.TimeLengthMs = BenchTimeLength(i);
                ASongs.SetSongFields(BenchSongHash(i), fields);
            }
        }
        ASvc.ServeText(KPagePath, BenchSongPage(KSongs));
    });
    relay.SetHandshakeMs(options.HandshakeMs);
    relay.Start(server.Port());

    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 1;
    const QString caFile = TestDataPath(QStringLiteral("ca.pem"));
    GService.Addresses[QStringLiteral("song-data")] = relay.BaseUrl();
    const QByteArray audioMd5 = Md5Of(*audio);

    std::printf("load before: %s\n%d songs: a song-data answer and %lld MiB of audio each, %d at a time, "
                "through a relay on 127.0.0.1; a new connection's first answer bytes held %d ms more%s%s\n",
                LoadAverage().c_str(), KSongs, KFileBytes >> 20, KParallel, options.HandshakeMs,
                options.CurlImmediate ? "; curl with --parallel-immediate" : "",
                options.Cover ? "; answers name a cover, fetched by both sides" : "");
    int rc = 0;
    {
        TForm_Main form(GService);
        form.show();
        if (!ListSongs(form, server.Url(QString::fromLatin1(KPagePath)), KSongs)) {
            rc = 1;
        } else if (!Measure(form, relay, options, MakeFolders(app.Dir(), form), caFile, qint64(audio->size()),
                            audioMd5)) {
            rc = 1;
        }
    }
    return app.Finish(rc);
}
