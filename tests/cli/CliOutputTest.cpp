// What the download says, as the user and a script read it: in a pipe one
// line a song's outcome and the failed songs in the list's order, -q and
// --verbose, JSON Lines on stdout, and on a pseudo-terminal the live area
// redrawn in place within the terminal's height.
#include "tests/cli/CliFixture.h"
#include "tests/support/HanText.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

QStringList LinesOf(const QString& AText) {
    return AText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The lines after "下载失败的歌曲：".
QStringList ClosingList(const QString& AErr) {
    const QStringList lines = LinesOf(AErr);
    const int at = int(lines.indexOf(QStringLiteral("下载失败的歌曲：")));
    return at < 0 ? QStringList() : lines.mid(at + 1);
}

// Failed songs spread through the list, failing for different reasons, so
// that neither the order they end in nor their hashes' order is the list's.
TEST_F(CliFixture, InAPipeEachOutcomeOnceAndTheFailedInTheListsOrder) {
    const std::vector<TFakeSong> list{{"k0", "One", "甲", 60},  {"zz1", "Zeta", "乙", 61}, {"k2", "Two", "甲", 62},
                                      {"mm3", "Mu", "丙", 63},  {"k4", "Four", "甲", 64},  {"k5", "Five", "甲", 65},
                                      {"aa6", "Alpha", "丁", 66}};
    Songs.ServePage("/share/spread", list);
    // The first failed song is tried four times, the others end at once.
    Songs.SetAudio("zz1", TFakeSongs::TAudio::Status503);
    Songs.SetAudio("mm3", TFakeSongs::TAudio::Status404);
    Songs.SetData("aa6", TFakeSongs::TData::Paid);
    const TRunResult result = Run({QStringLiteral("download"), Svc.Url(QStringLiteral("/share/spread")),
                                   QStringLiteral("--output"), QStringLiteral("out"), QStringLiteral("--jobs"),
                                   QStringLiteral("7")});
    EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
    const QString& err = result.Err;
    EXPECT_TRUE(err.contains(QStringLiteral("\n下载结束：成功 4 首，失败 3 首\n"))) << err.toStdString();
    QStringList reasons;
    for (const TFakeSong& song : list) {
        const QString name = Q(song.Name);
        const bool fails = song.Hash == "zz1" || song.Hash == "mm3" || song.Hash == "aa6";
        EXPECT_EQ(err.count(QStringLiteral("下载完成：") + name + QStringLiteral(".mp3\n")), fails ? 0 : 1)
            << name.toStdString() << "\n" << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral("下载失败：") + name + QStringLiteral(".mp3（")), fails ? 1 : 0)
            << name.toStdString() << "\n" << err.toStdString();
        // Not told a second time by the run's own line, without the file's ending.
        EXPECT_EQ(err.count(QStringLiteral("下载失败：") + name + QStringLiteral("（")), 0) << err.toStdString();
        if (fails) {
            const QRegularExpression line(QStringLiteral("下载失败：") + name + QStringLiteral("\\.mp3（(.+)）\n"));
            const QRegularExpressionMatch m = line.match(err);
            ASSERT_TRUE(m.hasMatch()) << err.toStdString();
            reasons.append(QStringLiteral("  ") + name + QStringLiteral(".mp3：") + m.captured(1));
        }
    }
    EXPECT_EQ(ClosingList(err), reasons) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1Char('\x1b'))) << "a pipe gets no live area";
}

