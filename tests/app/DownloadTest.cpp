// "开始下载" and "下载": the download group, the remarks, failed songs queued
// again, the end of a run; and closing the window while downloads run.
#include "tests/app/AppFixture.h"
#include "tests/support/TestGate.h"
#include "tests/support/FakeService.h"

#include "client/uClient.h"
#include "platform/NetHttpClient.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {


// Reports every change of a widget's enabled state.
class TEnabledSpy : public QObject {
public:
    TEnabledSpy(QWidget* AWidget, std::function<void(bool)> AOnChange)
        : FWidget(AWidget), FOnChange(std::move(AOnChange)) {
        AWidget->installEventFilter(this);
    }
    bool eventFilter(QObject* AObj, QEvent* AEvent) override {
        if (AObj == FWidget && AEvent->type() == QEvent::EnabledChange)
            FOnChange(FWidget->isEnabled());
        return false;
    }

private:
    QWidget* FWidget;
    std::function<void(bool)> FOnChange;
};

std::string SongName(int i) {
    return "歌曲 " + std::to_string(i);
}
std::string SongHash(int i) {
    return "HASH" + std::to_string(i);
}

// The fake music service of a download run: a share page with N songs, the
// song-data API and the audio files. Audio requests are counted, their peak
// concurrency measured, and they can be held at a gate.
class DownloadTest : public TAppTest {
protected:
    void SetUp() override {
        TAppTest::SetUp();
        const std::string base = FSvc.BaseUrl().toStdString();
        FSvc.Server().Get("/yy/index.php", [base](const httplib::Request& req, httplib::Response& res) {
            const std::string hash = req.get_param_value("hash");
            res.set_content(R"({"status":1,"data":{"hash":")" + hash + R"(","play_url":")" + base +
                                "/audio/" + hash + R"(.mp3"}})",
                            "application/json");
        });
        FSvc.Server().Get(R"(/audio/(\w+)\.mp3)",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              const std::string hash = req.matches[1];
                              int status = 200;
                              {
                                  std::lock_guard<std::mutex> lock(FLock);
                                  ++FInside;
                                  FPeak = std::max(FPeak, FInside);
                                  if (FFailFirst.count(hash) && FFailFirst[hash]-- > 0)
                                      status = 404;
                              }
                              if (status == 200)
                                  FAudioGate.Wait();
                              {
                                  std::lock_guard<std::mutex> lock(FLock);
                                  --FInside;
                              }
                              res.status = status;
                              res.set_content("AUDIO-" + hash, "application/octet-stream");
                          });
    }

    void TearDown() override {
        FAudioGate.Open();
        TAppTest::TearDown();
    }

    // Opens the window and lists ACount songs through "获取歌单".
    // ANames: song names other than SongName(i), by row.
    void OpenWithSongs(int ACount, const std::map<int, std::string>& ANames = {}) {
        std::string page = "<script>var list=[";
        for (int i = 0; i < ACount; ++i)
            page += (i ? "," : "") + std::string("{\"hash\":\"") + SongHash(i) + "\",\"song_name\":\"" +
                    (ANames.count(i) ? ANames.at(i) : SongName(i)) +
                    "\",\"author_name\":\"singer\",\"timelength\":1000}";
        FSvc.ServeText("/share", page + "];</script>");
        Open();
        FForm->Edit_URL->setText(FSvc.Url("/share"));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->MemoLines().size() == 1; }));
        ASSERT_EQ(FForm->RowCount(), ACount);
        FForm->Memo_Msg->clear();
    }

    int Inside() {
        std::lock_guard<std::mutex> lock(FLock);
        return FInside;
    }
    int Peak() {
        std::lock_guard<std::mutex> lock(FLock);
        return FPeak;
    }
    size_t AudioRequests(int i) const { return FSvc.RequestsTo("/audio/" + SongHash(i) + ".mp3").size(); }
    size_t AllAudioRequests() const {
        size_t n = 0;
        for (const auto& r : FSvc.Requests())
            n += r.Path.rfind("/audio/", 0) == 0;
        return n;
    }
    bool WaitRunEnd() {
        return WaitFor([&] { return MemoLastLine().endsWith(QStringLiteral("==>全部下载完成")); }, 120000);
    }
    int MemoCount(const QString& AMsg) const {
        int n = 0;
        for (const QString& line : FForm->MemoLines())
            n += line.endsWith(QStringLiteral("==>") + AMsg);
        return n;
    }
    QString Remark(int ARow) const { return FForm->RowTexts(ARow).value(5); }
    QString SongFile(int i) const {
        return Path(QStringLiteral("自动保存目录/") + QString::fromStdString(SongName(i)) +
                    QStringLiteral(".mp3"));
    }
    QByteArray FileBytes(const QString& APath) const {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TFakeService FSvc;
    TClientSettingsScope FClientSettings{FSvc.BaseUrl()};
    TGate FAudioGate;
    std::mutex FLock;
    int FInside = 0;
    int FPeak = 0;
    std::map<std::string, int> FFailFirst; // hash -> audio answers to fail with 404
};

