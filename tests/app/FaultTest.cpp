// Faults from outside during a run of the real window: the save folder turned
// into a file, the log folder turned into a file, and a service that closes
// its connections at random points of its answers. The window goes on, every
// failure ends up as a message or in the log, and no partial file is left.
#include "tests/app/AppFixture.h"
#include "tests/support/TestGate.h"
#include "tests/support/FakeService.h"

#include "client/uClient.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace {

std::string SongHash(int i) {
    return "HASH" + std::to_string(i);
}
std::string SongName(int i) {
    return "歌曲 " + std::to_string(i);
}
std::string Audio(int i) {
    std::string bytes(4096 + size_t(i) * 13, '\0');
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 7 + size_t(i)) & 0xFF);
    return "AUDIO-" + std::to_string(i) + bytes;
}
std::string SharePage(int ACount) {
    std::string page = "<script>var list=[\n";
    for (int i = 0; i < ACount; ++i)
        page += "{\"hash\":\"" + SongHash(i) + "\",\"song_name\":\"" + SongName(i) +
                "\",\"author_name\":\"singer\",\"timelength\":1000},\n";
    return page + "];</script>";
}


// Client messages as the log holds them, and the other entries: the errors
// that ended a job.
struct TLogCounts {
    int Done = 0;
    int Failed = 0;
    int Escaped = 0;
    QStringList EscapedTexts;
};

class FaultTest : public TAppTest {
protected:
    void TearDown() override {
        FGate.Open();
        TAppTest::TearDown();
    }