// -q: the failures and the summary alone, on stderr; a listing says nothing
// unless it fails.
TEST_F(CliFixture, QuietTellsOnlyFailuresAndTheSummary) {
    Songs.SetAudio("bbb2", TFakeSongs::TAudio::Status404);
    const TRunResult result = Run({QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out"),
                                   QStringLiteral("-q")});
    EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
    const QStringList lines = LinesOf(result.Err);
    ASSERT_EQ(lines.size(), 4) << result.Err.toStdString();
    ASSERT_TRUE(lines[0].startsWith(QStringLiteral("下载失败：Song Two.mp3（"))) << result.Err.toStdString();
    const QString reason = lines[0].mid(lines[0].indexOf(QStringLiteral("（")) + 1).chopped(1);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("下载结束：成功 2 首，失败 1 首"), QStringLiteral("下载失败的歌曲："),
                                         QStringLiteral("  Song Two.mp3：") + reason}));
    EXPECT_EQ(FilesIn(QStringLiteral("out")).size(), 3); // two songs, the playlist

    const TRunResult listed = Run({QStringLiteral("list"), Link(), QStringLiteral("--quiet")});
    EXPECT_EQ(listed.Code, 0);
    EXPECT_TRUE(listed.Err.isEmpty()) << listed.Err.toStdString();
    EXPECT_EQ(LinesOf(listed.Out).size(), 3);
    const TRunResult failed = Run({QStringLiteral("list"), Svc.Url(QStringLiteral("/nothing-here")), QStringLiteral("-q")});
    EXPECT_EQ(failed.Code, 2);
    EXPECT_TRUE(failed.Err.contains(QStringLiteral("歌单打开失败"))) << failed.Err.toStdString();
}