TEST_F(DownloadTest, AnEmptyListQueuesNothing) {
    Open();
    FForm->Button_Download->click();
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_EQ(FForm->DownloadGroup()->RunningCount() + FForm->DownloadGroup()->WaitingCount(), 0);
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
}

TEST_F(DownloadTest, TwelveSongsDownloadFiveAtATime) {
    OpenWithSongs(12);
    FForm->Button_Download->click();
    EXPECT_FALSE(FForm->配置->isEnabled());
    EXPECT_FALSE(FForm->Button_Test->isEnabled());
    // Five reach the audio and wait there; the other seven wait in the group.
    ASSERT_TRUE(WaitFor([&] { return Inside() == 5; }));
    EXPECT_EQ(FForm->DownloadGroup()->WaitingCount(), 7);
    FAudioGate.Open();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(Peak(), 5);
    EXPECT_EQ(AllAudioRequests(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FileBytes(SongFile(i)), QByteArray::fromStdString("AUDIO-" + SongHash(i)));
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成"));
    }
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_EQ(MemoCount(QStringLiteral("全部下载完成")), 1);
    // Progress messages went to the log, not to the memo.
    EXPECT_EQ(FForm->MemoLines().size(), 1);
    int logged = 0;
    for (const QString& line : LogLines())
        logged += line.contains(QStringLiteral("[ERROR]:下载完成----"));
    EXPECT_EQ(logged, 12);
}

TEST_F(DownloadTest, AFailedSongIsQueuedAgainUntilItSucceeds) {
    FFailFirst[SongHash(1)] = 1;
    OpenWithSongs(2);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return Remark(1) == QStringLiteral("下载失败,稍后重试"); }));
    // The run goes on with the song's next try.
    EXPECT_FALSE(FForm->配置->isEnabled());
    FAudioGate.Open();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(Remark(1), QStringLiteral("下载完成"));
    EXPECT_EQ(Remark(0), QStringLiteral("下载完成"));
    EXPECT_EQ(AudioRequests(1), 2u);
    EXPECT_EQ(FileBytes(SongFile(1)), QByteArray::fromStdString("AUDIO-" + SongHash(1)));
    EXPECT_EQ(MemoCount(QStringLiteral("全部下载完成")), 1);
    EXPECT_TRUE(FForm->配置->isEnabled());
}

TEST_F(DownloadTest, ContextMenuDownloadsTheSelectedSongOnly) {
    FAudioGate.Open();
    OpenWithSongs(3);
    FForm->ListView_Song->clearSelection();
    FForm->N1->trigger();
    EXPECT_EQ(FForm->DownloadGroup()->RunningCount() + FForm->DownloadGroup()->WaitingCount(), 0);

    FForm->ListView_Song->setCurrentItem(FForm->ListView_Song->topLevelItem(1));
    FForm->N1->trigger();
    EXPECT_TRUE(FForm->配置->isEnabled());
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_EQ(Remark(1), QStringLiteral("下载完成"));
    EXPECT_EQ(Remark(0), QStringLiteral("等待下载"));
    EXPECT_EQ(Remark(2), QStringLiteral("等待下载"));
    EXPECT_TRUE(QFileInfo::exists(SongFile(1)));
    EXPECT_FALSE(QFileInfo::exists(SongFile(0)));
    EXPECT_EQ(AllAudioRequests(), 1u);
}

// The group runs empty and, before its after-done reaches the UI thread, a
// new run begins: that after-done must neither report the end nor enable
// 配置 while the new run goes on; the new run's own end does.
TEST_F(DownloadTest, AnEndOvertakenByANewRunIsNotReported) {
    // Row 0's name is refused by the client after the song-data answer: its
    // job ends with an error and hands nothing to the UI thread.
    OpenWithSongs(2, {{0, "a/b"}});
    QList<std::pair<bool, bool>> enablings; // (enabled, downloads still busy)
    TEnabledSpy spy(FForm->配置, [&](bool AEnabled) {
        enablings.append({AEnabled, Inside() > 0 || FForm->DownloadGroup()->RunningCount() > 0});
    });
    FForm->ListView_Song->setCurrentItem(FForm->ListView_Song->topLevelItem(0));
    FForm->N1->trigger();
    // No event is served until the new run is queued: the after-done of the
    // first one waits for this thread.
    TQJobGroup* group = FForm->DownloadGroup();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (group->RunningCount() + group->WaitingCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(group->RunningCount() + group->WaitingCount(), 0);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return Inside() == 1; }));
    EXPECT_FALSE(FForm->配置->isEnabled());
    EXPECT_EQ(MemoCount(QStringLiteral("全部下载完成")), 0);
    FAudioGate.Open();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoCount(QStringLiteral("全部下载完成")), 1);
    EXPECT_EQ(Remark(1), QStringLiteral("下载完成"));
    EXPECT_EQ(Remark(0), QStringLiteral("等待下载"));
    EXPECT_TRUE(FForm->配置->isEnabled());
    ASSERT_EQ(enablings.size(), 2);
    EXPECT_EQ(enablings[0], std::make_pair(false, true));
    EXPECT_EQ(enablings[1], std::make_pair(true, false));
}

