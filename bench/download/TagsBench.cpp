// What tags cost a saved song. Two measures against the fake service of the
// tests in a child process:
//  1. the tag step alone, as TClient runs it on a received song still in its
//     part file (TSongFile): TReceivedAudio (the MPEG check and TagLib's reading) and
//     WriteTags (title, singer, album, lyrics, a 120 KiB cover), per song, on
//     an 8 MiB MP3; the same check on 8 MiB of other bytes (saved untagged);
//  2. a download run (TDownloadRun, 5 at a time, 20 songs of 8 MiB MP3 with a
//     cover and lyrics each) with WriteTags on and off in turn.
#include "client/ServiceConfig.h"
#include "bench/support/BenchSupport.h"
#include "client/DownloadRun.h"
#include "client/SongFile.h"
#include "client/SongTags.h"
#include "client/uClient.h"
#include "platform/CurlGlobal.h"
#include "platform/NetHttpClient.h"
#include "platform/QWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The fake service the program is pointed at, and its pauses.
TServiceConfig GService;

constexpr int KSongs = 20;
constexpr int KParallel = 5;
constexpr double KMiB = 1024.0 * 1024.0;
// "--runs N" changes it.
int GRuns = 3;

// About 8 MiB of silent MPEG frames: tests/data/silence.mp3 end to end.
std::string Mp3Bytes() {
    const int copies = int(8 * 1024 * 1024 / TFakeSongs::DataFile("silence.mp3").size());
    return TFakeSongs::SilenceMp3(copies);
}

// A cover of 120 KiB, as large as a real one: the JPEG fixture, then filler.
QByteArray CoverBytes() {
    QByteArray bytes = QByteArray::fromStdString(TFakeSongs::DataFile("cover.jpg"));
    bytes.resize(120 * 1024, '\x5A');
    return bytes;
}

std::string LyricsText() {
    std::string lyrics = "[ti:晴天]\r\n[ar:周杰伦]\r\n[al:叶惠美]\r\n[offset:0]\r\n";
    for (int i = 0; i < 60; ++i)
        lyrics += "[0" + std::to_string(i / 20) + ":" + std::to_string(10 + i % 20 * 2) +
                  ".50]故事的小黄花 从出生那年就飘着 童年的荡秋千\r\n";
    return lyrics;
}

struct TStepTimes {
    std::vector<double> ReadMs;  // TReceivedAudio: the check and TagLib's reading
    std::vector<double> WriteMs; // WriteTags
    bool Ok = true;
};

