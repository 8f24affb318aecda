// Faults from outside during a run of the real window: the save folder turned
// into a file, the log folder turned into a file, and a service that closes
// its connections at random points of its answers. The window goes on, every
// song ends saved or failed with a reason on its row and in the pane, and no
// partial file is left anywhere.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeService.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/FakeSongs.h"

#include "client/uClient.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

std::string SongHash(int i) {
    return "HASH" + std::to_string(i);
}
QString SongName(int i) {
    return QStringLiteral("歌曲 %1").arg(i);
}
std::vector<TFakeSong> Songs(int ACount) {
    std::vector<TFakeSong> songs;
    for (int i = 0; i < ACount; ++i)
        songs.push_back({SongHash(i), SongName(i).toStdString()});
    return songs;
}
QByteArray Audio(int i) {
    return QByteArray::fromStdString(TFakeSongs::AudioBytes(SongHash(i)));
}

// One outcome of a song's download as the run logs it.
struct TLoggedOutcome {
    int Try = 0;
    QString Reason;
};

class FaultTest : public TAppTest {
protected:
    void TearDown() override {
        FSongs.HoldAudio(false);
        TAppTest::TearDown();
    }

    // Opens the window and lists ACount songs through "获取歌单".
    void ListSongs(int ACount) {
        FSongs.ServePage("/share", Songs(ACount));
        Open();
        FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return MemoHas(QStringLiteral("总计曲目：%1 首").arg(ACount)); }));
        ASSERT_EQ(FForm->RowCount(), ACount);
    }

    // The memo lines without their time.
    QStringList Pane() const {
        QStringList out;
        for (const QString& line : FForm->MemoLines())
            out << line.section(QStringLiteral("==>"), 1);
        return out;
    }
    bool MemoHas(const QString& AMsg) const { return Pane().contains(AMsg); }
    static bool IsRunEnd(const QString& AMsg) {
        return AMsg == QStringLiteral("全部下载完成") || AMsg.startsWith(QStringLiteral("下载结束："));
    }
    int RunEnds() const {
        const QStringList pane = Pane();
        return int(std::count_if(pane.begin(), pane.end(), IsRunEnd));
    }
    QString LastRunEnd() const {
        const QStringList pane = Pane();
        const auto it = std::find_if(pane.rbegin(), pane.rend(), IsRunEnd);
        return it == pane.rend() ? QString() : *it;
    }
    // The pane's lines of songs that failed for good.
    QStringList PaneFailures() const {
        QStringList out;
        for (const QString& msg : Pane())
            if (msg.startsWith(QStringLiteral("下载失败：")))
                out << msg;
        return out;
    }
    // Until one more run than AEndsBefore has shown its end and the download
    // group has run empty.
    bool WaitRunEnd(int AEndsBefore) {
        return WaitFor(
            [&] {
                TQJobGroup* group = FForm->DownloadGroup();
                return group->RunningCount() + group->WaitingCount() == 0 && RunEnds() > AEndsBefore;
            },
            180000);
    }

    QString Remark(int ARow) const { return FForm->RowTexts(ARow).value(5); }
    int RowsDone() const {
        int n = 0;
        for (int r = 0; r < FForm->RowCount(); ++r)
            n += Remark(r) == QStringLiteral("下载完成");
        return n;
    }
    // The reason of a row that failed for good ("下载失败：<reason>"), else empty.
    QString FailReason(int ARow) const {
        const QString remark = Remark(ARow);
        return remark.startsWith(QStringLiteral("下载失败：")) ? remark.mid(5) : QString();
    }

    // Every outcome the run logged, per song name, in order.
    std::map<QString, std::vector<TLoggedOutcome>> LoggedOutcomes() const {
        static const QRegularExpression form(QStringLiteral("\\[ERROR\\]:下载结果「(.+)」第 (\\d+) 次：(.*)$"));
        std::map<QString, std::vector<TLoggedOutcome>> out;
        for (const QString& line : LogLines()) {
            const QRegularExpressionMatch m = form.match(line);
            if (m.hasMatch())
                out[m.captured(1)].push_back({m.captured(2).toInt(), m.captured(3)});
        }
        return out;
    }

    // Names in the folder, sorted.
    static QStringList Entries(const QString& ADir) {
        return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name);
    }
    static QByteArray FileBytes(const QString& APath) {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QString FileName(int i) { return SongName(i) + QStringLiteral(".mp3"); }

    // What is wrong with ADir: it must hold exactly the whole files of the rows
    // that are 下载完成, and, with APlaylist, the run's playlist file listing
    // them in list order; nothing else.
    QStringList FolderProblems(const QString& ADir, bool APlaylist = true) const {
        QStringList problems;
        QStringList expected;
        for (int r = 0; r < FForm->RowCount(); ++r) {
            if (Remark(r) != QStringLiteral("下载完成"))
                continue;
            expected << FileName(r);
            if (AudioAfterTag(FileBytes(ADir + QLatin1Char('/') + FileName(r))) != Audio(r))
                problems << QStringLiteral("song %1: not whole").arg(r);
        }
        if (APlaylist && !expected.isEmpty()) {
            QStringList listed;
            const QString text = QString::fromUtf8(FileBytes(ADir + QStringLiteral("/歌单.m3u8")));
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.startsWith(QLatin1Char('#')))
                    listed << line;
            if (listed != expected)
                problems << QStringLiteral("playlist: ") + listed.join(QStringLiteral(", "));
            expected << QStringLiteral("歌单.m3u8");
        }
        expected.sort();
        const QStringList entries = Entries(ADir);
        if (entries != expected)
            problems << QStringLiteral("entries: ") + entries.join(QStringLiteral(", "));
        return problems;
    }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

