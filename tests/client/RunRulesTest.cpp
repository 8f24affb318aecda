// The rules of a download run, on scripted song steps and a test clock: when
// a song is asked for again, when the run pauses and for how long, how every
// song ends and what the end says. The pauses are the program's own (10, 30,
// 90 s between tries, 5 s between song-data requests, 30 s doubling to 300 s
// for a flooded service); the clock is moved on by the test, so the table runs
// in milliseconds and checks every pause to the millisecond.
#include "client/DownloadRun.h"
#include "client/RunRules.h"
#include "platform/CancelToken.h"
#include "platform/NetHttpClient.h"
#include "platform/QWorker.h"
#include "tests/support/TestClock.h"
#include "tests/support/TimeScale.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QString Hash(int AIndex) {
    return QStringLiteral("h%1").arg(AIndex);
}

QString Name(int AIndex) {
    return QStringLiteral("歌%1").arg(AIndex);
}

// "12", "2.5": a moment of the test clock in seconds.
QString At(std::chrono::milliseconds AElapsed) {
    return QString::number(AElapsed.count() / 1000.0, 'g', 10);
}

// The songs' scripts, one token per request in the order the requests come
// (blanks are ignored):
//   song data:  U a play address, N none, E an empty one, P a preview clip,
//               F "asked too often" (errcode 1002 alone), V 20028 (verify),
//               R refused by a security check (30020), C by another one
//               (30022), D refused (20010),
//               $ a song to be paid for (privilege 10), X no answer at all,
//               Y its host cannot be reached (every other answer tells the
//               run that the host answered);
//   play info (the second source):
//               m an address, b an address and a backup one, q "需要付费"
//               (status 0), z none;
//   the audio:  s saved, n the transfer cut, 4 HTTP 404, 5 HTTP 503,
//               0 HTTP 500, 8 HTTP 408, 9 HTTP 429, w the file cannot be
//               written, d the disk is full (a 5 MiB song), H no end until
//               the song's stop token is cancelled (then cut); saved after a
//               transfer of L 2 s, T 100 s (length unknown), K 2 s of a
//               known length, half of it there after 0.45 s;
//   either:     W no answer until the run's stop token is cancelled.
// Every request is written down with the moment it came: a song data, i play
// info, f the audio of the play address, g of the backup address.
class TScriptedSongs {
public:
    explicit TScriptedSongs(std::shared_ptr<TTestClock> AClock) : FClock(std::move(AClock)) {}

    void Script(const QString& AHash, const QString& ATokens) {
        std::lock_guard<std::mutex> lock(FLock);
        FScripts[AHash] = QString(ATokens).remove(QLatin1Char(' '));
    }

    TSongInfo Ask(const QString& AHash, const std::shared_ptr<TCancelToken>& AStop) {
        const TInFlight inFlight(*this);
        const QChar token = Next(AHash, QStringLiteral("a"));
        const QString url = QStringLiteral("https://cdn.test/%1.mp3").arg(AHash);
        const auto answer = [](const QString& AText) { return ReadSongData(200, AText); };
        switch (token.unicode()) {
        case 'U':
            return answer(QStringLiteral(R"({"data":{"play_url":"%1"}})").arg(url));
        case 'N':
            return answer(QStringLiteral(R"({"status":0,"data":{}})"));
        case 'E':
            return answer(QStringLiteral(R"({"data":{"play_url":""}})"));
        case 'P':
            return answer(QStringLiteral(R"({"data":{"play_url":"%1","is_free_part":1}})").arg(url));
        case 'F':
            return answer(QStringLiteral(R"({"errcode":1002})"));
        case 'V':
            return answer(QStringLiteral(R"({"errcode":20028,"error":""})"));
        case 'R':
            return answer(QStringLiteral(R"({"status":0,"err_code":30020,"data":{"SSA-HMID":"x","privilege":0}})"));
        case 'C':
            return answer(QStringLiteral(R"({"status":0,"err_code":30022,"data":{"privilege":0}})"));
        case 'D':
            return answer(QStringLiteral(R"({"status":0,"err_code":20010,"data":[]})"));
        case '$':
            return answer(QStringLiteral(R"({"status":1,"data":{"privilege":10,"play_url":""}})"));
        case 'X':
            return NoAnswer(QStringLiteral("Connection refused"));
        case 'Y':
            return NoAnswer(QStringLiteral("Could not connect"));
        case 'W':
            return Unanswered(AStop);
        default:
            ADD_FAILURE() << "song " << AHash.toStdString() << ": no song-data answer scripted, got '"
                          << QString(token).toStdString() << "'";
            return NoAnswer(QStringLiteral("unscripted"));
        }
    }

    TSongInfo AskInfo(const QString& AHash, const std::shared_ptr<TCancelToken>& AStop) {
        const TInFlight inFlight(*this);
        const QChar token = Next(AHash, QStringLiteral("i"));
        const QString url = QStringLiteral("https://cdn.test/%1.mp3").arg(AHash);
        const auto answer = [](const QString& AText) { return ReadSongInfoAnswer(200, AText); };
        switch (token.unicode()) {
        case 'm':
            return answer(QStringLiteral(R"({"status":1,"url":"%1","backup_url":[],"timeLength":200})").arg(url));
        case 'b':
            return answer(QStringLiteral(R"({"status":1,"url":"%1","backup_url":["%2"]})")
                              .arg(url, QStringLiteral("https://cdn.test/%1-b.mp3").arg(AHash)));
        case 'q':
            return answer(QStringLiteral(R"({"status":0,"error":"需要付费"})"));
        case 'z':
            return answer(QStringLiteral(R"({"status":1,"url":""})"));
        case 'W':
            return Unanswered(AStop);
        default:
            ADD_FAILURE() << "song " << AHash.toStdString() << ": no play-info answer scripted, got '"
                          << QString(token).toStdString() << "'";
            return NoAnswer(QStringLiteral("unscripted"));
        }
    }