// --verbose: every request's address and status, the playlist's token and
// signature masked wherever they go.
TEST_F(CliFixture, VerboseTellsEachRequestWithItsSecretsMasked) {
    Svc.ServeRedirect("/s/tok", Svc.Url(QStringLiteral("/share/list?global_collection_id=c_1&token=Tk-secret-1"
                                                       "&sign=Sg-secret-2"))
                                    .toStdString());
    Songs.ServeList(List, "歌单");
    Songs.SetAudio("bbb2", TFakeSongs::TAudio::Status404);
    const QString base = Svc.BaseUrl();
    const TRunResult listed = Run({QStringLiteral("list"), Svc.Url(QStringLiteral("/s/tok")), QStringLiteral("--verbose")});
    EXPECT_EQ(listed.Code, 0) << listed.Err.toStdString();
    const QStringList lines = LinesOf(listed.Err);
    EXPECT_TRUE(lines.contains(QStringLiteral("请求 GET ") + base + QStringLiteral("/s/tok → 302"))) << listed.Err.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("请求 GET ") + base +
                               QStringLiteral("/share/list?global_collection_id=c_1&token=***&sign=*** → 200")))
        << listed.Err.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^请求 GET .*/zlist/list\\?.*token=\\*\\*\\*.* → 200$"))).size(), 1)
        << listed.Err.toStdString();
    EXPECT_FALSE(listed.Err.contains(QStringLiteral("Tk-secret-1")));
    EXPECT_FALSE(listed.Err.contains(QStringLiteral("Sg-secret-2")));

    const TRunResult loaded =
        Run({QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out"), QStringLiteral("--verbose")});
    EXPECT_EQ(loaded.Code, 1) << loaded.Err.toStdString();
    const QStringList requests = LinesOf(loaded.Err).filter(QRegularExpression(QStringLiteral("^请求 GET https://")));
    EXPECT_EQ(requests.filter(QRegularExpression(QStringLiteral("/audio/aaa1\\.mp3.* → 200$"))).size(), 1)
        << loaded.Err.toStdString();
    EXPECT_GE(requests.filter(QRegularExpression(QStringLiteral("/audio/bbb2\\.mp3.* → 404$"))).size(), 1)
        << loaded.Err.toStdString();
    EXPECT_GE(requests.filter(QRegularExpression(QStringLiteral("/yy/index\\.php\\?r=play/getdata&hash=ccc3&.* → 200$"))).size(), 1)
        << loaded.Err.toStdString();
    // Without --verbose, none.
    const TRunResult plain = Run({QStringLiteral("list"), Link()});
    EXPECT_FALSE(plain.Err.contains(QStringLiteral("请求 "))) << plain.Err.toStdString();
}

// download --json: one object a line on stdout, each song's outcome, then
// the summary; the text stays on stderr.
TEST_F(CliFixture, JsonLinesTellEachOutcomeAndTheSummary) {
    Songs.SetAudio("bbb2", TFakeSongs::TAudio::Status404);
    for (const bool again : {false, true}) {
        QStringList args{QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out"),
                         QStringLiteral("--json")};
        if (again)
            args.append(QStringLiteral("--skip-existing"));
        const TRunResult result = Run(args);
        EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("下载结束：成功 2 首，失败 1 首"))) << result.Err.toStdString();
        const QStringList lines = LinesOf(result.Out);
        ASSERT_EQ(lines.size(), 4) << result.Out.toStdString();
        QMap<int, QJsonObject> songs;
        for (int i = 0; i < 3; ++i) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(lines[i].toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
            ASSERT_TRUE(doc.isObject()) << lines[i].toStdString();
            songs.insert(doc.object().value(QStringLiteral("index")).toInt(-1), doc.object());
        }
        ASSERT_EQ(songs.keys(), (QList<int>{0, 1, 2})) << result.Out.toStdString();
        for (int i = 0; i < 3; ++i) {
            const TFakeSong& song = List[size_t(i)];
            const QJsonObject& o = songs[i];
            const QString path = QDir::toNativeSeparators(Path(QStringLiteral("out/") + Q(song.Name) + QStringLiteral(".mp3")));
            EXPECT_EQ(o.value(QStringLiteral("hash")).toString(), Q(song.Hash));
            EXPECT_EQ(o.value(QStringLiteral("name")).toString(), Q(song.Name));
            EXPECT_EQ(o.value(QStringLiteral("file")).toString(), path);
            EXPECT_EQ(o.value(QStringLiteral("seconds")).toDouble(), song.Seconds);
            if (song.Hash == "bbb2") {
                EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
                EXPECT_FALSE(o.value(QStringLiteral("reason")).toString().isEmpty());
                EXPECT_TRUE(result.Err.contains(QStringLiteral("下载失败：Song Two.mp3（") +
                                                o.value(QStringLiteral("reason")).toString() + QStringLiteral("）")));
                EXPECT_EQ(o.value(QStringLiteral("bytes")).toDouble(-1), 0);
            } else {
                EXPECT_EQ(o.value(QStringLiteral("state")).toString(), again ? QStringLiteral("existing") : QStringLiteral("saved"));
                EXPECT_EQ(o.value(QStringLiteral("reason")).toString(QStringLiteral("?")), QString());
                EXPECT_EQ(o.value(QStringLiteral("bytes")).toDouble(), double(QFileInfo(path).size()));
                EXPECT_GT(QFileInfo(path).size(), 0);
            }
        }
        QJsonParseError error;
        const QJsonObject summary = QJsonDocument::fromJson(lines[3].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[3].toStdString();
        EXPECT_EQ(summary.value(QStringLiteral("summary")).toBool(), true);
        EXPECT_EQ(summary.value(QStringLiteral("playlist")).toString(), QStringLiteral("歌单"));
        EXPECT_EQ(summary.value(QStringLiteral("songs")).toInt(), 3);
        EXPECT_EQ(summary.value(QStringLiteral("saved")).toInt(), again ? 0 : 2);
        EXPECT_EQ(summary.value(QStringLiteral("existing")).toInt(), again ? 2 : 0);
        EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 1);
        EXPECT_EQ(summary.value(QStringLiteral("stopped")).toInt(), 0);
    }
}

// A terminal as far as the program's output needs one: text with autowrap,
// CR, LF (the pty sends CR LF), scrolling into a history, ESC[nA, ESC[J,
// ESC[K. Anything else is a problem.
class TTerminal {
public:
    TTerminal(int ARows, int AColumns) : FRows(ARows), FColumns(AColumns), FScreen(size_t(ARows)) {}