// As root, taking the write permission away stops nothing: the folder is
// replaced by a regular file instead, after three songs were saved and while
// five more wait for their audio. Not being able to write is no passing
// trouble: each of the nine fails for good after its one try, with the
// system's reason.
TEST_F(FaultTest, SaveFolderTurnedIntoAFileFailsTheRestForGoodWithTheSystemsReason) {
    constexpr int songs = 12;
    FSongs.HoldAudio(true);
    FSongs.LetAudioPass(3);
    ListSongs(songs);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return RowsDone() == 3 && FSongs.Inside() == 5; }));

    const QString saveDir = FForm->SaveDir();
    const QString moved = Path(QStringLiteral("saved-before"));
    ASSERT_TRUE(QDir().rename(saveDir, moved));
    {
        QFile blocker(saveDir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    FSongs.HoldAudio(false);
    ASSERT_TRUE(WaitRunEnd(0));

    EXPECT_EQ(LastRunEnd(), QStringLiteral("下载结束：成功 3 首，失败 9 首"));
    EXPECT_EQ(RowsDone(), 3);
    // The five that had their audio could not put the finished body in place;
    // the four after them could not even begin their file, and asked for no
    // audio.
    const QString systemReason = qt_error_string(ENOTDIR);
    const auto logged = LoggedOutcomes();
    int notSaved = 0;
    int notCreated = 0;
    for (int r = 0; r < songs; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(FSongs.DataRequests(SongHash(r)), 1);
        const auto it = logged.find(SongName(r));
        ASSERT_TRUE(it != logged.end());
        EXPECT_EQ(it->second.size(), 1u); // one try: no retry
        if (Remark(r) == QStringLiteral("下载完成")) {
            EXPECT_EQ(FSongs.AudioRequests(SongHash(r)), 1);
            continue;
        }
        const QString reason = FailReason(r);
        // Not written because the folder is gone, whether the song had its
        // audio (and could not put it in place) or not.
        EXPECT_EQ(reason, QStringLiteral("保存目录不能写入（%1）").arg(systemReason));
        if (FSongs.AudioRequests(SongHash(r)) == 1) {
            ++notSaved;
        } else {
            EXPECT_EQ(FSongs.AudioRequests(SongHash(r)), 0);
            ++notCreated;
        }
        EXPECT_EQ(it->second.front().Reason, reason);
        EXPECT_EQ(Pane().count(QStringLiteral("下载失败：%1（%2）").arg(SongName(r), reason)), 1);
    }
    EXPECT_EQ(notSaved, 5);
    EXPECT_EQ(notCreated, 4);
    EXPECT_EQ(PaneFailures().size(), 9);
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_TRUE(FErrors.isEmpty());

    // Nothing partial anywhere: the three whole files in the moved folder, the
    // file in the folder's place untouched, nothing beside it. No song's file
    // is where the folder was, so the run has no playlist to write there, and
    // it wrote none into the moved one.
    QStringList problems = FolderProblems(moved, false);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FileBytes(saveDir), QByteArray("not a folder"));
    const QStringList pane = Pane();
    EXPECT_EQ(std::count_if(pane.begin(), pane.end(),
                            [](const QString& AMsg) { return AMsg.startsWith(QStringLiteral("播放列表无法保存")); }),
              0);
    for (const QString& name : Entries(FDir.path()))
        EXPECT_FALSE(name.contains(QStringLiteral(".mp3"))) << name.toStdString();

    // The folder back, the next "开始下载" saves every song.
    ASSERT_TRUE(QFile::remove(saveDir));
    ASSERT_TRUE(QDir().mkpath(saveDir));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(1));
    EXPECT_EQ(LastRunEnd(), QStringLiteral("全部下载完成"));
    EXPECT_EQ(RowsDone(), songs);
    problems = FolderProblems(saveDir);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Entries(saveDir).size(), songs + 1); // and the playlist
    EXPECT_EQ(PaneFailures().size(), 9);
}