    TSongOutcome Fetch(const TSongTask& ATask, const QString& AUrl, const std::shared_ptr<TCancelToken>& AStop) {
        const TInFlight inFlight(*this);
        const QString& hash = ATask.Hash;
        const QChar token = Next(hash, AUrl.endsWith(QLatin1String("-b.mp3")) ? QStringLiteral("g") : QStringLiteral("f"));
        // A transfer that takes its time on the test clock, as far as it has
        // come in the song's progress.
        const auto transfer = [&](std::chrono::milliseconds AFor, qint64 ATotal = -1,
                                  std::chrono::milliseconds AHalfAfter = {}) {
            if (ATask.Progress)
                ATask.Progress->Total = ATotal;
            if (ATotal > 0) {
                if (!FClock->Sleep(AHalfAfter, ATask.Cancel))
                    return SongOutcome(TSongEnd::Stopped, QStringLiteral("已停止"));
                if (ATask.Progress)
                    ATask.Progress->Received = ATotal * 6 / 10;
                AFor -= AHalfAfter;
            }
            if (!FClock->Sleep(AFor, ATask.Cancel))
                return SongOutcome(TSongEnd::Stopped, QStringLiteral("已停止"));
            return SongOutcome(TSongEnd::Saved, QStringLiteral("下载完成"));
        };
        switch (token.unicode()) {
        case 's':
            return SongOutcome(TSongEnd::Saved, QStringLiteral("下载完成"));
        case 'L':
            return transfer(2s);
        case 'T':
            return transfer(100s);
        case 'K':
            return transfer(2s, 100, 450ms);
        case 'n':
            return SongOutcome(TSongEnd::Network, QStringLiteral("网络错误（cut）"));
        case '4':
            return SongOutcome(TSongEnd::AudioStatus, QStringLiteral("音频请求失败：HTTP 404"), 404);
        case '5':
            return SongOutcome(TSongEnd::AudioStatus, QStringLiteral("音频请求失败：HTTP 503"), 503);
        case '0':
            return SongOutcome(TSongEnd::AudioStatus, QStringLiteral("音频请求失败：HTTP 500"), 500);
        case '8':
            return SongOutcome(TSongEnd::AudioStatus, QStringLiteral("音频请求失败：HTTP 408"), 408);
        case '9':
            return SongOutcome(TSongEnd::Flooded, QStringLiteral("服务提示请求过于频繁（HTTP 429）"), 429);
        case 'w':
            return SongOutcome(TSongEnd::WriteError, QStringLiteral("无法写入文件（disk full）"));
        case 'd': {
            TSongOutcome full = SongOutcome(TSongEnd::NoSpace, QStringLiteral("保存目录所在磁盘空间不足（No space left on device）"));
            full.Size = 5 * 1024 * 1024;
            return full;
        }
        case 'H':
            FClock->Sleep(std::chrono::hours(24), AStop);
            return SongOutcome(TSongEnd::Network, QStringLiteral("网络错误（aborted）"));
        default:
            ADD_FAILURE() << "song " << hash.toStdString() << ": no audio answer scripted, got '"
                          << QString(token).toStdString() << "'";
            return SongOutcome(TSongEnd::Network, QStringLiteral("unscripted"));
        }
    }

    // The run's looks while it waits for the disk or the network, each
    // answered by the next of these scripts' tokens ('+' yes, '-' no) and
    // written down: "p5" a probe, "d5" a look at the free space.
    void ScriptLooks(const QString& AProbes, const QString& AFree) {
        std::lock_guard<std::mutex> lock(FLock);
        FProbes = QString(AProbes).remove(QLatin1Char(' '));
        FFree = QString(AFree).remove(QLatin1Char(' '));
    }
    bool Probe(const QString& AUrl) {
        EXPECT_TRUE(AUrl.startsWith(QLatin1String("https://api.test/"))) << AUrl.toStdString();
        return NextLook(FProbes, QStringLiteral("p"));
    }
    qint64 FreeSpace() { return NextLook(FFree, QStringLiteral("d")) ? 6 * 1024 * 1024 + 1 : 6 * 1024 * 1024 - 1; }
    QString Looks() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FLooks.join(QLatin1Char(' '));
    }
    QString UnusedLooks() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FProbes + FFree;
    }

    // "a0 a5 f5": the song's requests (a song data, f audio) and when.
    QString Requests(const QString& AHash) const {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests.count(AHash) ? FRequests.at(AHash).join(QLatin1Char(' ')) : QString();
    }
    QString Unused(const QString& AHash) const {
        std::lock_guard<std::mutex> lock(FLock);
        return FScripts.count(AHash) ? FScripts.at(AHash) : QString();
    }
    // Requests that have begun and not yet returned.
    int InFlight() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FInFlight;
    }

private:
    struct TInFlight {
        explicit TInFlight(TScriptedSongs& ASongs) : Songs(ASongs) {
            std::lock_guard<std::mutex> lock(Songs.FLock);
            ++Songs.FInFlight;
        }
        ~TInFlight() {
            std::lock_guard<std::mutex> lock(Songs.FLock);
            --Songs.FInFlight;
        }
        TScriptedSongs& Songs;
    };

    // No answer before the token is cancelled.
    TSongInfo Unanswered(const std::shared_ptr<TCancelToken>& AStop) {
        if (!AStop) {
            ADD_FAILURE() << "a request that waits for a stop, without a stop token";
            return NoAnswer(QStringLiteral("no stop token"));
        }
        FClock->Sleep(std::chrono::hours(24), AStop);
        return NoAnswer(QStringLiteral("Operation was aborted"));
    }

    bool NextLook(QString& AScript, const QString& AKind) {
        std::lock_guard<std::mutex> lock(FLock);
        FLooks.append(AKind + At(FClock->Elapsed()));
        if (AScript.isEmpty()) {
            ADD_FAILURE() << "a look (" << AKind.toStdString() << ") that was not scripted";
            return true;
        }
        const bool yes = AScript.front() == QLatin1Char('+');
        AScript.remove(0, 1);
        return yes;
    }

    QChar Next(const QString& AHash, const QString& AKind) {
        std::lock_guard<std::mutex> lock(FLock);
        FRequests[AHash].append(AKind + At(FClock->Elapsed()));
        QString& script = FScripts[AHash];
        if (script.isEmpty())
            return QLatin1Char('?');
        const QChar token = script.front();
        script.remove(0, 1);
        return token;
    }

    const std::shared_ptr<TTestClock> FClock;
    mutable std::mutex FLock;
    std::map<QString, QString> FScripts;
    std::map<QString, QStringList> FRequests;
    int FInFlight = 0;
    QString FProbes;
    QString FFree;
    QStringList FLooks;
};

class TScriptedSteps : public TSongSteps {
public:
    TScriptedSteps(std::shared_ptr<TScriptedSongs> ASongs, std::shared_ptr<TCancelToken> AStop)
        : FSongs(std::move(ASongs)), FStop(std::move(AStop)) {}
    TSongInfo Ask(const TPlaySource& ASource, const TSongTask& ATask) override {
        if (ASource.Id == QLatin1String("play-info"))
            return FSongs->AskInfo(ATask.Hash, FStop);
        EXPECT_EQ(ASource.Id.toStdString(), "song-data");
        const TSongInfo info = FSongs->Ask(ATask.Hash, FStop);
        const QString api = QStringLiteral("https://api.test/yy/index.php");
        if (ATask.OnReach && info.Answered)
            ATask.OnReach(api, true);
        else if (ATask.OnReach && info.Brief.contains(QLatin1String("Could not connect")))
            ATask.OnReach(api, false);
        return info;
    }
    bool Answers(const QString& AUrl) override { return FSongs->Probe(AUrl); }
    TSongOutcome FetchAudio(const TSongTask& ATask, const TSongInfo& AInfo) override {
        EXPECT_EQ(AInfo.PlayUrls.size(), 1);
        EXPECT_TRUE(AInfo.PlayUrl().startsWith(QStringLiteral("https://cdn.test/%1").arg(ATask.Hash)));
        return FSongs->Fetch(ATask, AInfo.PlayUrl(), FStop);
    }

private:
    const std::shared_ptr<TScriptedSongs> FSongs;
    // What the run binds the steps' requests to.
    const std::shared_ptr<TCancelToken> FStop;
};