    void Feed(const QString& AText) {
        const std::u32string text = AText.toStdU32String();
        for (size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (c == U'\x1b') {
                size_t j = i + 1;
                if (j >= text.size() || text[j] != U'[') {
                    Problems.append(QStringLiteral("a lone ESC"));
                    continue;
                }
                int n = 0;
                bool digits = false;
                for (++j; j < text.size() && text[j] >= U'0' && text[j] <= U'9'; ++j) {
                    n = n * 10 + int(text[j] - U'0');
                    digits = true;
                }
                if (j >= text.size()) {
                    Problems.append(QStringLiteral("a cut sequence"));
                    break;
                }
                Escape(text[j], digits ? n : 1);
                i = j;
            } else if (c == U'\r') {
                FCol = 0;
            } else if (c == U'\n') {
                LineFeed();
            } else {
                Put(c);
            }
        }
    }
    // The history and the screen, a line a row, without spaces at the end
    // and without the empty rows under the last text.
    QStringList Transcript() const {
        QStringList all = FHistory;
        for (const auto& row : FScreen)
            all.append(RowText(row));
        while (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }

    QStringList Problems;
    int Erases = 0; // ESC[J
    int HighestUp = 0;
    int Wraps = 0;

private:
    static int Width(char32_t AChar) {
        return (AChar >= 0x1100 && AChar <= 0x115F) || (AChar >= 0x2E80 && AChar <= 0xA4CF) ||
                       (AChar >= 0xAC00 && AChar <= 0xD7A3) || (AChar >= 0xF900 && AChar <= 0xFAFF) ||
                       (AChar >= 0xFE30 && AChar <= 0xFE4F) || (AChar >= 0xFF00 && AChar <= 0xFF60) ||
                       (AChar >= 0xFFE0 && AChar <= 0xFFE6)
                   ? 2
                   : 1;
    }
    static QString RowText(const std::map<int, char32_t>& ARow) {
        QString text;
        int col = 0;
        for (const auto& [at, c] : ARow) {
            for (; col < at; ++col)
                text += QLatin1Char(' ');
            text += QString::fromUcs4(&c, 1);
            col = at + Width(c);
        }
        return text.trimmed().isEmpty() ? QString() : text.replace(QRegularExpression(QStringLiteral("\\s+$")), QString());
    }
    void Put(char32_t AChar) {
        const int w = Width(AChar);
        if (FCol + w > FColumns) {
            ++Wraps;
            FCol = 0;
            LineFeed();
        }
        auto& row = FScreen[size_t(FRow)];
        const auto before = row.find(FCol - 1);
        if (before != row.end() && Width(before->second) == 2)
            row.erase(before);
        row.erase(row.lower_bound(FCol), row.lower_bound(FCol + w));
        row[FCol] = AChar;
        FCol += w;
    }
    void LineFeed() {
        if (FRow + 1 < FRows) {
            ++FRow;
            return;
        }
        FHistory.append(RowText(FScreen.front()));
        FScreen.erase(FScreen.begin());
        FScreen.emplace_back();
    }
    void Escape(char32_t AFinal, int AN) {
        switch (AFinal) {
        case U'A':
            HighestUp = std::max(HighestUp, AN);
            if (FRow - AN < 0)
                Problems.append(QStringLiteral("the cursor went %1 rows up from row %2").arg(AN).arg(FRow));
            FRow = std::max(0, FRow - AN);
            break;
        case U'J':
            ++Erases;
            ClearLine();
            for (size_t r = size_t(FRow) + 1; r < FScreen.size(); ++r)
                FScreen[r].clear();
            break;
        case U'K':
            ClearLine();
            break;
        default:
            Problems.append(QStringLiteral("an unknown sequence ESC[%1").arg(QString::fromUcs4(&AFinal, 1)));
        }
    }
    void ClearLine() {
        auto& row = FScreen[size_t(FRow)];
        row.erase(row.lower_bound(FCol), row.end());
    }

    int FRows;
    int FColumns;
    std::vector<std::map<int, char32_t>> FScreen; // a row: the characters by their first column
    QStringList FHistory;
    int FRow = 0;
    int FCol = 0;
};

struct TPtyRun {
    int Code = -1;
    QString Output;
    qint64 Ms = 0;
};

// Runs the test copy of the program on a new pseudo-terminal of ARows x
// AColumns (its stdin, stdout and stderr), with AEnv as its whole
// environment. AOnOutput is called with all the output so far after each
// read. The program's arguments and environment are made before the fork:
// the child only execs.
TPtyRun RunOnPty(const QStringList& AArgs, const QProcessEnvironment& AEnv, const QString& ADir, int ARows,
                 int AColumns, const std::function<void(const QByteArray&)>& AOnOutput) {
    std::vector<std::string> args{TIVREL_TEST_FACE};
    for (const QString& arg : AArgs)
        args.push_back(arg.toStdString());
    std::vector<std::string> env;
    for (const QString& entry : AEnv.toStringList())
        env.push_back(entry.toStdString());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string dir = ADir.toStdString();

    TPtyRun run;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(ARows);
    size.ws_col = static_cast<unsigned short>(AColumns);
    int master = -1;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    QByteArray seen;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // EIO: the program and its terminal are gone
            seen.append(buffer, int(n));
            AOnOutput(seen);
        }
        if (clock.elapsed() > 120000) {
            ADD_FAILURE() << "the program did not end";
            ::kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.Ms = clock.elapsed();
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = QString::fromUtf8(seen);
    return run;
}

// Long names, so that the live area must cut them to the width.
std::vector<TFakeSong> LongSongs() {
    std::vector<TFakeSong> songs;
    for (int i = 0; i < 6; ++i)
        songs.push_back({"p" + std::to_string(i), "很长的歌名之" + std::to_string(i) + "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸", "甲", 60});
    return songs;
}

struct TPtyCase {
    const char* Name;
    const char* Term;
    std::vector<const char*> Args;
    bool Live;
};

void PrintTo(const TPtyCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class CliOnATerminal : public CliFixture, public ::testing::WithParamInterface<TPtyCase> {};

// Six rows, eighty columns, five songs at a time and a pause: the area holds
// at most five lines, cut to the width, redrawn in place (nothing of it stays
// in the history), while each song's line stays once above it. With
// TERM=dumb or --no-progress: the lines alone.
TEST_P(CliOnATerminal, TheLiveAreaRedrawsWithinTheTerminal) {
    const TPtyCase& c = GetParam();
    constexpr int rows = 6;
    constexpr int columns = 80;
    const std::vector<TFakeSong> songs = LongSongs();
    Songs.ServePage("/share/long", songs);
    if (c.Live) {
        // The first song's first answer pauses the run; every audio waits
        // until the area has shown the pause and more songs than it has rows for.
        Songs.SetData("p0", TFakeSongs::TData::Flood, 1);
        Songs.HoldAudio(true);
        ExtraEnv.insert(QStringLiteral("TIVREL_TEST_FLOOD_PAUSE_MS"), QStringLiteral("1500"));
    }
    ExtraEnv.insert(QStringLiteral("TERM"), QString::fromUtf8(c.Term));
    QStringList args{QStringLiteral("download"), Svc.Url(QStringLiteral("/share/long")), QStringLiteral("--output"),
                     QStringLiteral("out"),      QStringLiteral("--data-dir"),           Tmp.path()};
    for (const char* arg : c.Args)
        args.append(QString::fromUtf8(arg));
    bool sawPause = false;
    bool sawCut = false;
    QElapsedTimer sinceStart;
    sinceStart.start();
    const TPtyRun run = RunOnPty(args, Environment(), Tmp.path(), rows, columns, [&](const QByteArray& ASeen) {
        if (!c.Live || sawCut)
            return;
        sawPause = sawPause || ASeen.contains("下载暂停，");
        sawCut = sawPause && ASeen.contains("……另有 ");
        // Let go after a generous while anyway: the checks below tell what was missing.
        if (sawCut || sinceStart.elapsed() > 30000)
            Songs.HoldAudio(false);
    });
    Songs.HoldAudio(false);
    EXPECT_EQ(run.Code, 0) << run.Output.toStdString();

    TTerminal term(rows, columns);
    term.Feed(run.Output);
    const QStringList transcript = term.Transcript();
    const std::string shown = transcript.join('\n').toStdString();
    EXPECT_TRUE(term.Problems.isEmpty()) << term.Problems.join("; ").toStdString();
    EXPECT_EQ(term.Wraps, 0) << shown;
    for (const TFakeSong& song : songs)
        EXPECT_EQ(transcript.count(QStringLiteral("下载完成：") + Q(song.Name) + QStringLiteral(".mp3")), 1) << shown;
    EXPECT_EQ(transcript.value(transcript.size() - 1), QStringLiteral("全部下载完成")) << shown;
    // The area is gone from what stays on the screen and in its history.
    for (const QString& line : transcript) {
        EXPECT_FALSE(line.contains(QStringLiteral("已完成 "))) << shown;
        EXPECT_FALSE(line.contains(QStringLiteral(" 次"))) << shown;
        EXPECT_FALSE(line.contains(QStringLiteral("下载暂停，"))) << shown;
    }
    if (!c.Live) {
        EXPECT_FALSE(run.Output.contains(QLatin1Char('\x1b'))) << run.Output.toStdString();
        EXPECT_FALSE(run.Output.contains(QStringLiteral("已完成 "))) << run.Output.toStdString();
        return;
    }
    EXPECT_TRUE(sawPause && sawCut) << run.Output.toStdString();
    // The pause as the area shows it: its reason and the seconds left.
    EXPECT_TRUE(run.Output.contains(QRegularExpression(QStringLiteral(".+，下载暂停，[12] 秒后自动继续"))))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QRegularExpression(QStringLiteral("很长的歌名之\\d[^\\r\\n]*…  +(\\d+%|[\\d.]+ MB)  [\\d.]+ MB/s  第 \\d 次"))))
        << run.Output.toStdString();
    // Drawn again and again, never taller than the terminal leaves room for,
    // and at most five times a second (each line above takes the area away
    // once more).
    EXPECT_GE(term.Erases, 5);
    EXPECT_LE(term.HighestUp, rows - 2);
    EXPECT_LE(term.Erases, 5 * run.Ms / 1000 + 2 + transcript.size()) << run.Ms << " ms";
}