// The log folder becomes a file after start; the writer notices when its file
// is due to be rotated and finds it gone. Listing and downloads go on.
TEST_F(FaultTest, LogFolderTurnedIntoAFileAfterStartStopsNothing) {
    constexpr int songs = 5;
    Open();
    ASSERT_FALSE(TQLog::Instance().CurrentFileName().isEmpty());
    const QString logs = Path(QStringLiteral("Logs"));
    ASSERT_TRUE(QDir().rename(logs, Path(QStringLiteral("Logs-moved"))));
    {
        QFile blocker(logs);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    // Enough entries to fill the file past its rotation size (2 MiB).
    const QString filler = QStringLiteral("filler ").repeated(40);
    for (int i = 0; i < 8000; ++i)
        TQLog::Instance().Post(llMessage, filler);
    TQLog::Instance().Flush();
    EXPECT_TRUE(TQLog::Instance().CurrentFileName().isEmpty());

    FSongs.ServePage("/share", Songs(songs));
    FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return MemoHas(QStringLiteral("总计曲目：%1 首").arg(songs)); }));
    ASSERT_EQ(FForm->RowCount(), songs);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(0));
    EXPECT_EQ(LastRunEnd(), QStringLiteral("全部下载完成"));
    EXPECT_EQ(RowsDone(), songs);
    const QStringList problems = FolderProblems(FForm->SaveDir());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_EQ(FileBytes(logs), QByteArray("not a folder"));
    TQLog::Instance().Flush();
    EXPECT_TRUE(TQLog::Instance().CurrentFileName().isEmpty());
}

// The service answers one song's audio with 429 every time. Like a 503 this
// is passing trouble of the song: it is tried again a bounded number of times
// (the first and three retries), then fails with its reason, and the run
// ends. Watching stops as soon as the song was asked for more often than that.
TEST_F(FaultTest, AudioRefusedWith429EveryTimeFailsTheSongAfterItsRetries) {
    FSongs.SetAudio(SongHash(1), TFakeSongs::TAudio::Status429);
    ListSongs(3);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return RunEnds() > 0 || FSongs.AudioRequests(SongHash(1)) > 4; }));
    ASSERT_EQ(RunEnds(), 1) << FSongs.AudioRequests(SongHash(1)) << " audio requests, pane:\n"
                            << Pane().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FSongs.AudioRequests(SongHash(1)), 4);
    EXPECT_EQ(LastRunEnd(), QStringLiteral("下载结束：成功 2 首，失败 1 首"));
    EXPECT_TRUE(FailReason(1).contains(QStringLiteral("429"))) << Remark(1).toStdString();
    EXPECT_EQ(PaneFailures().size(), 1);
}

// The share page cut at a random byte (seeded; a cut at or past the end sends
// it whole).
class TPageCutter {
public:
    explicit TPageCutter(unsigned ASeed) : FRng(ASeed) {}
    // AAlwaysCut: the cut lies before the end.
    void Serve(httplib::Response& ARes, const std::string& ABody, bool AAlwaysCut) {
        size_t cut = 0;
        {
            std::lock_guard<std::mutex> lock(FLock);
            cut = std::uniform_int_distribution<size_t>(0, (AAlwaysCut ? 1 : 2) * ABody.size() - 1)(FRng);
        }
        auto body = std::make_shared<std::string>(ABody);
        ARes.set_content_provider(body->size(), "application/octet-stream",
                                  [body, cut](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                      if (AOffset >= cut)
                                          return false; // the connection closes here
                                      ASink.write(body->data() + AOffset, std::min(ALength, cut - AOffset));
                                      return true;
                                  });
    }

private:
    std::mutex FLock;
    std::mt19937 FRng;
};