TEST_F(DownloadTest, ProgressForARowThatIsNotThereIsOnlyLogged) {
    FAudioGate.Open();
    OpenWithSongs(3);
    auto handlers = FForm->Handlers();
    const QStringList messages = {"下载完成----7", "下载失败----7",  "下载失败----x",
                                  "下载完成----",  "下载失败-----1", "其他----1"};
    RunOnJobThread([&] {
        for (const QString& m : messages)
            handlers->ShowMsg(m);
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("等待下载"));
    EXPECT_EQ(FForm->DownloadGroup()->RunningCount() + FForm->DownloadGroup()->WaitingCount(), 0);
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(log[log.size() - messages.size() + i].endsWith(QStringLiteral("[ERROR]:") + messages[i]));
}

TEST_F(DownloadTest, ProgressSetsTheRemarkAndAFailureQueuesTheRowAsItStandsNow) {
    FAudioGate.Open();
    OpenWithSongs(3);
    auto handlers = FForm->Handlers();
    RunOnJobThread([&] { handlers->ShowMsg(QStringLiteral("下载完成----0")); });
    EXPECT_EQ(Remark(0), QStringLiteral("下载完成"));
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
    RunOnJobThread([&] { handlers->ShowMsg(QStringLiteral("下载失败----2")); });
    EXPECT_EQ(Remark(2), QStringLiteral("下载失败,稍后重试"));
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(Remark(2), QStringLiteral("下载完成"));
    EXPECT_EQ(AllAudioRequests(), 1u);
    EXPECT_EQ(AudioRequests(2), 1u);
}

TEST_F(DownloadTest, ClosingDropsWaitingSongsAndWaitsForRunningOnes) {
    OpenWithSongs(13);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return Inside() == 5; }));
    // Opened from inside the close: the window keeps serving events while it
    // waits for the five.
    QTimer::singleShot(0, [this] { FAudioGate.Open(); });
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(FForm->DownloadGroup(), nullptr);
    EXPECT_EQ(Inside(), 0);
    EXPECT_EQ(AllAudioRequests(), 5u);
    EXPECT_EQ(FSvc.RequestsTo("/yy/index.php").size(), 5u);
    // The five ended after closing began: logged, never shown.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("等待下载"));
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
    int logged = 0;
    for (const QString& line : LogLines())
        logged += line.contains(QStringLiteral("[ERROR]:下载完成----"));
    EXPECT_EQ(logged, 5);
    FForm.reset();
    EXPECT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
    EXPECT_EQ(AllAudioRequests(), 5u);
}

TEST_F(DownloadTest, ClosingDuringAFetchDoesNotWaitAndShowsNothingAfterwards) {
    TGate pageGate;
    FSvc.Server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        pageGate.Wait();
        res.set_content(
            R"({"hash":"S0","timelength":1000}{"hash":"S1","timelength":1000}{"hash":"S2","timelength":1000})",
            "text/html");
    });
    Open();
    FForm->Edit_URL->setText(FSvc.Url("/slow"));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return FSvc.RequestsTo("/slow").size() == 1; }));
    // Returns while the page is still held back.
    FForm->close();
    EXPECT_TRUE(FForm->Closing());
    EXPECT_FALSE(FForm->isVisible());
    pageGate.Open();
    ASSERT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(FForm->RowCount(), 0);
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
    // The client's closing message still reached the log.
    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("[ERROR]:总计曲目：3 首")));
}

TEST_F(DownloadTest, AfterTheWindowAFetchThatIsStillRunningEndsAtOnce) {
    // The page is held back until the end of the test: only aborting the
    // transfer can end the fetch.
    TGate pageGate;
    FSvc.Server().Get("/never", [&](const httplib::Request&, httplib::Response& res) {
        pageGate.Wait();
        res.set_content(R"({"hash":"N0","timelength":1000})", "text/html");
    });
    Open();
    FForm->Edit_URL->setText(FSvc.Url("/never"));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return FSvc.RequestsTo("/never").size() == 1; }));
    FForm->close();
    FForm.reset();
    const bool idle = StopBackgroundWork(60000);
    NetHttpResetAbort();
    pageGate.Open();
    EXPECT_TRUE(idle);
    // The client's message of the failed fetch went to the log, which is now
    // closed: no file is being written.
    EXPECT_TRUE(TQLog::Instance().CurrentFileName().isEmpty());
    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("[ERROR]:歌单打开失败"))) << text.toStdString();
}

} // namespace