// Something the run's owner does at a moment of the run: a row joins the
// list, queued ("开始下载" on a list still filling) or not (listed only); rows
// are queued ("下载"); the list has all its rows.
struct TLater {
    enum TWhat { AppendQueued, AppendListed, Add, ListEnds };
    int AtSeconds;
    TWhat What;
    int Song = 0;         // the song of a new row, the row queued by Add
    bool Accepted = true; // what Append or Add answers
};

struct TRunCase {
    const char* Name;
    int MaxJobs;
    std::vector<const char*> Scripts; // song i has the hash "h<i>" and the name "歌<i>"
    // What happened, per song: its requests, its end state, the reason.
    std::vector<const char*> Requests;
    std::vector<TSongState> States;
    std::vector<const char*> Reasons;
    // Every line the run showed, "<seconds>: <text>".
    std::vector<const char*> Messages;
    const char* EndText;
    int StopAtSeconds = -1; // Stop is pressed then (-1: never)
    // The rows of the list at the start (-1: one per song), each queued then;
    // the run kept open for more rows (until a ListEnds).
    int Listed = -1;
    bool KeepOpen = false;
    std::vector<TLater> Later = {};
    // When the end came, "<seconds>" (nullptr: not checked).
    const char* EndAt = nullptr;
    // Songs whose file is in the save folder at the start (a file without a
    // tag: theirs); the run skips existing files.
    std::vector<int> Existing = {};
    // The answers to the run's looks while it waits for the network (probes)
    // or the disk (free space), and the looks expected (see ScriptLooks).
    const char* Probes = "";
    const char* Free = "";
    const char* Looks = "";
};

std::string StateName(TSongState AState) {
    switch (AState) {
    case TSongState::Waiting:
        return "Waiting";
    case TSongState::Running:
        return "Running";
    case TSongState::RetryWaiting:
        return "RetryWaiting";
    case TSongState::Saved:
        return "Saved";
    case TSongState::Failed:
        return "Failed";
    }
    return "?";
}

// Runs a case: every song queued at 0 s, the clock moved on to the next moment
// the run waits for whenever all its threads rest, until the run ends.
void RunCase(const TRunCase& ACase) {
    SCOPED_TRACE(ACase.Name);
    const auto clock = std::make_shared<TTestClock>();
    const auto songs = std::make_shared<TScriptedSongs>(clock);
    QList<TRunSong> list;
    QList<int> positions;
    const auto song = [](int AIndex) { return TRunSong{Name(AIndex), QStringLiteral("歌手"), Hash(AIndex), 200000}; };
    for (int i = 0; i < int(ACase.Scripts.size()); ++i) {
        if (ACase.Listed < 0 || i < ACase.Listed) {
            list.append(song(i));
            positions.append(i);
        }
        songs->Script(Hash(i), QString::fromUtf8(ACase.Scripts[size_t(i)]));
    }
    songs->ScriptLooks(QString::fromUtf8(ACase.Probes), QString::fromUtf8(ACase.Free));
    TRunOptions options;
    options.SaveDir = QStringLiteral("/nonexistent/never-written");
    QTemporaryDir folder;
    if (!ACase.Existing.empty()) {
        ASSERT_TRUE(folder.isValid());
        options.SaveDir = folder.path();
        options.SkipExisting = true;
        for (int i : ACase.Existing) {
            QFile file(folder.filePath(Name(i) + QStringLiteral(".mp3")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("saved before");
        }
    }
    options.MaxJobs = ACase.MaxJobs;
    TRunSeams seams;
    seams.Clock = clock;
    seams.Steps = [songs](const TRunOptions&, const std::shared_ptr<TCancelToken>& AStop) {
        return std::make_unique<TScriptedSteps>(songs, AStop);
    };
    seams.FreeSpace = [songs](const QString&) { return songs->FreeSpace(); };

    std::mutex lock;
    std::map<QString, TSongStatus> last;
    QStringList messages;
    QString endText;
    QString endAt;
    int inFlightAtEnd = -1;
    bool finished = false;
    TRunEvents events;
    events.SongChanged = [&](const TSongStatus& AStatus) {
        std::lock_guard<std::mutex> guard(lock);
        last[AStatus.Hash] = AStatus;
    };
    events.Message = [&](const QString& AText) {
        std::lock_guard<std::mutex> guard(lock);
        messages << At(clock->Elapsed()) + QStringLiteral(": ") + AText;
    };
    events.PauseChanged = [&](const TRunPause& APause) {
        std::lock_guard<std::mutex> guard(lock);
        messages << At(clock->Elapsed()) + QStringLiteral(": ") + APause.Text();
    };
    events.Finished = [&](const TRunSummary& ASummary) {
        std::lock_guard<std::mutex> guard(lock);
        endText = ASummary.Text();
        endAt = At(clock->Elapsed());
        inFlightAtEnd = songs->InFlight();
        finished = true;
    };
    const auto isFinished = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return finished;
    };

    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, events, seams);
        if (ACase.KeepOpen)
            run.KeepOpen(true);
        ASSERT_TRUE(run.Add(positions));
        bool stopped = false;
        size_t later = 0;
        for (int step = 0; step < 1000 && (!isFinished() || later < ACase.Later.size()); ++step) {
            ASSERT_TRUE(clock->WaitParked()) << "the run's threads never came to rest at " << clock->Elapsed().count()
                                             << " ms";
            // An ended run waits for nothing.
            const bool ended = isFinished();
            const std::optional<std::chrono::milliseconds> next = clock->NextDeadline();
            // What the owner does comes before what the run waits for at the
            // same moment.
            if (later < ACase.Later.size() &&
                (ended || !next || std::chrono::seconds(ACase.Later[later].AtSeconds) <= *next)) {
                const TLater& l = ACase.Later[later++];
                SCOPED_TRACE(l.AtSeconds);
                clock->Advance(std::chrono::seconds(l.AtSeconds) - clock->Elapsed());
                switch (l.What) {
                case TLater::AppendQueued:
                case TLater::AppendListed:
                    EXPECT_EQ(run.Append({song(l.Song)}, l.What == TLater::AppendQueued), l.Accepted);
                    break;
                case TLater::Add:
                    EXPECT_EQ(run.Add({l.Song}), l.Accepted);
                    break;
                case TLater::ListEnds:
                    run.KeepOpen(false);
                    break;
                }
                continue;
            }
            if (ended)
                break;
            const std::chrono::milliseconds stopAt = std::chrono::seconds(ACase.StopAtSeconds);
            if (ACase.StopAtSeconds >= 0 && !stopped && (!next || *next >= stopAt)) {
                clock->Advance(stopAt - clock->Elapsed());
                run.Stop();
                stopped = true;
                // A song pausing between song-data requests sees the stop
                // within a few ms of real time.
                for (int i = 0; i < ScaledMs(5000) && !isFinished(); ++i)
                    std::this_thread::sleep_for(1ms);
                continue;
            }
            ASSERT_TRUE(next.has_value()) << "the run waits for nothing at " << clock->Elapsed().count() << " ms";
            clock->Advance(*next - clock->Elapsed());
        }
        ASSERT_TRUE(isFinished());
    }
    group.Cancel(true);

    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < int(ACase.Scripts.size()); ++i) {
        SCOPED_TRACE(Name(i).toStdString());
        EXPECT_EQ(songs->Requests(Hash(i)).toStdString(), std::string(ACase.Requests[size_t(i)]));
        EXPECT_EQ(songs->Unused(Hash(i)).toStdString(), "") << "requests scripted but never sent";
        EXPECT_EQ(StateName(last[Hash(i)].State), StateName(ACase.States[size_t(i)]));
        EXPECT_EQ(last[Hash(i)].Reason.toStdString(), std::string(ACase.Reasons[size_t(i)]));
    }
    QStringList expected;
    for (const char* m : ACase.Messages)
        expected << QString::fromUtf8(m);
    EXPECT_EQ(messages.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(endText.toStdString(), std::string(ACase.EndText));
    EXPECT_EQ(songs->Looks().toStdString(), std::string(ACase.Looks));
    EXPECT_EQ(songs->UnusedLooks().toStdString(), "") << "looks scripted but never made";
    EXPECT_EQ(inFlightAtEnd, 0) << "a request still on its way when the run said it had finished";
    if (ACase.EndAt) {
        EXPECT_EQ(endAt.toStdString(), std::string(ACase.EndAt));
    }
}