// Every answer of the service (page, song data, audio) is cut at a random
// byte. Each fetch gives one message and rows only from a whole page. One
// "开始下载" then ends with every song saved or failed for good with the
// reason of its last try, after a bounded number of tries; the run's own
// retries save most of them. Only whole files are ever saved. A song that
// failed for good is downloaded again from the context menu until it is saved.
TEST_F(FaultTest, AnswersCutAtRandomBytesEndEverySongSavedOrFailedWithAReason) {
    constexpr int songs = 16;
    constexpr int triesPerSong = 4; // the first and three retries
    auto pageCutter = std::make_shared<TPageCutter>(20240611);
    const std::string page = TFakeSongs::SharePage(Songs(songs));
    // The first two pages are always cut.
    auto pages = std::make_shared<std::atomic<int>>(0);
    FSvc.Server().Get("/share", [pageCutter, page, pages](const httplib::Request&, httplib::Response& res) {
        pageCutter->Serve(res, page, ++*pages <= 2);
    });
    FSongs.CutAtRandom(20240611);

    // The listing: one message per fetch, rows only with a whole page.
    Open();
    FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
    const QString whole = QStringLiteral("总计曲目：%1 首").arg(songs);
    int fetches = 0;
    while (FForm->RowCount() != songs && fetches < 40) {
        const int lines = FForm->MemoLines().size();
        FForm->Button_Test->click();
        ++fetches;
        ASSERT_TRUE(WaitFor([&] { return FForm->MemoLines().size() > lines; }));
        ASSERT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
        QCoreApplication::processEvents();
        const QString last = MemoLastLine();
        if (last.endsWith(whole)) {
            // The playlist's name, then the total.
            ASSERT_EQ(FForm->MemoLines().size(), lines + 2);
            EXPECT_TRUE(FForm->MemoLines().value(lines).endsWith(QStringLiteral("==>歌单：歌单")));
            EXPECT_EQ(FForm->RowCount(), songs);
        } else {
            ASSERT_EQ(FForm->MemoLines().size(), lines + 1);
            EXPECT_TRUE(last.contains(QStringLiteral("==>歌单打开失败："))) << last.toStdString();
        }
    }
    ASSERT_EQ(FForm->RowCount(), songs);
    EXPECT_GE(fetches, 3);

    // One run over the whole list.
    FForm->Memo_Msg->clear();
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(0));
    EXPECT_EQ(RunEnds(), 1);
    // Passing troubles only: what a cut answer can cause.
    const QRegularExpression passing(QStringLiteral("^(网络错误（|无法连接服务器（|5 次都没有拿到播放地址|歌曲数据无法读取)"));
    const auto logged = LoggedOutcomes();
    int saved = 0;
    int failed = 0;
    int tries = 0;
    for (int r = 0; r < songs; ++r) {
        SCOPED_TRACE(r);
        const auto it = logged.find(SongName(r));
        ASSERT_TRUE(it != logged.end());
        const std::vector<TLoggedOutcome>& outcomes = it->second;
        tries += int(outcomes.size());
        for (size_t k = 0; k < outcomes.size(); ++k) {
            EXPECT_EQ(outcomes[k].Try, int(k) + 1);
            if (k + 1 < outcomes.size()) {
                EXPECT_TRUE(passing.match(outcomes[k].Reason).hasMatch()) << outcomes[k].Reason.toStdString();
            }
        }
        if (Remark(r) == QStringLiteral("下载完成")) {
            ++saved;
            EXPECT_LE(outcomes.size(), size_t(triesPerSong));
            EXPECT_EQ(outcomes.back().Reason, QStringLiteral("下载完成"));
            continue;
        }
        // Failed for good: every try used, the last one's reason on the row
        // and once in the pane.
        ++failed;
        const QString reason = FailReason(r);
        EXPECT_TRUE(passing.match(reason).hasMatch()) << Remark(r).toStdString();
        EXPECT_EQ(outcomes.size(), size_t(triesPerSong));
        EXPECT_EQ(outcomes.back().Reason, reason);
        EXPECT_EQ(Pane().count(QStringLiteral("下载失败：%1（%2）").arg(SongName(r), reason)), 1);
    }
    EXPECT_EQ(saved + failed, songs);
    EXPECT_EQ(PaneFailures().size(), failed);
    EXPECT_EQ(LastRunEnd(), failed == 0 ? QStringLiteral("全部下载完成")
                                        : QStringLiteral("下载结束：成功 %1 首，失败 %2 首").arg(saved).arg(failed));
    EXPECT_GE(saved, songs / 2);
    // Cut answers did happen, and the run tried songs again.
    EXPECT_GT(FSongs.CutAnswers(), 0);
    EXPECT_GT(tries, songs);
    QStringList problems = FolderProblems(FForm->SaveDir());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FForm->配置->isEnabled());
    RecordProperty("fetches", fetches);
    RecordProperty("saved_in_one_run", saved);
    RecordProperty("downloads_in_one_run", tries);

    // The songs that failed for good, one at a time from the context menu.
    int rounds = 0;
    for (int r = 0; r < songs && rounds < 40; ++r) {
        while (Remark(r) != QStringLiteral("下载完成") && rounds < 40) {
            const int ends = RunEnds();
            FForm->ListView_Song->SetCurrentModelRow(r);
            FForm->N1->trigger();
            ++rounds;
            ASSERT_TRUE(WaitRunEnd(ends)) << "round " << rounds;
            EXPECT_TRUE(Remark(r) == QStringLiteral("下载完成") || passing.match(FailReason(r)).hasMatch())
                << Remark(r).toStdString();
        }
    }
    RecordProperty("rounds_after_the_run", rounds);
    EXPECT_EQ(RowsDone(), songs) << rounds << " rounds";
    problems = FolderProblems(FForm->SaveDir());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FErrors.isEmpty());
}

} // namespace