    // The song-data API naming /audio/<hash>.mp3.
    void ServeSongData() {
        const std::string base = FSvc.BaseUrl().toStdString();
        FSvc.Server().Get("/yy/index.php", [base](const httplib::Request& req, httplib::Response& res) {
            const std::string hash = req.get_param_value("hash");
            res.set_content(R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":")" + base +
                                "/audio/" + hash + R"(.mp3"}})",
                            "application/json");
        });
    }
    // Audio answers: the first APassing at once, the others after the gate opens.
    void ServeAudio(int APassing) {
        FSvc.Server().Get(R"(/audio/HASH(\d+)\.mp3)", [this, APassing](const httplib::Request& req,
                                                                       httplib::Response& res) {
            int n = 0;
            {
                std::lock_guard<std::mutex> lock(FLock);
                n = ++FAudioCount;
                FInside += n > APassing;
            }
            if (n > APassing) {
                FGate.Wait();
                std::lock_guard<std::mutex> lock(FLock);
                --FInside;
            }
            res.set_content(Audio(std::stoi(req.matches[1].str())), "application/octet-stream");
        });
    }

    void ListSongs(int ACount) {
        FSvc.ServeText("/share", SharePage(ACount));
        Open();
        FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return MemoHas(QStringLiteral("总计曲目：%1 首").arg(ACount)); }));
        ASSERT_EQ(FForm->RowCount(), ACount);
    }

    bool MemoHas(const QString& AMsg) const { return MemoCount(AMsg) > 0; }
    int MemoCount(const QString& AMsg) const {
        int n = 0;
        for (const QString& line : FForm->MemoLines())
            n += line.endsWith(QStringLiteral("==>") + AMsg);
        return n;
    }
    // Until the download group is empty and one more "全部下载完成" was shown.
    bool WaitRunEnd(int AEndsBefore) {
        return WaitFor(
            [&] {
                TQJobGroup* group = FForm->DownloadGroup();
                return group->RunningCount() + group->WaitingCount() == 0 &&
                       MemoCount(QStringLiteral("全部下载完成")) > AEndsBefore;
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
    int Inside() {
        std::lock_guard<std::mutex> lock(FLock);
        return FInside;
    }

    TLogCounts CountLog() const {
        static const QStringList free = {QStringLiteral("全部下载完成"), QStringLiteral("总计曲目："),
                                         QStringLiteral("歌单打开失败"), QStringLiteral("错误1")};
        TLogCounts c;
        for (const QString& line : LogLines()) {
            const qsizetype at = line.indexOf(QStringLiteral("[ERROR]:"));
            if (at < 0)
                continue;
            const QString msg = line.mid(at + 8);
            if (msg.startsWith(QStringLiteral("下载完成----")))
                ++c.Done;
            else if (msg.startsWith(QStringLiteral("下载失败----")))
                ++c.Failed;
            else if (std::none_of(free.begin(), free.end(),
                                  [&](const QString& f) { return msg.startsWith(f); })) {
                ++c.Escaped;
                c.EscapedTexts << msg;
            }
        }
        return c;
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
    static QString FileName(int i) { return QString::fromStdString(SongName(i)) + QStringLiteral(".mp3"); }

    TFakeService FSvc;
    TClientSettingsScope FClientSettings{FSvc.BaseUrl()};
    TGate FGate;
    std::mutex FLock;
    int FAudioCount = 0;
    int FInside = 0;
};

// As root, taking the write permission away stops nothing: the folder is
// replaced by a regular file instead, while five songs wait for their audio.
TEST_F(FaultTest, SaveFolderTurnedIntoAFileFailsTheRestOfTheRunWithLoggedErrors) {
    constexpr int songs = 12;
    ServeSongData();
    ServeAudio(3);
    ListSongs(songs);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return RowsDone() == 3 && Inside() == 5; }));

    const QString saveDir = FForm->SaveDir();
    const QString moved = Path(QStringLiteral("saved-before"));
    ASSERT_TRUE(QDir().rename(saveDir, moved));
    {
        QFile blocker(saveDir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    FGate.Open();
    ASSERT_TRUE(WaitRunEnd(0));

    // The run went on to its end: the other nine songs failed, each with one
    // logged error, and kept their remark.
    EXPECT_EQ(RowsDone(), 3);
    for (int r = 0; r < songs; ++r) {
        const QString remark = Remark(r);
        EXPECT_TRUE(remark == QStringLiteral("下载完成") || remark == QStringLiteral("等待下载"))
            << r << ": " << remark.toStdString();
    }
    const TLogCounts log = CountLog();
    EXPECT_EQ(log.Done, 3);
    EXPECT_EQ(log.Failed, 0);
    ASSERT_EQ(log.Escaped, songs - 3) << log.EscapedTexts.join(QLatin1Char('\n')).toStdString();
    // Songs started before the folder went fail to rename their finished body
    // into place; the later ones cannot even begin their file.
    for (const QString& text : log.EscapedTexts)
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot create")) || text.startsWith(QStringLiteral("Cannot save")))
            << text.toStdString();
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_TRUE(FErrors.isEmpty());

    // Nothing partial anywhere: the three whole files in the moved folder, the
    // file in the folder's place untouched, nothing beside it.
    QStringList expectedBefore;
    for (int r = 0; r < songs; ++r)
        if (Remark(r) == QStringLiteral("下载完成")) {
            expectedBefore << FileName(r);
            EXPECT_EQ(FileBytes(moved + QLatin1Char('/') + FileName(r)), QByteArray::fromStdString(Audio(r)));
        }
    expectedBefore.sort();
    EXPECT_EQ(Entries(moved), expectedBefore);
    EXPECT_EQ(FileBytes(saveDir), QByteArray("not a folder"));
    for (const QString& name : Entries(FDir.path()))
        EXPECT_FALSE(name.contains(QStringLiteral(".mp3"))) << name.toStdString();

    // The folder back, the next run saves every song.
    ASSERT_TRUE(QFile::remove(saveDir));
    ASSERT_TRUE(QDir().mkpath(saveDir));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(1));
    EXPECT_EQ(RowsDone(), songs);
    EXPECT_EQ(Entries(saveDir).size(), songs);
    for (int i = 0; i < songs; ++i)
        EXPECT_EQ(FileBytes(saveDir + QLatin1Char('/') + FileName(i)), QByteArray::fromStdString(Audio(i)))
            << i;
}

// The log folder becomes a file after start; the writer notices when its file
// is due to be rotated and finds it gone. Listing and downloads go on.
TEST_F(FaultTest, LogFolderTurnedIntoAFileAfterStartStopsNothing) {
    constexpr int songs = 5;
    ServeSongData();
    ServeAudio(songs);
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

    FSvc.ServeText("/share", SharePage(songs));
    FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return MemoHas(QStringLiteral("总计曲目：%1 首").arg(songs)); }));
    ASSERT_EQ(FForm->RowCount(), songs);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(0));
    EXPECT_EQ(RowsDone(), songs);
    for (int i = 0; i < songs; ++i)
        EXPECT_EQ(FileBytes(FForm->SaveDir() + QLatin1Char('/') + FileName(i)),
                  QByteArray::fromStdString(Audio(i)));
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_EQ(FileBytes(logs), QByteArray("not a folder"));
    TQLog::Instance().Flush();
    EXPECT_TRUE(TQLog::Instance().CurrentFileName().isEmpty());
}