const TSongState Saved = TSongState::Saved;
const TSongState Failed = TSongState::Failed;
const TSongState Waiting = TSongState::Waiting;

TEST(RunRulesTest, OutcomeSequencesGiveStatesPausesRequestsAndTheEnd) {
    const TRunCase cases[] = {
        {"saved at once", 5, {"U s"}, {"a0 f0"}, {Saved}, {""}, {}, "全部下载完成"},
        {"a play address on the third request, 5 s apart", 5, {"N N U s"}, {"a0 a5 a10 f10"}, {Saved}, {""}, {},
         "全部下载完成"},
        {"no play address in five requests nor from the second source: retried after 10, 30, 90 s, then failed",
         5,
         {"NNNNNz NNNNNz NNNNNz NNNNNz"},
         {"a0 a5 a10 a15 a20 i25 a35 a40 a45 a50 a55 i60 a90 a95 a100 a105 a110 i115 a205 a210 a215 a220 a225 i230"},
         {Failed},
         {"5 次都没有拿到播放地址（{\"status\":0,\"data\":{}}）"},
         {"230: 下载失败：歌0（5 次都没有拿到播放地址（{\"status\":0,\"data\":{}}））"},
         "下载结束：成功 0 首，失败 1 首"},
        // A host that does not answer is the network's failure: the try ends
        // at once, without the five requests of a silent service.
        {"no answer from the song-data host",
         5,
         {"X X X X"},
         {"a0 a10 a40 a130"},
         {Failed},
         {"无法连接服务器（Connection refused）"},
         {"130: 下载失败：歌0（无法连接服务器（Connection refused））"},
         "下载结束：成功 0 首，失败 1 首"},
        // Today's service: the first source refuses anonymous requests, the
        // second gives the address; after the first refusal the run's later
        // songs ask the second source at once.
        {"refused by a security check: the second source, then for every later song",
         1,
         {"R m s", "m s", "m s"},
         {"a0 i0 f0", "i0 f0", "i0 f0"},
         {Saved, Saved, Saved},
         {"", "", ""},
         {},
         "全部下载完成"},
        {"refused by a security check, 30022", 5, {"C m s"}, {"a0 i0 f0"}, {Saved}, {""}, {}, "全部下载完成"},
        {"refused, 20010", 5, {"D m s"}, {"a0 i0 f0"}, {Saved}, {""}, {}, "全部下载完成"},
        {"an empty play address: the second source at once", 5, {"E m s"}, {"a0 i0 f0"}, {Saved}, {""}, {},
         "全部下载完成"},
        {"five answers without an address, then the second source", 5, {"NNNNN m s"},
         {"a0 a5 a10 a15 a20 i25 f25"}, {Saved}, {""}, {}, "全部下载完成"},
        {"20028 pauses the run like any flood",
         5,
         {"V U s"},
         {"a0 a30 f30"},
         {Saved},
         {""},
         {"0: 服务提示请求过于频繁（错误码 20028），下载暂停 30 秒后自动继续", "30: 暂停结束，继续下载"},
         "全部下载完成"},
        {"the second source says the song must be paid for: its own words, final",
         5,
         {"R q"},
         {"a0 i0"},
         {Failed},
         {"需要付费"},
         {"0: 下载失败：歌0（需要付费）"},
         "下载结束：成功 0 首，失败 1 首"},
        {"a refused address, then the backup one", 5, {"R b 4s"}, {"a0 i0 f0 g0"}, {Saved}, {""}, {},
         "全部下载完成"},
        // One address cut, the other refused: passing as a whole, tried again.
        {"every address failing, one of them for a passing reason",
         5,
         {"R b n4 b s"},
         {"a0 i0 f0 g0 i10 f10"},
         {Saved},
         {""},
         {},
         "全部下载完成"},
        {"a cut transfer tried again after 10, 30 and 90 s", 5, {"Un Un U5 Us"}, {"a0 f0 a10 f10 a40 f40 a130 f130"},
         {Saved}, {""}, {}, "全部下载完成"},
        {"HTTP 500 on the audio tried again", 5, {"U0 Us"}, {"a0 f0 a10 f10"}, {Saved}, {""}, {}, "全部下载完成"},
        {"HTTP 408 on the audio tried again", 5, {"U8 Us"}, {"a0 f0 a10 f10"}, {Saved}, {""}, {}, "全部下载完成"},
        {"failed for good after three retries",
         5,
         {"Un Un Un Un"},
         {"a0 f0 a10 f10 a40 f40 a130 f130"},
         {Failed},
         {"网络错误（cut）"},
         {"130: 下载失败：歌0（网络错误（cut））"},
         "下载结束：成功 0 首，失败 1 首"},
        {"final failures end at once, the others go on",
         1,
         {"U4", "$", "P", "Uw", "Us"},
         {"a0 f0", "a0", "a0", "a0 f0", "a0 f0"},
         {Failed, Failed, Failed, Failed, Saved},
         {"音频请求失败：HTTP 404", "需要付费", "服务只给出试听片段，可能需要会员", "无法写入文件（disk full）", ""},
         {"0: 下载失败：歌0（音频请求失败：HTTP 404）", "0: 下载失败：歌1（需要付费）",
          "0: 下载失败：歌2（服务只给出试听片段，可能需要会员）", "0: 下载失败：歌3（无法写入文件（disk full））"},
         "下载结束：成功 1 首，失败 4 首"},
        // A flooded service pauses the run 30 s, then 60, 120: each flood also
        // uses one of the song's retries.
        {"a flood pause doubles while the service stays flooded",
         1,
         {"F F F Us"},
         {"a0 a30 a90 a210 f210"},
         {Saved},
         {""},
         {"0: 服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", "30: 暂停结束，继续下载",
          "30: 服务提示请求过于频繁（错误码 1002），下载暂停 60 秒后自动继续", "90: 暂停结束，继续下载",
          "90: 服务提示请求过于频繁（错误码 1002），下载暂停 120 秒后自动继续", "210: 暂停结束，继续下载"},
         "全部下载完成"},
        // ... and it stops doubling at 300 s.
        {"a flood pause stops growing at 300 s",
         1,
         {"FFFF", "FFFF"},
         {"a0 a90 a450 a1050", "a30 a210 a750 a1350"},
         {Failed, Failed},
         {"服务提示请求过于频繁（错误码 1002）", "服务提示请求过于频繁（错误码 1002）"},
         {"0: 服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", "30: 暂停结束，继续下载",
          "30: 服务提示请求过于频繁（错误码 1002），下载暂停 60 秒后自动继续", "90: 暂停结束，继续下载",
          "90: 服务提示请求过于频繁（错误码 1002），下载暂停 120 秒后自动继续", "210: 暂停结束，继续下载",
          "210: 服务提示请求过于频繁（错误码 1002），下载暂停 240 秒后自动继续", "450: 暂停结束，继续下载",
          "450: 服务提示请求过于频繁（错误码 1002），下载暂停 300 秒后自动继续", "750: 暂停结束，继续下载",
          "750: 服务提示请求过于频繁（错误码 1002），下载暂停 300 秒后自动继续", "1050: 暂停结束，继续下载",
          "1050: 服务提示请求过于频繁（错误码 1002），下载暂停 300 秒后自动继续",
          "1050: 下载失败：歌0（服务提示请求过于频繁（错误码 1002））", "1350: 暂停结束，继续下载",
          "1350: 服务提示请求过于频繁（错误码 1002），下载暂停 300 秒后自动继续",
          "1350: 下载失败：歌1（服务提示请求过于频繁（错误码 1002））"},
         "下载结束：成功 0 首，失败 2 首"},
        // A saved song brings the pause back to 30 s: without that, 歌2's
        // flood would pause the run 60 s and 歌0 would come at 90 s.
        {"a saved song resets the flood pause",
         1,
         {"F Us", "Us", "F Us"},
         {"a0 a60 f60", "a30 f30", "a30 a60 f60"},
         {Saved, Saved, Saved},
         {"", "", ""},
         {"0: 服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", "30: 暂停结束，继续下载",
          "30: 服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", "60: 暂停结束，继续下载"},
         "全部下载完成"},
        {"429 on the audio pauses the run like a flooded answer",
         5,
         {"U9 Us"},
         {"a0 f0 a30 f30"},
         {Saved},
         {""},
         {"0: 服务提示请求过于频繁（HTTP 429），下载暂停 30 秒后自动继续", "30: 暂停结束，继续下载"},
         "全部下载完成"},
        {"ten passing failures in a row pause the run",
         5,
         {"Un Us", "Un Us", "Un Us", "Un Us", "Un Us", "Un Us", "Un Us", "Un Us", "Un Us", "Un Us"},
         {"a0 f0 a30 f30", "a0 f0 a30 f30", "a0 f0 a30 f30", "a0 f0 a30 f30", "a0 f0 a30 f30", "a0 f0 a30 f30",
          "a0 f0 a30 f30", "a0 f0 a30 f30", "a0 f0 a30 f30", "a0 f0 a30 f30"},
         {Saved, Saved, Saved, Saved, Saved, Saved, Saved, Saved, Saved, Saved},
         {"", "", "", "", "", "", "", "", "", ""},
         {"0: 连续 10 次下载失败，下载暂停 30 秒后自动继续", "30: 暂停结束，继续下载"},
         "全部下载完成"},
        // Stopped while one song waits for its retry and one pauses between
        // song-data requests: neither asks again.
        {"stop ends every wait and counts what was not done",
         5,
         {"Un", "N", "Us"},
         {"a0 f0", "a0", "a0 f0"},
         {Waiting, Waiting, Saved},
         {"", "", ""},
         {},
         "已停止：成功 1 首，失败 0 首，未下载 2 首",
         3},
    };
    for (const TRunCase& c : cases)
        RunCase(c);
}

