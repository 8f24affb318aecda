// The listing of a large playlist: the real window (offscreen) fetches a share
// page of 10 000 records from the fake service over HTTPS and shows every row.
// Reports rows per second, the page reader alone on the same page, the longest
// time the UI thread did not answer during the listing, and the CPU time of
// the idle window.
#include "app/Main.h"
#include "app/SongView.h"
#include "client/SongPage.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/BenchWindow.h"
#include "bench/support/UiProbe.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Settings of a run; "--records N", "--runs N" and "--idle-ms N" change them
// (a smaller page shows how the listing time grows with the page).
int GRecords = 10000;
int GListingRuns = 3;
int GIdleMsecs = 10000;
constexpr int KReaderRuns = 5;

void ReadArguments(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--records" && value > 0)
            GRecords = value;
        else if (name == "--runs" && value > 0)
            GListingRuns = value;
        else if (name == "--idle-ms" && value >= 0)
            GIdleMsecs = value;
    }
}

struct TListingRun {
    double TotalMs = 0;    // click to the total line with every row
    double ClickMs = 0;    // the click handler itself (empties the list)
    double FirstRowMs = 0; // click to the first row
    double RowsSpanMs = 0; // first row to last row
    double MaxGapMs = 0;   // longest gap between two 10 ms ticks
    int GapsOver50Ms = 0;
    double CpuSeconds = 0;       // this process (window, fetch job, pool)
    double ServerCpuSeconds = 0; // the fake service's process
};

struct TReaderRun {
    double ReadMs = 0; // ReadSongPage: record scan + JSON + duration
    double ScanMs = 0; // the record pattern alone, counting matches
};

TReaderRun TimeReader(const QString& APage, TSongRecord& ALast) {
    TReaderRun run;
    QElapsedTimer clock;
    clock.start();
    int count = 0;
    ReadSongPage(APage, [&](const TSongRecord& ARec) {
        ++count;
        ALast = ARec;
    });
    run.ReadMs = double(clock.nsecsElapsed()) / 1e6;
    if (count != GRecords)
        std::fprintf(stderr, "ReadSongPage found %d records, not %d\n", count, GRecords);

    const QRegularExpression pattern(SongRecordPattern());
    clock.restart();
    int matches = 0;
    for (auto it = pattern.globalMatch(APage); it.hasNext(); it.next())
        ++matches;
    run.ScanMs = double(clock.nsecsElapsed()) / 1e6;
    if (matches != GRecords)
        std::fprintf(stderr, "the record pattern found %d records, not %d\n", matches, GRecords);
    return run;
}

// Pages of one line of about ABytes whose records do not balance, so that the
// reading of each would run to the end of the line: records that open an
// object they never close, and records whose string never ends, which also
// turns every later record's braces into string text for the one before it.
std::string UnbalancedPage(size_t ABytes, bool AOpenStrings) {
    std::string page;
    page.reserve(ABytes + 64);
    for (int i = 0; page.size() < ABytes; ++i)
        page += "{\"hash\":\"H" + std::to_string(i) + (AOpenStrings ? "\",\"n\":\"a}," : "\",\"x\":{},");
    return page;
}

// The reader on pages made against it: its time must stay in proportion to
// the page, whatever the page holds.
void MeasureUnbalanced(size_t ABytes) {
    for (const bool openStrings : {false, true}) {
        const QString page = QString::fromStdString(UnbalancedPage(ABytes, openStrings));
        std::vector<double> ms;
        int skipped = 0;
        for (int i = 0; i < KReaderRuns; ++i) {
            QElapsedTimer clock;
            clock.start();
            skipped = ReadSongPage(page, [](const TSongRecord&) {});
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("ReadSongPage on one line of %lld characters, %d records that %s: median %.1f ms\n",
                    static_cast<long long>(page.size()), skipped,
                    openStrings ? "leave a string open" : "leave an object open", Median(ms));
    }
}

// The shown window doing nothing for GIdleMsecs: its CPU time and wake-ups.
void MeasureIdle(const TServerProcess& AServer) {
    const TCpuUse idle0 = SelfCpuUse();
    const double idleServer0 = AServer.CpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    RunEventLoopFor(GIdleMsecs);
    const double idleSeconds = double(idleClock.nsecsElapsed()) / 1e9;
    const TCpuUse idle1 = SelfCpuUse();
    std::printf("idle window: %.1f s, CPU %.1f ms (user %.1f, system %.1f) = %.3f %% of one core, "
                "%.1f voluntary switches/s; fake service %.1f ms\n",
                idleSeconds, (idle1.Seconds() - idle0.Seconds()) * 1e3, (idle1.UserSeconds - idle0.UserSeconds) * 1e3,
                (idle1.SystemSeconds - idle0.SystemSeconds) * 1e3,
                (idle1.Seconds() - idle0.Seconds()) / idleSeconds * 100,
                double(idle1.VoluntarySwitches - idle0.VoluntarySwitches) / idleSeconds,
                (AServer.CpuSeconds() - idleServer0) * 1e3);
}

// The page reader alone, on the text the client hands to the window: the
// median time; ALast is the last record it found.
double MeasureReader(const std::string& APageBytes, TSongRecord& ALast) {
    const QString page = QString::fromUtf8(APageBytes);
    std::vector<double> readMs, scanMs;
    for (int i = 0; i < KReaderRuns; ++i) {
        const TReaderRun r = TimeReader(page, ALast);
        readMs.push_back(r.ReadMs);
        scanMs.push_back(r.ScanMs);
    }
    const double readerMs = Median(readMs);
    std::printf("ReadSongPage alone: median %.1f ms of %d runs (%.0f records/s); record pattern "
                "alone %.1f ms\n",
                readerMs, KReaderRuns, GRecords / readerMs * 1e3, Median(scanMs));
    return readerMs;
}

// One listing through the window, from the click until every row is there
// and the pane has one more total line. False when it did not end.
bool ListOnce(TForm_Main& AForm, const TServerProcess& AServer, const QString& ATotalLine, TListingRun& ARun) {
    TGapProbe probe;
    QElapsedTimer clock;
    qint64 firstRow = -1, lastRow = -1, doneAt = -1;
    const QMetaObject::Connection rows =
        QObject::connect(AForm.ListView_Song->model(), &QAbstractItemModel::rowsInserted, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (firstRow < 0)
                firstRow = now;
            lastRow = now;
        });
    const int totalsBefore = CountMemoLines(AForm, ATotalLine);
    const TCpuUse cpu0 = SelfCpuUse();
    const double server0 = AServer.CpuSeconds();
    probe.Start();
    clock.start();
    AForm.Button_Test->click();
    const qint64 clickDone = clock.nsecsElapsed();
    const bool ok = RunEventLoopUntil(
        [&] {
            if (AForm.RowCount() == GRecords && CountMemoLines(AForm, ATotalLine) > totalsBefore) {
                doneAt = clock.nsecsElapsed();
                return true;
            }
            return false;
        },
        AForm.Memo_Msg, &QPlainTextEdit::textChanged, 300000);
    probe.Stop();
    QObject::disconnect(rows);
    ARun.TotalMs = double(doneAt) / 1e6;
    ARun.ClickMs = double(clickDone) / 1e6;
    ARun.FirstRowMs = double(firstRow) / 1e6;
    ARun.RowsSpanMs = double(lastRow - firstRow) / 1e6;
    ARun.MaxGapMs = probe.MaxGapMs();
    ARun.GapsOver50Ms = probe.GapsOver50Ms();
    ARun.CpuSeconds = SelfCpuUse().Seconds() - cpu0.Seconds();
    ARun.ServerCpuSeconds = AServer.CpuSeconds() - server0;
    return ok;
}

