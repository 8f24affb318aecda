// The window's download run in real time against the fake service, meeting
// a network that goes away: the service stops once a fifth of the songs'
// audio has been asked for and answers again on the same port after the
// outage.
//   bench_outage_window <songs> <outage-seconds>
// Prints the pane's lines as they come, with the time since 开始下载, and the
// end: the rows saved, the files whole, the time it took.
#include "app/Main.h"
#include "bench/support/BenchWindow.h"
#include "client/ListSource.h"
#include "client/PlaySource.h"
#include "client/ServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pads AIndex + 1 with zeros to 32 digits, so index 0 ends in 1 and index 11 in 12. The list
// served to the window and the size check at the end both derive a song's hash here, so they must
// keep using the same index.
std::string Hash(int AIndex) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032d", AIndex + 1);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    TBenchWindowApp app(argc, argv);
    if (!app.Ok() || argc < 3)
        return 2;
    const int count = std::atoi(argv[1]);
    const int outage = std::atoi(argv[2]);
    TFakeService svc;
    TFakeSongs songs(svc);
    std::vector<TFakeSong> list;
    for (int i = 0; i < count; ++i)
        list.push_back({Hash(i), "歌" + std::to_string(i), "歌手", 200});
    songs.ServePage("/share", list);
    TServiceConfig service;
    // Each default source is pointed at the fake service under its own Id, so stopping that one
    // service cuts off song data and listing alike.
    for (const TPlaySource& source : DefaultPlaySources())
        service.Addresses[source.Id] = svc.BaseUrl();
    for (const TListSource& source : DefaultListSources())
        service.Addresses[source.Id] = svc.BaseUrl();
    int rc = 1;
    {
        TForm_Main form(service);
        form.show();
        if (!ListSongs(form, svc.Url(QStringLiteral("/share")), count))
            return app.Finish(2);
        QElapsedTimer clock;
        clock.start();
        // Taken before the click, so lines left by the listing are skipped and lines the click
        // handler itself writes are still printed.
        const int before = form.MemoLines().size();
        int shown = before;
        bool stopped = false, restarted = false, ended = false;
        qint64 stopAt = 0;
        form.Button_Download->click();
        // Gives up after 15 minutes; the counts below then decide the result.
        while (!ended && clock.elapsed() < 900000) {
            // The window works on this thread, so its events have to be run here; the short sleep
            // keeps the loop from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
            const QStringList lines = form.MemoLines();
            // shown carries over between passes, so a line is printed once, and ended stays set
            // whatever lines follow.
            for (; shown < lines.size(); ++shown) {
                std::printf("%7.1f s  pane: %s\n", clock.elapsed() / 1000.0, lines[shown].toUtf8().constData());
                ended = ended || lines[shown].contains(QStringLiteral("全部下载完成")) ||
                        lines[shown].contains(QStringLiteral("下载结束"));
            }
            std::fflush(stdout);
            // Integer division: 40 songs stop the service at 8 audio requests, fewer than 5 songs
            // on the first pass.
            if (!stopped && songs.AllAudioRequests() >= count / 5) {
                svc.Stop();
                stopped = true;
                stopAt = clock.elapsed();
                std::printf("%7.1f s  service stopped\n", stopAt / 1000.0);
            }
            // Widened before multiplying, as a long outage in milliseconds could overflow int. An
            // outage of 0 restarts the service in the same pass.
            if (stopped && !restarted && clock.elapsed() - stopAt >= qint64(outage) * 1000) {
                svc.Restart();
                restarted = true;
                std::printf("%7.1f s  service answers again\n", clock.elapsed() / 1000.0);
            }
        }
        int saved = 0, whole = 0;
        for (int i = 0; i < count; ++i) {
            // Matches a whole cell of the row, not part of its text.
            saved += form.RowTexts(i).contains(QStringLiteral("下载完成"));
            QFile f(QDir(form.SaveDir()).filePath(QStringLiteral("歌%1.mp3").arg(i)));
            // Compares size only: the tag makes a saved file larger than its bare audio.
            whole += f.open(QIODevice::ReadOnly) && f.size() > qint64(songs.SongBytes(Hash(i)).size());
        }
        // The names start with a dot, so QDir::Hidden is needed to list them.
        const int parts = QDir(form.SaveDir()).entryList({QStringLiteral(".tivrel-*")}, QDir::Files | QDir::Hidden).size();
        std::printf("%7.1f s  %d of %d rows 下载完成; %d files holding at least the song's audio (tagged); %d part files "
                    "left; %d audio requests\n",
                    clock.elapsed() / 1000.0, saved, count, whole, parts, songs.AllAudioRequests());
        rc = saved == count && whole == count && parts == 0 ? 0 : 1;
    }
    return app.Finish(rc);
}