// A full disk and a network that went away pause the whole run until the
// disk has room (a look at the free space every 5 s, room for the song's
// 5 MiB and 1 MiB more) or the host answers again (a probe after 5 s, the
// pause doubling up to 60 s); the tries they cut cost the songs nothing, and
// every song is saved by itself once the pause ends. A host that never
// answered in the run is no outage.
TEST(RunRulesTest, AFullDiskOrALostNetworkPausesTheRunUntilItIsBack) {
    std::vector<TRunCase> cases = {
        {"a full disk: the running song is cut, both wait for room and are saved",
         2,
         {"N U d U s", "U H U s"},
         {"a0 a5 f5 a15 f15", "a0 f0 a15 f15"},
         {Saved, Saved},
         {"", ""},
         {"5: 磁盘空间不足，已暂停下载；腾出空间后自动继续", "15: 暂停结束，继续下载"},
         "全部下载完成"},
        {"a disk that stays full: stop ends the run while it waits",
         5,
         {"U d"},
         {"a0 f0"},
         {Waiting},
         {""},
         {"0: 磁盘空间不足，已暂停下载；腾出空间后自动继续"},
         "已停止：成功 0 首，失败 0 首，未下载 1 首",
         12},
        // Five songs cannot reach the host that answered the first: the run
        // waits, probing after 5, 10 and 20 s; their tries are given back,
        // so the one that fails once more after the pause waits 10 s, as
        // after a first failure.
        {"a lost network: five failures pause the run until the host answers",
         1,
         {"U s", "Y U n U s", "Y U s", "Y U s", "Y U s", "Y U s"},
         {"a0 f0", "a0 a35 f35 a45 f45", "a0 a35 f35", "a0 a35 f35", "a0 a35 f35", "a0 a35 f35"},
         {Saved, Saved, Saved, Saved, Saved, Saved},
         {"", "", "", "", "", ""},
         {"0: 网络已断开，恢复后自动继续", "35: 暂停结束，继续下载"},
         "全部下载完成"},
        {"a host that never answered is no outage: its song fails as before",
         1,
         {"Y Y Y Y"},
         {"a0 a10 a40 a130"},
         {Failed},
         {"无法连接服务器（Could not connect）"},
         {"130: 下载失败：歌0（无法连接服务器（Could not connect））"},
         "下载结束：成功 0 首，失败 1 首"},
    };
    cases[0].Free = "- +";
    cases[0].Looks = "d10 d15";
    cases[1].Free = "- -";
    cases[1].Looks = "d5 d10";
    cases[2].Probes = "- - +";
    cases[2].Looks = "p5 p15 p35";
    for (const TRunCase& c : cases)
        RunCase(c);
}