// GListingRuns listings, each printed, then their median against the reader
// alone. 0, or 1 when a listing did not end or its last row is not the page's.
int MeasureListings(TForm_Main& AForm, const TServerProcess& AServer, const TSongRecord& ALast, double AReaderMs) {
    const QString totalLine = QStringLiteral("==>总计曲目：%1 首").arg(GRecords);
    std::vector<double> total, gaps;
    int rc = 0;
    for (int run = 0; run < GListingRuns; ++run) {
        RunEventLoopFor(500);
        TListingRun r;
        if (!ListOnce(AForm, AServer, totalLine, r)) {
            std::fprintf(stderr, "listing run %d did not end: %d rows, memo: %s\n", run + 1, AForm.RowCount(),
                         qPrintable(AForm.MemoLines().join(QLatin1Char('|'))));
            return 1;
        }
        total.push_back(r.TotalMs);
        gaps.push_back(r.MaxGapMs);
        std::printf("listing run %d: %.0f ms click to done = %.0f rows/s; click handler %.1f ms, first "
                    "row after %.0f ms, rows span %.0f ms (%.0f rows/s); longest UI gap %.1f ms "
                    "(%d gaps > 50 ms); CPU %.0f ms, fake service %.0f ms\n",
                    run + 1, r.TotalMs, GRecords / r.TotalMs * 1e3, r.ClickMs, r.FirstRowMs, r.RowsSpanMs,
                    GRecords / r.RowsSpanMs * 1e3, r.MaxGapMs, r.GapsOver50Ms, r.CpuSeconds * 1e3,
                    r.ServerCpuSeconds * 1e3);
        // The last row shows what the reader found in the page.
        const QStringList row = AForm.RowTexts(GRecords - 1);
        if (row.value(1) != ALast.SongName || row.value(2) != ALast.Singer || row.value(3) != ALast.Duration ||
            row.value(4) != ALast.Hash) {
            std::fprintf(stderr, "last row differs from the page: %s\n", qPrintable(row.join('|')));
            rc = 1;
        }
    }
    const double medianMs = Median(total);
    std::printf("listing: median %.0f ms = %.0f rows/s; ReadSongPage alone %.1f ms; window/reader "
                "time ratio %.1f; longest UI gap median %.1f ms, worst %.1f ms\n",
                medianMs, GRecords / medianMs * 1e3, AReaderMs, medianMs / AReaderMs, Median(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    ReadArguments(argc, argv);
    const std::string pageBytes = BenchSongPage(GRecords);
    // Before any thread starts: the service runs in a child process.
    TServerProcess server(
        [&pageBytes](TFakeService& ASvc) { ASvc.ServeText("/songlist/gcid_bench10000/", pageBytes); });
    TBenchWindowApp app(argc, argv);
    if (!app.Ok())
        return 1;
    std::printf("load before: %s\n", LoadAverage().c_str());
    std::printf("page: %d records, %zu bytes (UTF-8)\n", GRecords, pageBytes.size());
    int rc = 0;
    {
        TForm_Main form;
        form.show();
        form.Edit_URL->setText(server.Url(QStringLiteral("/songlist/gcid_bench10000/")));
        // The idle window: shown, painted, its status ticker running once a second.
        RunEventLoopFor(2000);
        if (GIdleMsecs > 0)
            MeasureIdle(server);
        TSongRecord last;
        const double readerMs = MeasureReader(pageBytes, last);
        MeasureUnbalanced(pageBytes.size());
        rc = MeasureListings(form, server, last, readerMs);
    }
    return app.Finish(rc);
}
