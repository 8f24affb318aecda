// Five-way download over a network with delay: the real window lists 40 songs
// and "开始下载" downloads them (a song-data answer, then 2 MiB of audio each,
// at most five songs at a time) through a relay that delays every chunk D ms
// each way (bench/support/DelayRelay); the curl command line fetches the same
// 80 URLs (song-data answer and audio per song, both through the relay) with
// --parallel --parallel-max 5 and then calls sync. For each D the two sides
// alternate; printed per run: both times, their ratio (curl time / program
// time, above 1 when the program is faster) and the connections each side
// opened through the relay; then the medians.
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "bench/support/DelayRelay.h"
#include "bench/support/UiProbe.h"
#include "client/uClient.h"
#include "platform/NetHttpClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int KSongs = 40;
constexpr int KParallel = 5;
constexpr qint64 KFileBytes = 2 * 1024 * 1024;
const char* const KPagePath = "/songlist/gcid_reuse40/";

struct TOptions {
    int Runs = 3;
    std::vector<int> DelaysMs = {0, 20, 50};
};

// The audio file: incompressible bytes, the same for every song.
std::string AudioBytes() {
    std::string bytes(size_t(KFileBytes), '\0');
    std::mt19937_64 gen(20261216);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
}

QByteArray Md5Of(const QByteArray& ABytes) {
    return QCryptographicHash::hash(ABytes, QCryptographicHash::Md5);
}

// Every file of AFiles present and equal to the audio; prints what is wrong.
bool CheckFiles(const QStringList& AFiles, const QByteArray& AMd5) {
    bool ok = true;
    for (const QString& path : AFiles) {
        QFile f(path);
        const bool read = f.open(QIODevice::ReadOnly);
        const QByteArray bytes = read ? f.readAll() : QByteArray();
        if (!read || bytes.size() != KFileBytes || Md5Of(bytes) != AMd5) {
            std::fprintf(stderr, "wrong or missing file %s (%lld bytes)\n", qPrintable(path),
                         static_cast<long long>(bytes.size()));
            ok = false;
        }
    }
    return ok;
}

void RemoveFiles(const QStringList& AFiles) {
    for (const QString& path : AFiles)
        QFile::remove(path);
}

struct TSide {
    double Seconds = 0;
    int Connections = 0;
    bool Ok = false;
};

// One download of every song by the window, from the click to "全部下载完成".
TSide RunProgram(TForm_Main& AForm, const TDelayRelay& ARelay, const QStringList& AFiles) {
    TSide side;
    RemoveFiles(AFiles);
    ::sync();
    RunEventLoopFor(300);
    const QString doneLine = QStringLiteral("==>全部下载完成");
    const int before = CountMemoLines(AForm, doneLine);
    const int accepted = ARelay.Accepted();
    QElapsedTimer clock;
    clock.start();
    qint64 doneAt = -1;
    bool failed = false;
    AForm.Button_Download->click();
    side.Ok = RunEventLoopUntil(
        [&] {
            if (CountMemoLines(AForm, doneLine) > before) {
                doneAt = clock.nsecsElapsed();
                return true;
            }
            // A failed song waits for its retry: the time would measure the pause.
            for (int i = 0; i < KSongs && !failed; ++i)
                failed = AForm.RowTexts(i).value(5) == QStringLiteral("下载失败,稍后重试");
            return failed;
        },
        AForm.Memo_Msg, &QPlainTextEdit::textChanged, 300000);
    side.Ok = side.Ok && !failed;
    side.Seconds = double(doneAt) / 1e9;
    side.Connections = ARelay.Accepted() - accepted;
    if (failed)
        std::fprintf(stderr, "a song failed: %s\n", qPrintable(AForm.MemoLines().join(QLatin1Char('|'))));
    return side;
}

// The 80 URLs as the program asks for them: song-data answer, then audio.
std::vector<std::string> CurlUrls(const TDelayRelay& ARelay) {
    std::vector<std::string> urls;
    for (int i = 0; i < KSongs; ++i) {
        const QString hash = QString::fromStdString(BenchSongHash(i));
        const QString mid = QString::fromLatin1(Md5Of(hash.toLatin1()).toHex());
        urls.push_back(ARelay.BaseUrl()
                           .append(QStringLiteral("/yy/index.php?r=play/getdata&hash=%1&mid=%2&_=%3")
                                       .arg(hash, mid)
                                       .arg(QDateTime::currentMSecsSinceEpoch()))
                           .toStdString());
        urls.push_back(ARelay.BaseUrl().append(QStringLiteral("/audio/%1.mp3").arg(hash)).toStdString());
    }
    return urls;
}

// curl --parallel --parallel-max 5 over the 80 URLs, then sync.
TSide RunCurl(const TDelayRelay& ARelay, const QString& ACaFile, const QStringList& AFiles,
              const QString& ADataDir, const QString& ACurlLog) {
    TSide side;
    RemoveFiles(AFiles);
    ::sync();
    std::vector<std::string> args = {
        "curl",     "--parallel",          "--parallel-max", std::to_string(KParallel),
        "--cacert", ACaFile.toStdString(), "--silent",       "--show-error",
        "--fail"};
    const std::vector<std::string> urls = CurlUrls(ARelay);
    for (int i = 0; i < KSongs; ++i) {
        args.insert(args.end(), {"-o", QStringLiteral("%1/%2.json").arg(ADataDir).arg(i).toStdString(),
                                 urls[size_t(2 * i)]});
        args.insert(args.end(), {"-o", AFiles.at(i).toStdString(), urls[size_t(2 * i + 1)]});
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errorPath = ACurlLog.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int accepted = ARelay.Accepted();
    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        return side;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::sync();
    side.Seconds = double(clock.nsecsElapsed()) / 1e9;
    side.Connections = ARelay.Accepted() - accepted;
    side.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!side.Ok) {
        QFile log(ACurlLog);
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "curl ended with status %d: %s\n", status, log.readAll().constData());
    }
    return side;
}