// Asking ahead: while a song's audio comes, the play address of the song
// that starts next is asked for, so that song starts its audio at once. The
// answer stands for that song's first request: in the good case a song still
// sends one song-data request, and every song ends as it would without.
TEST(RunRulesTest, TheNextSongsAddressIsAskedForWhileAudioComes) {
    const TRunCase cases[] = {
        // Its length unknown: after 1 s of the transfer.
        {"asked 1 s into a transfer of unknown length, used at the start", 1, {"U L", "U s"}, {"a0 f0", "a1 f2"},
         {Saved, Saved}, {"", ""}, {}, "全部下载完成"},
        // Half of its length there after 0.45 s, seen at the next look.
        {"asked once half the audio is there", 1, {"U K", "U s"}, {"a0 f0", "a0.5 f2"}, {Saved, Saved}, {"", ""}, {},
         "全部下载完成"},
        // The running songs' points passed in turn: each asks for one more
        // waiting song, in the order they start.
        {"each running song asks for one waiting song",
         2,
         {"U L", "U L", "U s", "U s", "U s"},
         {"a0 f0", "a0 f0", "a1 f2", "a1 f2", "a2 f2"},
         {Saved, Saved, Saved, Saved, Saved},
         {"", "", "", "", ""},
         {},
         "全部下载完成"},
        // An answer without an address is the song's first try: the second
        // comes 5 s after its start, as without asking ahead.
        {"an answer without an address counts as the song's first request", 1, {"U L", "N U s"},
         {"a0 f0", "a1 a7 f7"}, {Saved, Saved}, {"", ""}, {}, "全部下载完成"},
        {"an address asked for 60 s ago is asked for again", 1, {"U T", "U U s"}, {"a0 f0", "a1 a61 f100"},
         {Saved, Saved}, {"", ""}, {}, "全部下载完成"},
        // A flood pauses the run and uses none of the song's tries; the song
        // asks for itself once the pause is over.
        {"a flood answer asked ahead pauses the run",
         1,
         {"U L", "F U s"},
         {"a0 f0", "a1 a31 f31"},
         {Saved, Saved},
         {"", ""},
         {"1: 服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", "31: 暂停结束，继续下载"},
         "全部下载完成"},
        // While 歌0's audio goes on: the flood at 1 s pauses the run, 歌1 is
        // asked for again when the pause is over, and again when that answer
        // is 60 s old.
        {"nothing is asked ahead while the run is paused",
         1,
         {"U T", "F U U s"},
         {"a0 f0", "a1 a31 a91 f100"},
         {Saved, Saved},
         {"", ""},
         {"1: 服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", "31: 暂停结束，继续下载"},
         "全部下载完成"},
        {"the first source refuses an ask ahead: the second source is asked ahead instead", 1, {"U L", "R m s"},
         {"a0 f0", "a1 i1 f2"}, {Saved, Saved}, {"", ""}, {}, "全部下载完成"},
        {"once the first source refuses, play info is asked ahead", 1, {"R m L", "m s"}, {"a0 i0 f0", "i1 f2"},
         {Saved, Saved}, {"", ""}, {}, "全部下载完成"},
        // Stopped while the request asked ahead waits for its answer: it is
        // aborted, and the run ends once it has come back.
        {"a stop aborts the request asked ahead",
         1,
         {"U T", "W"},
         {"a0 f0", "a1"},
         {Waiting, Waiting},
         {"", ""},
         {},
         "已停止：成功 0 首，失败 0 首，未下载 2 首",
         5},
    };
    for (const TRunCase& c : cases)
        RunCase(c);
    // A song whose file is there is skipped without a request: the song
    // after it is asked for instead.
    TRunCase skipped{"a song to be skipped is not asked for",
                     1,
                     {"U L", "", "U s"},
                     {"a0 f0", "", "a1 f2"},
                     {Saved, Saved, Saved},
                     {"", "", ""},
                     {},
                     "全部下载完成"};
    skipped.Existing = {1};
    RunCase(skipped);
}

// Rows that come while the run goes: a list still being fetched when
// "开始下载" was pressed (the run kept open until the list ends), rows listed
// after the start and queued by "下载". The songs they bring run like the
// others, and the end counts them.
TEST(RunRulesTest, RowsThatComeWhileTheRunGoesJoinIt) {
    using L = TLater;
    const TRunCase cases[] = {
        {"a row of a list still filling joins, and the run ends with the list",
         5,
         {"N U s", "U s"},
         {"a0 a5 f5", "a2 f2"},
         {Saved, Saved},
         {"", ""},
         {},
         "全部下载完成",
         -1,
         1,
         true,
         {{2, L::AppendQueued, 1}, {8, L::ListEnds}},
         "8"},
        // Its song fails for good after its retries: counted as the others.
        {"a song that joins and fails is counted",
         5,
         {"U s", "U 4"},
         {"a0 f0", "a3 f3"},
         {Saved, Failed},
         {"", "音频请求失败：HTTP 404"},
         {"3: 下载失败：歌1（音频请求失败：HTTP 404）"},
         "下载结束：成功 1 首，失败 1 首",
         -1,
         1,
         true,
         {{3, L::AppendQueued, 1}, {4, L::ListEnds}},
         "4"},
        // A row of a song the run already has brings no second download.
        {"a later row of a song already saved",
         5,
         {"U s"},
         {"a0 f0"},
         {Saved},
         {""},
         {},
         "全部下载完成",
         -1,
         1,
         true,
         {{1, L::AppendQueued, 0}, {2, L::ListEnds}},
         "2"},
        // Listed after the start, then "下载" on it while the run goes.
        {"a row listed after the start, then queued",
         5,
         {"N N U s", "U s"},
         {"a0 a5 a10 f10", "a7 f7"},
         {Saved, Saved},
         {"", ""},
         {},
         "全部下载完成",
         -1,
         1,
         false,
         {{3, L::AppendListed, 1}, {7, L::Add, 1}},
         "10"},
        // Once a run has ended it takes nothing: the owner makes a new one.
        {"a run that has ended takes no rows",
         5,
         {"U s", ""},
         {"a0 f0", ""},
         {Saved, Waiting},
         {"", ""},
         {},
         "全部下载完成",
         -1,
         1,
         false,
         {{5, L::AppendQueued, 1, false}},
         "0"},
        // Stop ends a run kept open for more rows.
        {"stop ends a run kept open",
         5,
         {"U s"},
         {"a0 f0"},
         {Saved},
         {""},
         {},
         "已停止：成功 1 首，失败 0 首，未下载 0 首",
         6,
         1,
         true,
         {},
         "6"},
    };
    for (const TRunCase& c : cases)
        RunCase(c);
}

