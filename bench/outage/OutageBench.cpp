// The command line's download run in real time against the fake service,
// meeting a network that goes away or a disk that fills up:
//   bench_outage network <face> <songs> <outage-seconds>
//     the service stops once a fifth of the songs are saved and answers again
//     on the same port after <outage-seconds>;
//   bench_outage disk <face> <songs> <folder> <filler-MiB> <free-after-seconds>
//     <folder> (a small file system of its own) holds a filler file of
//     <filler-MiB>; it is removed <free-after-seconds> after the run says the
//     disk is full.
// <face> is tests/cli's tivrel_test_face (it trusts the test CA and asks the
// service its environment names). Prints what the run said, when, and the end:
// its exit status, the songs saved and whole, the time it took.
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hash(int AIndex) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032d", AIndex + 1);
    return buf;
}

void Say(QElapsedTimer& AClock, const QString& AText) {
    std::printf("%7.1f s  %s\n", AClock.elapsed() / 1000.0, AText.toUtf8().constData());
    std::fflush(stdout);
}

int SavedWhole(const QString& ADir, TFakeSongs& ASongs, int ACount, int& AParts) {
    int whole = 0;
    for (int i = 0; i < ACount; ++i) {
        QFile f(QDir(ADir).filePath(QStringLiteral("歌%1.mp3").arg(i)));
        if (f.open(QIODevice::ReadOnly) && f.readAll().toStdString() == ASongs.SongBytes(Hash(i)))
            ++whole;
    }
    AParts = QDir(ADir).entryList({QStringLiteral(".tivrel-*")}, QDir::Files | QDir::Hidden).size();
    return whole;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: bench_outage network <face> <songs> <outage-s> | disk <face> <songs> <folder> "
                             "<filler-MiB> <free-after-s>\n");
        return 2;
    }
    const bool network = args[1] == QLatin1String("network");
    const QString face = args[2];
    const int count = args[3].toInt();
    TFakeService svc;
    TFakeSongs songs(svc);
    std::vector<TFakeSong> list;
    for (int i = 0; i < count; ++i)
        list.push_back({Hash(i), "歌" + std::to_string(i), "歌手", 200});
    songs.ServePage("/share", list);

    QTemporaryDir data;
    // BENCH_KEEP=1 keeps the run's settings and log (printed) for a look.
    if (qEnvironmentVariable("BENCH_KEEP") == QLatin1String("1")) {
        data.setAutoRemove(false);
        std::printf("data folder: %s\n", data.path().toUtf8().constData());
    }
    QString out = data.filePath(QStringLiteral("songs"));
    QString filler;
    if (!network) {
        out = args[4];
        filler = QDir(out).filePath(QStringLiteral("filler.bin"));
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray mib(1024 * 1024, 'x');
        for (int i = 0; i < args[5].toInt(); ++i)
            f.write(mib);
    }
    QDir().mkpath(out);

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TIVREL_TEST_CA_FILE"), QStringLiteral(TIVREL_TEST_DATA_DIR "/ca.pem"));
    env.insert(QStringLiteral("TIVREL_TEST_API_BASE"), svc.BaseUrl());
    run.setProcessEnvironment(env);
    run.setProgram(face);
    run.setArguments({QStringLiteral("download"), svc.Url(QStringLiteral("/share")), QStringLiteral("--data-dir"),
                      data.filePath(QStringLiteral("data")), QStringLiteral("--output"), out,
                      QStringLiteral("--no-progress"), QStringLiteral("--no-tags"), QStringLiteral("--no-playlist")});
    QElapsedTimer clock;
    clock.start();
    run.start();
    if (!run.waitForStarted())
        return 2;
    QByteArray pending;
    bool stopped = false, restarted = false, freed = false;
    qint64 stopAt = -1, fullAt = -1;
    while (run.state() != QProcess::NotRunning) {
        run.waitForReadyRead(100);
        pending += run.readAllStandardError();
        for (int nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line.contains(QStringLiteral("暂停")) || line.contains(QStringLiteral("失败")) ||
                line.contains(QStringLiteral("网络")) || line.contains(QStringLiteral("全部")) ||
                line.contains(QStringLiteral("下载结束")))
                Say(clock, QStringLiteral("run: ") + line);
            if (!network && fullAt < 0 && line.contains(QStringLiteral("磁盘空间不足"))) {
                fullAt = clock.elapsed();
            }
        }
        if (network && !stopped && songs.AllAudioRequests() >= count / 5) {
            svc.Stop();
            stopped = true;
            stopAt = clock.elapsed();
            Say(clock, QStringLiteral("service stopped"));
        }
        if (network && stopped && !restarted && clock.elapsed() - stopAt >= args[4].toInt() * 1000) {
            svc.Restart();
            restarted = true;
            Say(clock, QStringLiteral("service answers again"));
        }
        if (!network && fullAt >= 0 && !freed && clock.elapsed() - fullAt >= args[6].toInt() * 1000) {
            QFile::remove(filler);
            freed = true;
            Say(clock, QStringLiteral("filler removed"));
        }
    }
    pending += run.readAllStandardError();
    int parts = 0;
    const int whole = SavedWhole(out, songs, count, parts);
    Say(clock, QStringLiteral("exit status %1; %2 of %3 songs saved whole; %4 part files left; %5 audio requests")
                   .arg(run.exitCode())
                   .arg(whole)
                   .arg(count)
                   .arg(parts)
                   .arg(songs.AllAudioRequests()));
    return whole == count && run.exitCode() == 0 ? 0 : 1;
}