// The live area in English: the running songs with their tries, the pause
// with its seconds left and the total, nothing Chinese in any drawing.
TEST_F(CliFixture, OnATerminalTheLiveAreaSpeaksEnglish) {
    std::vector<TFakeSong> songs;
    for (int i = 0; i < 6; ++i)
        songs.push_back({"e" + std::to_string(i), "A long song name number " + std::to_string(i) + " to be cut", "x", 60});
    Songs.ServePage("/share/english", songs);
    Songs.SetData("e0", TFakeSongs::TData::Flood, 1);
    Songs.HoldAudio(true);
    ExtraEnv.insert(QStringLiteral("TIVREL_TEST_FLOOD_PAUSE_MS"), QStringLiteral("1500"));
    ExtraEnv.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    bool sawPause = false;
    bool sawCut = false;
    QElapsedTimer sinceStart;
    sinceStart.start();
    const TPtyRun run = RunOnPty({QStringLiteral("download"), Svc.Url(QStringLiteral("/share/english")),
                                  QStringLiteral("--output"), QStringLiteral("out"), QStringLiteral("--lang"),
                                  QStringLiteral("en"), QStringLiteral("--data-dir"), Tmp.path()},
                                 Environment(), Tmp.path(), 6, 80, [&](const QByteArray& ASeen) {
                                     sawPause = sawPause || ASeen.contains("downloads paused, continuing in ");
                                     sawCut = sawPause && ASeen.contains("more downloading");
                                     if (sawCut || sinceStart.elapsed() > 30000)
                                         Songs.HoldAudio(false);
                                 });
    Songs.HoldAudio(false);
    EXPECT_EQ(run.Code, 0) << run.Output.toStdString();
    EXPECT_TRUE(sawPause && sawCut) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QRegularExpression(
        QStringLiteral("A long song name number \\d[^\\r\\n]*  +(\\d+%|[\\d.]+ MB)  [\\d.]+ MB/s  try \\d"))))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QRegularExpression(QStringLiteral("Done \\d/6 · failed 0 · [\\d.]+ MB/s"))))
        << run.Output.toStdString();
    EXPECT_FALSE(HasHan(run.Output)) << run.Output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, CliOnATerminal,
                         ::testing::Values(TPtyCase{"Live", "xterm", {}, true}, TPtyCase{"Dumb", "dumb", {}, false},
                                           TPtyCase{"NoProgress", "xterm", {"--no-progress"}, false}),
                         [](const ::testing::TestParamInfo<TPtyCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