// The run's pause as its owner reads it: the snapshot gives its kind, its
// reason and the time it has left while it lasts, and nothing once it is over;
// the event tells it began and ended, each once.
TEST(RunRulesTest, ThePauseIsOneStateTheOwnerReads) {
    const auto clock = std::make_shared<TTestClock>();
    const auto songs = std::make_shared<TScriptedSongs>(clock);
    songs->Script(Hash(0), QStringLiteral("F Us"));
    TRunOptions options;
    options.SaveDir = QStringLiteral("/nonexistent/never-written");
    options.MaxJobs = 1;
    TRunSeams seams;
    seams.Clock = clock;
    seams.Steps = [songs](const TRunOptions&, const std::shared_ptr<TCancelToken>& AStop) {
        return std::make_unique<TScriptedSteps>(songs, AStop);
    };
    std::mutex lock;
    std::vector<TRunPause> told;
    bool finished = false;
    TRunEvents events;
    events.PauseChanged = [&](const TRunPause& APause) {
        std::lock_guard<std::mutex> guard(lock);
        told.push_back(APause);
    };
    events.Finished = [&](const TRunSummary&) {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    };
    TQJobGroup group;
    {
        TDownloadRun run({TRunSong{Name(0), QStringLiteral("歌手"), Hash(0), 0}}, options, group, events, seams);
        EXPECT_FALSE(run.Progress().Pause.Paused());
        ASSERT_TRUE(run.Add({0}));
        ASSERT_TRUE(clock->WaitParked());
        TRunProgress progress = run.Progress();
        EXPECT_EQ(progress.Pause.Kind, TPauseKind::Flood);
        EXPECT_EQ(progress.Pause.Reason.toStdString(), "服务提示请求过于频繁（错误码 1002）");
        EXPECT_EQ(progress.PauseLeft, std::optional<std::chrono::milliseconds>(30s));
        clock->Advance(12s);
        ASSERT_TRUE(clock->WaitParked());
        progress = run.Progress();
        EXPECT_TRUE(progress.Pause.Paused());
        EXPECT_EQ(progress.PauseLeft, std::optional<std::chrono::milliseconds>(18s));
        for (int step = 0; step < 100; ++step) {
            ASSERT_TRUE(clock->WaitParked());
            {
                std::lock_guard<std::mutex> guard(lock);
                if (finished)
                    break;
            }
            const std::optional<std::chrono::milliseconds> next = clock->NextDeadline();
            ASSERT_TRUE(next.has_value());
            clock->Advance(*next - clock->Elapsed());
        }
        progress = run.Progress();
        EXPECT_FALSE(progress.Pause.Paused());
        EXPECT_FALSE(progress.PauseLeft.has_value());
    }
    group.Cancel(true);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_TRUE(finished);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].Text().toStdString(), "服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续");
    EXPECT_EQ(told[1].Kind, TPauseKind::None);
    EXPECT_EQ(told[1].Text().toStdString(), "暂停结束，继续下载");
}