TOptions ReadOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--runs" && std::atoi(argv[i + 1]) > 0) {
            options.Runs = std::atoi(argv[++i]);
        } else if (name == "--delays") {
            options.DelaysMs.clear();
            for (const QString& d : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(',')))
                options.DelaysMs.push_back(d.toInt());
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

// Every delay, ARuns alternated runs each; false when a run failed.
bool Measure(TForm_Main& AForm, TDelayRelay& ARelay, const TOptions& AOptions, const TFolders& AFolders,
             const QString& ACaFile, const QByteArray& AMd5) {
    std::vector<std::string> summary;
    for (const int delay : AOptions.DelaysMs) {
        ARelay.SetDelayMs(delay);
        std::vector<double> programTimes, curlTimes, ratios;
        for (int r = 0; r < AOptions.Runs; ++r) {
            TSide p, c;
            if (r % 2 == 0) {
                p = RunProgram(AForm, ARelay, AFolders.ProgramFiles);
                c = RunCurl(ARelay, ACaFile, AFolders.CurlFiles, AFolders.CurlDataDir, AFolders.CurlLog);
            } else {
                c = RunCurl(ARelay, ACaFile, AFolders.CurlFiles, AFolders.CurlDataDir, AFolders.CurlLog);
                p = RunProgram(AForm, ARelay, AFolders.ProgramFiles);
            }
            p.Ok = p.Ok && CheckFiles(AFolders.ProgramFiles, AMd5);
            c.Ok = c.Ok && CheckFiles(AFolders.CurlFiles, AMd5);
            if (!p.Ok || !c.Ok) {
                std::fprintf(stderr, "D = %d ms, run %d failed (program %s, curl %s)\n", delay, r + 1,
                             p.Ok ? "ok" : "failed", c.Ok ? "ok" : "failed");
                return false;
            }
            programTimes.push_back(p.Seconds);
            curlTimes.push_back(c.Seconds);
            ratios.push_back(c.Seconds / p.Seconds);
            std::printf("D = %2d ms, run %d (%s first): program %.2f s (%d connections), curl + sync %.2f s "
                        "(%d connections), ratio %.2f; load %s\n",
                        delay, r + 1, r % 2 == 0 ? "program" : "curl", p.Seconds, p.Connections, c.Seconds,
                        c.Connections, c.Seconds / p.Seconds, LoadAverage().c_str());
        }
        char line[256];
        std::snprintf(line, sizeof line,
                      "D = %2d ms: program %.2f s, curl + sync %.2f s, ratio %.2f (goal >= 0.9)", delay,
                      Median(programTimes), Median(curlTimes), Median(ratios));
        summary.push_back(line);
    }
    std::printf("medians of %d runs:\n", AOptions.Runs);
    for (const std::string& s : summary)
        std::printf("  %s\n", s.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const TOptions options = ReadOptions(argc, argv);
    // Bound before the service is forked, started after: the song-data
    // answers name the relay, so both requests of a song go through it.
    TDelayRelay relay;
    const std::string relayBase = relay.BaseUrl().toStdString();
    const auto audio = std::make_shared<const std::string>(AudioBytes());
    TServerProcess server([&](TFakeService& ASvc, TFakeSongs& ASongs) {
        ASongs.SetPlayUrlBase(relayBase);
        for (int i = 0; i < KSongs; ++i)
            ASongs.ShareAudioBytes(BenchSongHash(i), audio);
        ASvc.ServeText(KPagePath, BenchSongPage(KSongs));
    });
    relay.Start(server.Port());

    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 1;
    const QString caFile = TestDataPath(QStringLiteral("ca.pem"));
    TClient::SetSongDataApiBase(relay.BaseUrl());
    const QByteArray audioMd5 = Md5Of(QByteArray::fromRawData(audio->data(), qsizetype(audio->size())));

    std::printf("load before: %s\n%d songs: a song-data answer and %lld MiB of audio each, %d at a time, "
                "through a relay on 127.0.0.1\n",
                LoadAverage().c_str(), KSongs, KFileBytes >> 20, KParallel);
    int rc = 0;
    {
        TForm_Main form;
        form.show();
        form.Edit_URL->setText(server.Url(QString::fromLatin1(KPagePath)));
        form.Button_Test->click();
        const bool listed = RunEventLoopUntil(
            [&] {
                return form.RowCount() == KSongs &&
                       CountMemoLines(form, QStringLiteral("==>总计曲目：%1 首").arg(KSongs)) == 1;
            },
            form.Memo_Msg, &QPlainTextEdit::textChanged, 60000);
        if (!listed) {
            std::fprintf(stderr, "the songs were not listed: %s\n", qPrintable(form.MemoLines().join('|')));
            rc = 1;
        } else if (!Measure(form, relay, options, MakeFolders(app.Dir(), form), caFile, audioMd5)) {
            rc = 1;
        }
    }
    return app.Finish(rc);
}