// The tag step on ABytes received into a song's part file in AFolder, ACount
// times.
TStepTimes TimeTagStep(const QString& AFolder, const std::string& ABytes, bool AExpectMpeg, int ACount) {
    TStepTimes times;
    TCoverPicture cover;
    cover.Bytes = CoverBytes();
    cover.MimeType = QStringLiteral("image/jpeg");
    TSongTagValues values;
    values.Title = QStringLiteral("晴天");
    values.Artist = QStringLiteral("周杰伦");
    values.Album = QStringLiteral("叶惠美");
    values.Lyrics = QString::fromStdString(LyricsText());
    for (int i = 0; i < ACount; ++i) {
        const QString path = AFolder + QStringLiteral("/step-%1.mp3").arg(i);
        TSongFile file;
        if (!file.OpenPart(AFolder + QStringLiteral("/") + PartFileName(QStringLiteral("step%1").arg(i)), false) ||
            file.write(ABytes.data(), qint64(ABytes.size())) != qint64(ABytes.size())) {
            times.Ok = false;
            break;
        }
        QElapsedTimer clock;
        clock.start();
        {
            TReceivedAudio audio(file);
            (void)audio.LengthMs();
            times.ReadMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (audio.IsMpeg() != AExpectMpeg)
                times.Ok = false;
            if (audio.IsMpeg()) {
                clock.restart();
                QString why;
                if (!audio.WriteTags(values, cover, why)) {
                    std::fprintf(stderr, "tags: %s\n", qPrintable(why));
                    times.Ok = false;
                }
                times.WriteMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
        }
        if (!file.Commit(path))
            times.Ok = false;
        QFile::remove(path);
    }
    return times;
}

void PrintStep(const char* AName, const TStepTimes& ATimes) {
    const auto line = [](const char* APart, const std::vector<double>& AMs) {
        if (AMs.empty())
            return;
        std::printf("  %s: median %.1f ms, min %.1f ms, max %.1f ms (%zu songs)\n", APart, Median(AMs),
                    *std::min_element(AMs.begin(), AMs.end()), *std::max_element(AMs.begin(), AMs.end()),
                    AMs.size());
    };
    std::printf("%s%s\n", AName, ATimes.Ok ? "" : " (FAILED)");
    line("check and read", ATimes.ReadMs);
    line("write tags", ATimes.WriteMs);
}

// Every song of the service: its answer names the cover and the lyrics, its
// audio is the shared MP3.
void SetUpService(TFakeService&, TFakeSongs& ASongs) {
    const auto audio = std::make_shared<const std::string>(Mp3Bytes());
    // The cover route serves the fixture; the run's covers are its 159 bytes
    // (the 120 KiB picture is the tag step's).
    const std::string coverUrl = ASongs.ServeCover("bench.jpg", TFakeSongs::TCover::Jpeg);
    for (int i = 0; i < KSongs; ++i) {
        TFakeSongs::TSongFields fields;
        fields.Title = BenchSongName(i);
        fields.Singer = BenchSinger(i);
        fields.Album = "专辑 " + std::to_string(i);
        fields.Img = coverUrl;
        fields.Lyrics = LyricsText();
        fields.TimeLengthMs = BenchTimeLength(i);
        ASongs.SetSongFields(BenchSongHash(i), fields);
        ASongs.ShareAudioBytes(BenchSongHash(i), audio);
    }
}

struct TRunResult {
    double Seconds = 0;
    int Saved = 0;
    qint64 Bytes = 0; // the saved files' sizes
};

TRunResult RunSongs(const QString& AFolder, bool AWriteTags) {
    for (const QString& name : QDir(AFolder).entryList(QDir::Files))
        QFile::remove(AFolder + QLatin1Char('/') + name);
    QList<TRunSong> list;
    QList<int> rows;
    for (int i = 0; i < KSongs; ++i) {
        list.append({QString::fromStdString(BenchSongName(i)), QString::fromStdString(BenchSinger(i)),
                     QString::fromStdString(BenchSongHash(i)), BenchTimeLength(i)});
        rows.append(i);
    }
    TRunOptions options;
    options.SaveDir = AFolder;
    options.MaxJobs = KParallel;
    options.WriteTags = AWriteTags;
    options.Service = GService;
    std::atomic<bool> finished{false};
    TRunResult result;
    std::atomic<int> saved{0};
    TRunEvents events;
    events.Finished = [&](const TRunSummary& ASummary) {
        saved = ASummary.Saved;
        finished = true;
    };
    events.Message = [](const QString& AMsg) { std::fprintf(stderr, "%s\n", qPrintable(AMsg)); };
    events.PauseChanged = [](const TRunPause& APause) { std::fprintf(stderr, "%s\n", qPrintable(APause.Text())); };
    TQJobGroup group;
    QElapsedTimer clock;
    {
        TDownloadRun run(list, options, group, events);
        clock.start();
        run.Add(rows);
        while (!finished)
            QThread::msleep(2);
        result.Seconds = double(clock.nsecsElapsed()) / 1e9;
    }
    group.Cancel(true);
    result.Saved = saved;
    for (const QFileInfo& f : QDir(AFolder).entryInfoList(QDir::Files))
        result.Bytes += f.size();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    GRuns = PositiveOption(argc, argv, "runs", GRuns);
    // Before any thread starts: the service runs in a child process.
    TServerProcess server(SetUpService);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TCurlGlobal curl;
    QCoreApplication app(argc, argv);
    NetHttpAddCaFile(TestDataPath(QStringLiteral("ca.pem")));
    GService.Addresses[QStringLiteral("song-data")] = server.BaseUrl();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string mp3 = Mp3Bytes();
    std::printf("load before: %s\n", LoadAverage().c_str());
    std::printf("songs of %.2f MiB (silent MPEG frames), cover %lld KiB, lyrics %zu bytes\n",
                mp3.size() / KMiB, qlonglong(CoverBytes().size() / 1024), LyricsText().size());

    int rc = 0;
    const TStepTimes mp3Step = TimeTagStep(dir.path(), mp3, true, KSongs);
    PrintStep("tag step, 8 MiB MP3:", mp3Step);
    const TStepTimes otherStep = TimeTagStep(dir.path(), IncompressibleBytes(mp3.size(), 20240601), false, KSongs);
    PrintStep("tag step, 8 MiB of other bytes (saved untagged):", otherStep);
    if (!mp3Step.Ok || !otherStep.Ok)
        rc = 1;

    std::vector<double> on, off;
    for (int r = 0; r < GRuns && rc == 0; ++r) {
        // Alternating order.
        for (const bool tags : {r % 2 == 0, r % 2 != 0}) {
            const TRunResult result = RunSongs(dir.path(), tags);
            std::printf("run %d, tags %s: %d of %d saved in %.2f s (%.1f MiB/s), %.2f MiB on disk\n", r + 1,
                        tags ? "on " : "off", result.Saved, KSongs, result.Seconds,
                        KSongs * mp3.size() / KMiB / result.Seconds, result.Bytes / KMiB);
            if (result.Saved != KSongs)
                rc = 1;
            (tags ? on : off).push_back(result.Seconds);
        }
    }
    if (!on.empty())
        std::printf("median run: tags on %.2f s, off %.2f s; difference %.1f ms per song (%d at a time)\n",
                    Median(on), Median(off), (Median(on) - Median(off)) * 1e3 / KSongs, KParallel);
    TQWorkers::Instance().Clear(true);
    TQWorkers::Instance().WaitForIdle(30000);
    std::printf("load after: %s\n", LoadAverage().c_str());
    return rc;
}