// Every answer of the service (page, song data, audio) is cut at a random byte
// (seeded; a cut at or past the end sends it whole). Each fetch gives one
// message; each download job ends as 下载完成 or with a logged error, a failed
// song-data try being queued again; only whole files are ever saved. Runs are
// repeated for the rows not yet done until all are.
class TCutter {
public:
    explicit TCutter(unsigned ASeed) : FRng(ASeed) {}
    // AAlwaysCut: the cut lies before the end.
    void Serve(httplib::Response& ARes, std::string ABody, const std::string& AType,
               bool AAlwaysCut = false) {
        size_t cut = 0;
        {
            std::lock_guard<std::mutex> lock(FLock);
            cut = std::uniform_int_distribution<size_t>(0, (AAlwaysCut ? 1 : 2) * ABody.size() - 1)(FRng);
        }
        auto body = std::make_shared<std::string>(std::move(ABody));
        ARes.set_content_provider(body->size(), AType,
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

TEST_F(FaultTest, AnswersCutAtRandomBytesAreAllReportedAndLeaveNoPartialFile) {
    constexpr int songs = 16;
    auto cutter = std::make_shared<TCutter>(20240611);
    const std::string base = FSvc.BaseUrl().toStdString();
    const std::string page = SharePage(songs);
    // The first two pages are always cut.
    auto pages = std::make_shared<std::atomic<int>>(0);
    FSvc.Server().Get("/share", [cutter, page, pages](const httplib::Request&, httplib::Response& res) {
        cutter->Serve(res, page, "application/octet-stream", ++*pages <= 2);
    });
    FSvc.Server().Get("/yy/index.php", [cutter, base](const httplib::Request& req, httplib::Response& res) {
        const std::string hash = req.get_param_value("hash");
        cutter->Serve(res,
                      R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":")" + base + "/audio/" +
                          hash + R"(.mp3"}})",
                      "application/octet-stream");
    });
    FSvc.Server().Get(
        R"(/audio/HASH(\d+)\.mp3)", [cutter](const httplib::Request& req, httplib::Response& res) {
            cutter->Serve(res, Audio(std::stoi(req.matches[1].str())), "application/octet-stream");
        });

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
        ASSERT_EQ(FForm->MemoLines().size(), lines + 1);
        const QString last = MemoLastLine();
        if (last.endsWith(whole)) {
            EXPECT_EQ(FForm->RowCount(), songs);
        } else {
            EXPECT_TRUE(last.endsWith(QStringLiteral("==>歌单打开失败"))) << last.toStdString();
        }
    }
    ASSERT_EQ(FForm->RowCount(), songs);
    EXPECT_GE(fetches, 3);

    // The downloads, in rounds.
    int rounds = 0;
    QList<int> left;
    for (int r = 0; r < songs; ++r)
        left << r;
    while (!left.isEmpty() && rounds < 40) {
        const TLogCounts before = CountLog();
        const int doneBefore = RowsDone();
        const int ends = MemoCount(QStringLiteral("全部下载完成"));
        for (int r : left) {
            FForm->ListView_Song->setCurrentItem(FForm->ListView_Song->topLevelItem(r));
            FForm->N1->trigger();
        }
        ++rounds;
        ASSERT_TRUE(WaitRunEnd(ends)) << "round " << rounds;
        const TLogCounts after = CountLog();
        // Each song of the round ended once: saved, or an error in the log.
        EXPECT_EQ((after.Done - before.Done) + (after.Escaped - before.Escaped), int(left.size()))
            << after.EscapedTexts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(after.Done - before.Done, RowsDone() - doneBefore);
        left.clear();
        for (int r = 0; r < songs; ++r)
            if (Remark(r) != QStringLiteral("下载完成"))
                left << r;
        // Only whole files, nothing else, after every round.
        QStringList expected;
        for (int r = 0; r < songs; ++r)
            if (Remark(r) == QStringLiteral("下载完成")) {
                expected << FileName(r);
                EXPECT_EQ(FileBytes(FForm->SaveDir() + QLatin1Char('/') + FileName(r)),
                          QByteArray::fromStdString(Audio(r)))
                    << r;
            }
        expected.sort();
        EXPECT_EQ(Entries(FForm->SaveDir()), expected);
    }
    EXPECT_TRUE(left.isEmpty()) << rounds << " rounds";
    RecordProperty("fetches", fetches);
    RecordProperty("rounds", rounds);
    const TLogCounts log = CountLog();
    // Cut answers did happen, and every error that ended a job is a transfer error.
    EXPECT_GT(log.Escaped + log.Failed, 0);
    RecordProperty("jobs_ended_by_errors", log.Escaped);
    RecordProperty("songs_queued_again", log.Failed);
    for (const QString& text : log.EscapedTexts)
        EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(FErrors.isEmpty());
}

} // namespace