// The lines a pause is told by, whatever its kind: with an end, without one
// (it waits for something else than the time), over.
TEST(RunRulesTest, APauseIsToldByItsReasonAndItsLength) {
    const TRunClock::TTime now{};
    TRunPause untimed;
    untimed.Kind = TPauseKind::Flood;
    untimed.Reason = QStringLiteral("等待中");
    const struct {
        TRunPause Pause;
        const char* Text;
        std::optional<std::chrono::milliseconds> LeftAfter2s;
    } cases[] = {
        {TimedPause(TPauseKind::Flood, QStringLiteral("连续 10 次下载失败"), now, 30s),
         "连续 10 次下载失败，下载暂停 30 秒后自动继续", 28s},
        {TimedPause(TPauseKind::Flood, QStringLiteral("甲"), now, 2500ms), "甲，下载暂停 2.5 秒后自动继续", 500ms},
        {TimedPause(TPauseKind::Flood, QStringLiteral("乙"), now, 1s), "乙，下载暂停 1 秒后自动继续", 0ms},
        {untimed, "等待中", std::nullopt},
        {TRunPause{}, "暂停结束，继续下载", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(c.Pause.Text().toStdString(), c.Text);
        EXPECT_EQ(c.Pause.LeftAt(now + 2s), c.LeftAfter2s);
    }
    EXPECT_TRUE(cases[0].Pause.Holds(now + 29s));
    EXPECT_FALSE(cases[0].Pause.Holds(now + 30s));
    EXPECT_TRUE(untimed.Holds(now + std::chrono::hours(100)));
    EXPECT_FALSE(TRunPause{}.Holds(now));
}

// The rules alone, as a table of what the user sees after one song's
// download: the song's remark (its next state), how many tries it has left,
// and whether the whole run pauses and for how long. The run's timings are
// the program's own: retries after 10, 30, 90 s; a pause of 30 s doubling
// to 300 s; ten passing failures in a row pause the run too.
TEST(RunRulesTest, AnOutcomeTheTriesAndThePauseGiveTheNextState) {
    const TRunTimings timings;
    const TRunClock::TTime now{};
    const TSongOutcome saved = SongOutcome(TSongEnd::Saved, QStringLiteral("下载完成"));
    const TSongOutcome cut = SongOutcome(TSongEnd::Network, QStringLiteral("网络错误（cut）"));
    const TSongOutcome flood = SongOutcome(TSongEnd::Flooded, QStringLiteral("服务提示请求过于频繁（错误码 1002）"));
    const TSongOutcome missing = SongOutcome(TSongEnd::AudioStatus, QStringLiteral("音频请求失败：HTTP 404"), 404);
    const TSongOutcome busy = SongOutcome(TSongEnd::AudioStatus, QStringLiteral("音频请求失败：HTTP 503"), 503);
    const TSongOutcome stopped = SongOutcome(TSongEnd::Stopped, QStringLiteral("已停止"));
    using N = TSongNext;
    const struct {
        const char* Name;
        TSongOutcome Outcome;
        int RetriesUsed;
        bool Closing;
        std::chrono::milliseconds PausedFor; // a pause that holds (0: none)
        std::chrono::milliseconds NextPause;
        int Streak;
        // What follows.
        N::TWhat What;
        int RetriesAfter;
        std::chrono::milliseconds RetryIn;
        const char* PauseLine; // told as the pause begins (nullptr: none begins)
        std::chrono::milliseconds NextPauseAfter;
        int StreakAfter;
    } cases[] = {
        {"saved: the pause to come is 30 s again, the streak ends", saved, 2, false, 0ms, 120s, 4, N::Saved, 2, 0ms,
         nullptr, 30s, 0},
        {"a cut transfer: tried again in 10 s", cut, 0, false, 0ms, 30s, 0, N::Retrying, 1, 10s, nullptr, 30s, 1},
        {"a cut transfer after two retries: the last one, in 90 s", cut, 2, false, 0ms, 30s, 0, N::Retrying, 3, 90s,
         nullptr, 30s, 1},
        {"a cut transfer after three retries: failed for good", cut, 3, false, 0ms, 30s, 0, N::Failed, 3, 0ms, nullptr,
         30s, 1},
        {"a 503: tried again like a cut", busy, 1, false, 0ms, 30s, 0, N::Retrying, 2, 30s, nullptr, 30s, 1},
        {"a 404: failed for good at once, the streak ends", missing, 0, false, 0ms, 30s, 7, N::Failed, 0, 0ms, nullptr,
         30s, 0},
        {"a flood: run paused 30 s, the song tried again", flood, 0, false, 0ms, 30s, 3, N::Retrying, 1, 10s,
         "服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", 60s, 3},
        {"a second flood: run paused 60 s", flood, 1, false, 0ms, 60s, 0, N::Retrying, 2, 30s,
         "服务提示请求过于频繁（错误码 1002），下载暂停 60 秒后自动继续", 120s, 0},
        {"a flood at the longest pause: 300 s, and no longer", flood, 1, false, 0ms, 300s, 0, N::Retrying, 2, 30s,
         "服务提示请求过于频繁（错误码 1002），下载暂停 300 秒后自动继续", 300s, 0},
        {"a flood while the run is paused: no second pause, the song's try still counts", flood, 0, false, 20s, 60s, 0,
         N::Retrying, 1, 10s, nullptr, 60s, 0},
        {"a flood after three retries: run paused, the song failed for good", flood, 3, false, 0ms, 30s, 0, N::Failed,
         3, 0ms, "服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续", 60s, 0},
        {"the tenth passing failure in a row: run paused 30 s", cut, 0, false, 0ms, 30s, 9, N::Retrying, 1, 10s,
         "连续 10 次下载失败，下载暂停 30 秒后自动继续", 60s, 0},
        {"the tenth passing failure while paused: the streak starts again, no second pause", cut, 0, false, 5s, 60s, 9,
         N::Retrying, 1, 10s, nullptr, 60s, 0},
        {"stopped: back to waiting, tries unchanged", stopped, 1, true, 0ms, 30s, 2, N::Waiting, 1, 0ms, nullptr, 30s,
         2},
        {"a cut transfer while closing: back to waiting, no try used", cut, 1, true, 0ms, 30s, 2, N::Waiting, 1, 0ms,
         nullptr, 30s, 2},
        {"a 404 while closing: still failed for good", missing, 0, true, 0ms, 30s, 0, N::Failed, 0, 0ms, nullptr, 30s,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRulesState state = FirstRulesState(timings);
        state.NextPause = c.NextPause;
        state.FailStreak = c.Streak;
        if (c.PausedFor > 0ms)
            state.Pause = TimedPause(TPauseKind::Flood, QStringLiteral("早先的暂停"), now, c.PausedFor);
        const TRunPause before = state.Pause;
        const TSongNext next = AfterDownload(c.Outcome, c.RetriesUsed, c.Closing, state, timings, now);
        EXPECT_EQ(int(next.What), int(c.What));
        EXPECT_EQ(next.RetriesUsed, c.RetriesAfter);
        EXPECT_EQ(next.RetryIn, c.RetryIn);
        EXPECT_EQ(state.NextPause, c.NextPauseAfter);
        EXPECT_EQ(state.FailStreak, c.StreakAfter);
        if (c.PauseLine) {
            EXPECT_NE(next.PauseBegan, N::NoPause);
            EXPECT_EQ(state.Pause.Text().toStdString(), c.PauseLine);
        } else {
            EXPECT_EQ(next.PauseBegan, N::NoPause);
            EXPECT_EQ(state.Pause.Reason, before.Reason);
            EXPECT_EQ(state.Pause.Until, before.Until);
        }
    }
}

// A flood answer asked ahead (no try of a song) pauses the run; one pause at
// a time, ended when its time is up and not before; the next is twice as long.
TEST(RunRulesTest, APauseHoldsUntilItsTimeAndTheNextIsTwiceAsLong) {
    const TRunTimings timings;
    const TRunClock::TTime now{};
    TRulesState state = FirstRulesState(timings);
    ASSERT_TRUE(PauseRun(state, TPauseKind::Flood, FloodReason(QStringLiteral("错误码 1002")), timings, now));
    EXPECT_EQ(state.Pause.Text().toStdString(), "服务提示请求过于频繁（错误码 1002），下载暂停 30 秒后自动继续");
    EXPECT_FALSE(PauseRun(state, TPauseKind::Flood, QStringLiteral("又一次"), timings, now + 29s));
    EXPECT_FALSE(EndPauseIfOver(state, now + 29s));
    EXPECT_TRUE(state.Pause.Paused());
    EXPECT_TRUE(EndPauseIfOver(state, now + 30s));
    EXPECT_FALSE(state.Pause.Paused());
    EXPECT_EQ(state.Pause.Text().toStdString(), "暂停结束，继续下载");
    ASSERT_TRUE(PauseRun(state, TPauseKind::Flood, QStringLiteral("又一次"), timings, now + 31s));
    EXPECT_EQ(state.Pause.LeftAt(now + 31s), std::optional<std::chrono::milliseconds>(60s));
}

// The table's own clock: a sleep whose token is cancelled is work about to
// wake, never rest, and its deadline no moment to move the clock to; else, on
// a busy machine, a transfer the run cut would end a day later.
TEST(RunRulesTest, TheTestClockTakesACancelledSleepForWorkAboutToWake) {
    const auto clock = std::make_shared<TTestClock>();
    const auto cancel = std::make_shared<TCancelToken>();
    std::shared_ptr<void> busy = clock->Busy();
    bool slept = true;
    std::thread sleeper([&] {
        slept = clock->Sleep(std::chrono::hours(24), cancel);
        busy.reset();
    });
    ASSERT_TRUE(clock->WaitParked());
    EXPECT_EQ(clock->NextDeadline(), std::optional<std::chrono::milliseconds>(std::chrono::hours(24)));
    cancel->Cancel();
    // However late the sleeper looks at its token.
    EXPECT_EQ(clock->NextDeadline(), std::nullopt);
    EXPECT_TRUE(clock->WaitParked());
    sleeper.join();
    EXPECT_FALSE(slept);
}

} // namespace
