// "开始下载" and "下载" through the real window: five at a time, each song's
// outcome on its own row, failed songs tried again after a pause a few times
// at most, the truthful end of a run, names that save, a flooded service, a
// replaced list, and closing while songs run or wait.
#include "tests/app/AppFixture.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/TestGate.h"

#include "app/Translation.h"
#include "client/DownloadRun.h"
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using TData = TFakeSongs::TData;
using TAudio = TFakeSongs::TAudio;

std::string SongHash(int i) {
    return "HASH" + std::to_string(i);
}

std::vector<TFakeSong> Songs(int ACount) {
    std::vector<TFakeSong> songs;
    for (int i = 0; i < ACount; ++i)
        songs.push_back({SongHash(i), "歌曲 " + std::to_string(i)});
    return songs;
}

class DownloadTest : public TAppTest {
protected:
    void TearDown() override {
        FSongs.HoldAudio(false);
        TAppTest::TearDown();
    }

    // Opens the window and lists ASongs through "获取歌单".
    void OpenWith(const std::vector<TFakeSong>& ASongs) {
        FSongs.ServePage("/share", ASongs);
        Open();
        Fetch("/share", int(ASongs.size()));
    }
    void Fetch(const std::string& APath, int ACount) {
        FForm->Memo_Msg->clear();
        FForm->Edit_URL->setText(FSvc.Url(QString::fromStdString(APath)));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return MemoCount(QStringLiteral("总计曲目：%1 首").arg(ACount)) == 1; }));
        ASSERT_EQ(FForm->RowCount(), ACount);
        FForm->Memo_Msg->clear();
    }

    bool WaitRunEnd() {
        return WaitFor([&] {
            return MemoLastLine().contains(QStringLiteral("==>全部下载完成")) ||
                   MemoLastLine().contains(QStringLiteral("==>下载结束："));
        });
    }
    int MemoCount(const QString& AMsg) const {
        int n = 0;
        for (const QString& line : FForm->MemoLines())
            n += line.endsWith(QStringLiteral("==>") + AMsg);
        return n;
    }
    QString Remark(int ARow) const { return FForm->RowTexts(ARow).value(5); }
    QString SaveDir() const { return Path(QStringLiteral("自动保存目录")); }
    QString SongFile(const QString& AName) const { return SaveDir() + QLatin1Char('/') + AName + QStringLiteral(".mp3"); }
    QByteArray FileBytes(const QString& APath) const {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every file under the save folder but the playlist's (the list's songs
    // as a playlist, written at the end of each run), relative names, sorted.
    QStringList SavedFiles() const {
        QStringList out;
        QDirIterator it(SaveDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QDir(SaveDir()).relativeFilePath(it.next());
            if (name != QStringLiteral("歌单.m3u8"))
                out.append(name);
        }
        out.sort();
        return out;
    }
    static QByteArray Audio(int i) { return QByteArray::fromStdString(TFakeSongs::AudioBytes(SongHash(i))); }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

TEST_F(DownloadTest, AnEmptyListQueuesNothing) {
    Open();
    FForm->Button_Download->click();
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_EQ(FForm->CurrentRun(), nullptr);
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
}

TEST_F(DownloadTest, TwelveSongsDownloadFiveAtATime) {
    FSongs.HoldAudio(true);
    OpenWith(Songs(12));
    FForm->Button_Download->click();
    EXPECT_FALSE(FForm->配置->isEnabled());
    EXPECT_FALSE(FForm->Button_Test->isEnabled());
    // Five reach the audio and wait there. A second into their audio, the
    // run asks for the play addresses of the five songs that start next, and
    // of no other.
    ASSERT_TRUE(WaitFor([&] { return FSongs.Inside() == 5; }));
    ASSERT_TRUE(WaitFor([&] { return FSongs.AllDataRequests() == 10; }));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(FSongs.DataRequests(SongHash(i)), i < 10 ? 1 : 0) << i;
    EXPECT_EQ(FSongs.Inside(), 5);
    FSongs.HoldAudio(false);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(FSongs.Peak(), 5);
    EXPECT_EQ(FSongs.AllAudioRequests(), 12);
    // The answers asked ahead were used: one song-data request per song.
    EXPECT_EQ(FSongs.AllDataRequests(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AudioAfterTag(FileBytes(SongFile(QStringLiteral("歌曲 %1").arg(i)))), Audio(i));
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成"));
    }
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_EQ(FForm->MemoLines().size(), 1);
    EXPECT_EQ(MemoCount(QStringLiteral("全部下载完成")), 1);
}

// Passing failures are tried again after a pause and end saved; the song is
// saved whole, never as the half that a cut transfer delivered.
TEST_F(DownloadTest, PassingFailuresAreTriedAgainAndSaved) {
    FSongs.SetAudio(SongHash(0), TAudio::Cut, 2);
    FSongs.SetAudio(SongHash(1), TAudio::Status503, 1);
    FSongs.SetData(SongHash(2), TData::NoUrl, 5); // one whole download without a play URL
    OpenWith(Songs(3));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QStringLiteral("全部下载完成"));
    EXPECT_EQ(FSongs.AudioRequests(SongHash(0)), 3);
    EXPECT_EQ(FSongs.AudioRequests(SongHash(1)), 2);
    EXPECT_EQ(FSongs.DataRequests(SongHash(2)), 6);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成"));
        EXPECT_EQ(AudioAfterTag(FileBytes(SongFile(QStringLiteral("歌曲 %1").arg(i)))), Audio(i));
    }
    EXPECT_EQ(SavedFiles().size(), 3);
}

// Each way a song can end for good shows on its row and in the pane, after a
// small, counted number of requests, and the end of the run says how many
// songs failed.
TEST_F(DownloadTest, SongsThatCannotBeHadEndFailedWithTheirReasons) {
    FSongs.SetData(SongHash(1), TData::EmptyUrl);
    FSongs.SetData(SongHash(2), TData::Preview);
    FSongs.SetAudio(SongHash(3), TAudio::Status404);
    FSongs.SetData(SongHash(4), TData::NoUrl);
    FSongs.SetAudio(SongHash(5), TAudio::Cut);
    OpenWith(Songs(6));
    // An older whole file of the preview song stays as it is.
    ASSERT_TRUE(QDir().mkpath(SaveDir()));
    {
        QFile old(SongFile(QStringLiteral("歌曲 2")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("WHOLE SONG");
    }
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QStringLiteral("下载结束：成功 1 首，失败 5 首"));
    EXPECT_TRUE(FForm->配置->isEnabled());

    struct TCase {
        int Row;
        QString Remark;
        int DataRequests;
        int AudioRequests;
    };
    const TCase cases[] = {
        {0, QStringLiteral("下载完成"), 1, 1},
        {1, QStringLiteral("服务没有给出播放地址"), 1, 0},
        {2, QStringLiteral("试听片段"), 1, 0},
        {3, QStringLiteral("HTTP 404"), 1, 1},
        // Five tries each download, and three more downloads after pauses.
        {4, QStringLiteral("5 次都没有拿到播放地址"), 20, 0},
        {5, QStringLiteral("网络错误"), 4, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_TRUE(Remark(c.Row).contains(c.Remark)) << Remark(c.Row).toStdString();
        if (c.Row > 0) {
            EXPECT_TRUE(Remark(c.Row).startsWith(QStringLiteral("下载失败：")));
            EXPECT_EQ(MemoCount(QStringLiteral("下载失败：歌曲 %1（").arg(c.Row) + Remark(c.Row).mid(5) +
                                QStringLiteral("）")),
                      1);
        }
        EXPECT_EQ(FSongs.DataRequests(SongHash(c.Row)), c.DataRequests);
        EXPECT_EQ(FSongs.AudioRequests(SongHash(c.Row)), c.AudioRequests);
    }
    EXPECT_EQ(FileBytes(SongFile(QStringLiteral("歌曲 2"))), QByteArray("WHOLE SONG"));
    EXPECT_EQ(SavedFiles(), (QStringList{QStringLiteral("歌曲 0.mp3"), QStringLiteral("歌曲 2.mp3")}));
    // The log keeps one progress message per download of a song, as scripts
    // reading it expect: row 5 was downloaded four times.
    const QStringList log = LogLines();
    const auto logged = [&log](const QString& AMessage) {
        return int(std::count_if(log.begin(), log.end(), [&](const QString& ALine) {
            return ALine.endsWith(QStringLiteral("[ERROR]:") + AMessage);
        }));
    };
    EXPECT_EQ(logged(QStringLiteral("下载完成----0")), 1);
    EXPECT_EQ(logged(QStringLiteral("下载失败----0")), 0);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(logged(QStringLiteral("下载失败----%1").arg(row)), 1) << row;
    EXPECT_EQ(logged(QStringLiteral("下载失败----4")), 4);
    EXPECT_EQ(logged(QStringLiteral("下载失败----5")), 4);
    // And one line for each of row 4's song-data requests, with the try's
    // number and the answer: five tries in each of its four downloads.
    static const QRegularExpression perTry(
        QStringLiteral("\\[ERROR\\]:下载 4「歌曲 4」：歌曲数据第 ([1-5]) 次没有播放地址：\\{\"status\":0,\"data\":\\[\\]\\}$"));
    std::map<int, int> tries;
    for (const QString& line : log) {
        const QRegularExpressionMatch m = perTry.match(line);
        if (m.hasMatch())
            ++tries[m.captured(1).toInt()];
    }
    EXPECT_EQ(tries, (std::map<int, int>{{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}})) << log.join('\n').toStdString();
}

// In English the pane and the rows show the run's messages in English, a
// song's name as it is; the log keeps every message as it was made.
TEST_F(DownloadTest, InEnglishAFailedSongShowsInEnglishAndIsLoggedInChinese) {
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    struct TBackToChinese {
        ~TBackToChinese() { UseUiLanguage(TUiLanguage::Chinese); }
    } back;
    FSongs.SetAudio(SongHash(1), TAudio::Status404);
    FSongs.ServePage("/share", Songs(2));
    Open();
    FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return MemoCount(QStringLiteral("Songs in total: 2")) == 1; }))
        << FForm->MemoLines().join('\n').toStdString();
    // The controls say it too, their accessible names with them.
    EXPECT_EQ(FForm->Button_Download->text(), QStringLiteral("Start download"));
    EXPECT_EQ(FForm->Button_Download->accessibleName(), FForm->Button_Download->text());
    EXPECT_EQ(FForm->ListView_Song->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Remark"));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return MemoLastLine().endsWith(QStringLiteral("==>Downloads ended: 1 saved, 1 failed")); }))
        << FForm->MemoLines().join('\n').toStdString();
    EXPECT_EQ(Remark(0), QStringLiteral("Downloaded"));
    const QString prefix = QStringLiteral("Download failed: ");
    const QString reason = Remark(1).mid(prefix.size());
    EXPECT_TRUE(Remark(1).startsWith(prefix + QStringLiteral("The audio request failed: HTTP 404")))
        << Remark(1).toStdString();
    EXPECT_EQ(MemoCount(prefix + QStringLiteral("歌曲 1 (") + reason + QStringLiteral(")")), 1)
        << FForm->MemoLines().join('\n').toStdString();
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& ALine) {
        return ALine.contains(QStringLiteral("]:下载失败：歌曲 1（音频请求失败：HTTP 404"));
    })) << log.join('\n').toStdString();
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const QString& ALine) {
        return ALine.contains(QStringLiteral("Download failed")) || ALine.contains(QStringLiteral("Songs in total"));
    }));
}

TEST_F(DownloadTest, NamesOfRealPlaylistsSaveAsDistinctFilesInTheFolder) {
    const std::string longName = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "长";
        return s;
    }();
    std::vector<TFakeSong> songs = {
        {"H0", "晴天 / Sunny Day", "周杰伦"}, {"H1", "为什么?", "a"},          {"H2", longName, "b"},
        {"H3", "同名歌", "歌手甲"},           {"H4", "同名歌", "歌手乙"},      {"H5", "../..\\x", "c"},
        {"H6", "CON", "d"},                   {"H4", "同名歌", "歌手乙（重复）"}, {"H7", "", "e"},
    };
    OpenWith(songs);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QStringLiteral("全部下载完成"));
    const QStringList files = SavedFiles();
    const QStringList expected = {
        QStringLiteral("／..＼x.mp3"), QStringLiteral("CON_.mp3"),       QStringLiteral("H7.mp3"),
        QStringLiteral("为什么？.mp3"),   QStringLiteral("同名歌 - 歌手乙.mp3"), QStringLiteral("同名歌.mp3"),
        QStringLiteral("晴天 ／ Sunny Day.mp3"),
    };
    for (const QString& name : expected)
        EXPECT_TRUE(files.contains(name)) << name.toStdString();
    ASSERT_EQ(files.size(), 8); // the seven above and the long name, cut
    for (const QString& f : files) {
        EXPECT_LE(f.toUtf8().size(), 248) << f.toStdString();
        EXPECT_FALSE(f.contains(QLatin1Char('/')));
    }
    // The same song twice in the list is one download into one file.
    EXPECT_EQ(FSongs.AudioRequests("H4"), 1);
    EXPECT_EQ(AudioAfterTag(FileBytes(SongFile(QStringLiteral("同名歌 - 歌手乙")))),
              QByteArray::fromStdString(TFakeSongs::AudioBytes("H4")));
    for (int i = 0; i < int(songs.size()); ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成")) << i;

    // A second run gives every song the same name again, replacing its file.
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return MemoCount(QStringLiteral("全部下载完成")) == 2; }));
    EXPECT_EQ(SavedFiles(), files);
}

// Rows listed after a run began join it, and its end counts them: "开始下载"
// pressed while the list still fills takes the rows still to come, even when
// every song listed so far has ended before they come, and "下载" on a row
// listed since joins the run that goes (its first song held at the audio).
// The list comes in two blocks (256 rows, then the rest); the run begins when
// the first is listed, and the second waits until that has been handled.
TEST_F(DownloadTest, RowsListedAfterTheStartJoinTheRun) {
    const int total = 300;
    const int failing = 280; // the service gives no address for it
    const struct {
        const char* Name;
        bool StartAll; // "开始下载", else "下载" on row 0
        int LaterRow;  // "下载" on this row once the list is whole (-1: none)
        const char* End;
    } cases[] = {
        {"开始下载 while the list fills", true, -1, "下载结束：成功 299 首，失败 1 首"},
        {"下载 on a row listed after the start", false, failing, "下载结束：成功 1 首，失败 1 首"},
    };
    Open();
    // The first block's songs are there already (without a hash): skipped,
    // they keep the requests few.
    FForm->CheckBox_Skip->setChecked(true);
    ASSERT_TRUE(QDir().mkpath(SaveDir()));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string prefix = "C" + std::to_string(++n) + "-";
        std::vector<TFakeSong> songs;
        for (int i = 0; i < total; ++i)
            songs.push_back({prefix + std::to_string(i), "歌曲 " + prefix + std::to_string(i)});
        const auto name = [&songs](int ARow) { return QString::fromStdString(songs[size_t(ARow)].Name); };
        for (int i = 1; i < 256; ++i) {
            QFile old(SongFile(name(i)));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("x");
        }
        FSongs.SetData(songs[failing].Hash, TData::EmptyUrl);
        const std::string path = "/list" + std::to_string(n);
        FSongs.ServePage(path, songs);
        FSongs.HoldAudio(!c.StartAll);
        bool begun = false;
        const QMetaObject::Connection firstBlock = QObject::connect(
            FForm->ListView_Song->model(), &QAbstractItemModel::rowsInserted, FForm.get(), [&] {
                if (begun)
                    return;
                begun = true;
                EXPECT_LT(FForm->RowCount(), total);
                if (c.StartAll) {
                    FForm->Button_Download->click();
                    EXPECT_TRUE(WaitFor([&] {
                        const TRunProgress p = FForm->CurrentRun()->Progress();
                        return p.Songs == FForm->RowCount() && p.Saved + p.Failed == p.Songs;
                    }));
                } else {
                    FForm->ListView_Song->SetCurrentModelRow(0);
                    FForm->N1->trigger();
                }
            });
        FForm->Memo_Msg->clear();
        FForm->Edit_URL->setText(FSvc.Url(QString::fromStdString(path)));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return MemoCount(QStringLiteral("总计曲目：%1 首").arg(total)) == 1; }));
        QObject::disconnect(firstBlock);
        ASSERT_TRUE(begun);
        ASSERT_EQ(FForm->RowCount(), total);
        TDownloadRun* run = FForm->CurrentRun();
        ASSERT_NE(run, nullptr);
        if (c.LaterRow >= 0) {
            FForm->ListView_Song->SetCurrentModelRow(c.LaterRow);
            FForm->N1->trigger();
            EXPECT_EQ(FForm->CurrentRun(), run);
        }
        FSongs.HoldAudio(false);
        ASSERT_TRUE(WaitRunEnd());
        EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QString::fromUtf8(c.End));
        EXPECT_EQ(MemoCount(QString::fromUtf8(c.End)), 1);
        EXPECT_EQ(FForm->CurrentRun(), run);
        EXPECT_TRUE(FForm->配置->isEnabled());
        for (int row = 0; row < total; ++row) {
            SCOPED_TRACE(row);
            const bool queued = c.StartAll || row == 0 || row == c.LaterRow;
            const bool skipped = queued && row >= 1 && row < 256;
            const int asked = FSongs.DataRequests(songs[size_t(row)].Hash);
            if (!queued) {
                EXPECT_EQ(Remark(row), QStringLiteral("等待下载"));
                EXPECT_EQ(asked, 0);
            } else if (skipped) {
                EXPECT_EQ(Remark(row), QStringLiteral("已存在"));
                EXPECT_EQ(asked, 0);
            } else if (row == failing) {
                EXPECT_TRUE(Remark(row).startsWith(QStringLiteral("下载失败："))) << Remark(row).toStdString();
                EXPECT_EQ(asked, 1);
            } else {
                EXPECT_EQ(Remark(row), QStringLiteral("下载完成"));
                EXPECT_EQ(asked, 1);
                EXPECT_EQ(AudioAfterTag(FileBytes(SongFile(name(row)))),
                          QByteArray::fromStdString(TFakeSongs::AudioBytes(songs[size_t(row)].Hash)));
            }
        }
    }
}

TEST_F(DownloadTest, AFloodedServicePausesTheRunWhichThenCompletes) {
    FSongs.SetData(SongHash(1), TData::Flood, 1);
    FSongs.SetData(SongHash(2), TData::Status429, 1);
    OpenWith(Songs(3));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QStringLiteral("全部下载完成"));
    bool paused = false;
    for (const QString& line : FForm->MemoLines())
        paused = paused || (line.contains(QStringLiteral("请求过于频繁")) && line.contains(QStringLiteral("自动继续")));
    EXPECT_TRUE(paused) << FForm->MemoLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FSongs.DataRequests(SongHash(1)), 2);
    EXPECT_EQ(FSongs.DataRequests(SongHash(2)), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成"));
}

TEST_F(DownloadTest, ContextMenuDownloadsTheSelectedSongOnly) {
    OpenWith(Songs(3));
    FForm->ListView_Song->clearSelection();
    FForm->N1->trigger();
    EXPECT_EQ(FForm->CurrentRun(), nullptr);

    FForm->ListView_Song->SetCurrentModelRow(1);
    FForm->N1->trigger();
    EXPECT_TRUE(FForm->配置->isEnabled());
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoCount(QStringLiteral("全部下载完成")), 1);
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_EQ(Remark(1), QStringLiteral("下载完成"));
    EXPECT_EQ(Remark(0), QStringLiteral("等待下载"));
    EXPECT_EQ(Remark(2), QStringLiteral("等待下载"));
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("歌曲 1.mp3")});
}

// A song from the context menu still runs when the list is fetched anew: its
// outcome belongs to the old list and marks no row of the new one.
TEST_F(DownloadTest, AnOutcomeForAReplacedListMarksNoRow) {
    FSongs.HoldAudio(true);
    OpenWith(Songs(3));
    FForm->ListView_Song->SetCurrentModelRow(2);
    FForm->N1->trigger();
    ASSERT_TRUE(WaitFor([&] { return FSongs.Inside() == 1; }));
    // The new list holds other songs at the same rows.
    std::vector<TFakeSong> other;
    for (int i = 10; i < 14; ++i)
        other.push_back({SongHash(i), "新歌 " + std::to_string(i)});
    FSongs.ServePage("/other", other);
    Fetch("/other", 4);
    FSongs.HoldAudio(false);
    ASSERT_TRUE(WaitRunEnd());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("等待下载")) << i;
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("歌曲 2.mp3")});
    // A new run over the new list starts afresh and finishes alone.
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return MemoCount(QStringLiteral("全部下载完成")) == 2; }));
    EXPECT_TRUE(FForm->配置->isEnabled());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成")) << i;
}

TEST_F(DownloadTest, ProgressMessagesAreOnlyLogged) {
    OpenWith(Songs(3));
    auto handlers = FForm->Handlers();
    const QStringList messages = {"下载完成----0", "下载失败----2", "下载失败----x", "其他----1"};
    RunOnJobThread([&] {
        for (const QString& m : messages)
            handlers->ShowMsg(m);
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Remark(i), QStringLiteral("等待下载"));
    EXPECT_EQ(FForm->CurrentRun(), nullptr);
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(log[log.size() - messages.size() + i].endsWith(QStringLiteral("[ERROR]:") + messages[i]));
}

TEST_F(DownloadTest, ClosingDropsWaitingSongsAndWaitsForRunningOnes) {
    FSongs.HoldAudio(true);
    OpenWith(Songs(13));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return FSongs.Inside() == 5; }));
    // The five songs that start next have been asked for ahead.
    ASSERT_TRUE(WaitFor([&] { return FSongs.AllDataRequests() == 10; }));
    // Opened from inside the close: the window keeps serving events while it
    // waits for the five.
    QTimer::singleShot(0, [this] { FSongs.HoldAudio(false); });
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(FForm->DownloadGroup(), nullptr);
    EXPECT_EQ(FSongs.Inside(), 0);
    EXPECT_EQ(FSongs.AllAudioRequests(), 5);
    EXPECT_EQ(FSongs.AllDataRequests(), 10);
    EXPECT_EQ(SavedFiles().size(), 5);
    // The five ended after closing began: logged, never shown. (A progress
    // tick before the close may have shown the held transfers' "下载中 0 KB".)
    for (int i = 0; i < 13; ++i) {
        if (i < 5)
            EXPECT_TRUE(Remark(i) == QStringLiteral("下载中") || Remark(i) == QStringLiteral("下载中 0 KB"))
                << i << " " << Remark(i).toStdString();
        else
            EXPECT_EQ(Remark(i), QStringLiteral("等待下载")) << i;
    }
    EXPECT_TRUE(FForm->MemoLines().isEmpty());
    FForm.reset();
    EXPECT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
    EXPECT_EQ(FSongs.AllAudioRequests(), 5);
}

// Closing while songs wait for their next try, and while one pauses between
// song-data tries, ends every pause at once: the close returns long before
// the shortest of them would end.
TEST_F(DownloadTest, ClosingCutsEveryPauseShort) {
    using namespace std::chrono_literals;
    FService.Timings.RetryPauses = {10min, 10min, 10min};
    FService.Timings.SongDataPause = 10min;
    FSongs.SetAudio(SongHash(0), TAudio::Status503);
    FSongs.SetData(SongHash(1), TData::NoUrl);
    OpenWith(Songs(2));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] {
        return Remark(0) == QStringLiteral("下载失败,稍后重试") && FSongs.DataRequests(SongHash(1)) == 1;
    }));
    QElapsedTimer clock;
    clock.start();
    FForm->close();
    FForm.reset();
    EXPECT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
    EXPECT_LT(clock.elapsed(), 5 * 60 * 1000);
    EXPECT_EQ(FSongs.AudioRequests(SongHash(0)), 1);
    EXPECT_EQ(FSongs.DataRequests(SongHash(1)), 1);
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
    // As in the program: the transfer thread would stay a while for later
    // requests.
    TTransferThread::SetIdleTime(std::chrono::minutes(1));
    FForm->close();
    FForm.reset();
    const bool idle = StopBackgroundWork(60000);
    // Nothing of libcurl runs any more.
    EXPECT_FALSE(TTransferThread::Running());
    TTransferThread::SetIdleTime(std::chrono::milliseconds(0));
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

// Today's service, the whole road: a short link redirects to a page that
// embeds the first 100 songs and names the playlist; the list request gives
// all 250; the first source refuses, so the three chosen rows come through
// the second; the run ends with the playlist's file.
TEST_F(DownloadTest, AShortLinkListsTheWholePlaylistAndARunSavesItsPlaylistFile) {
    const std::vector<TFakeSong> list = Songs(250);
    const std::vector<TFakeSong> page(list.begin(), list.begin() + 100);
    FSvc.ServeText("/share/page", "<html><head><title>页面</title></head>" + TFakeSongs::SharePage(page) + "</html>");
    FSvc.ServeRedirect("/s/short",
                       FSvc.Url(QStringLiteral("/share/page?global_collection_id=collection_3_9&uid=1")).toStdString());
    FSongs.ServeList(list, "我的夜听");
    const int chosen[] = {5, 150, 249};
    for (int i : chosen) {
        FSongs.SetData(SongHash(i), TData::Refused30020);
        FSongs.SetInfo(SongHash(i), TFakeSongs::TInfo::Url);
    }
    Open();
    FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/s/short")));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return MemoCount(QStringLiteral("总计曲目：250 首")) == 1; }));
    ASSERT_EQ(FForm->RowCount(), 250);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(FForm->RowTexts(i).mid(0, 5),
                  QStringList({QString::number(i), QStringLiteral("歌曲 %1").arg(i), QStringLiteral("singer"),
                               QStringLiteral("3分20秒"), QString::fromStdString(SongHash(i))}));
    EXPECT_EQ(MemoCount(QStringLiteral("歌单：我的夜听")), 1);
    EXPECT_EQ(FSongs.ListPagesAsked(), (std::vector<int>{1, 2, 3}));

    FForm->Memo_Msg->clear();
    FForm->ListView_Song->SelectModelRows(QList<int>(std::begin(chosen), std::end(chosen)));
    FForm->N1->trigger();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QStringLiteral("全部下载完成"));
    for (int i : chosen) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Remark(i), QStringLiteral("下载完成"));
        EXPECT_LE(FSongs.DataRequests(SongHash(i)), 1);
        EXPECT_EQ(FSongs.InfoRequests(SongHash(i)), 1);
    }
    EXPECT_EQ(SavedFiles(), (QStringList{QStringLiteral("我的夜听.m3u8"), QStringLiteral("歌曲 150.mp3"),
                                         QStringLiteral("歌曲 249.mp3"), QStringLiteral("歌曲 5.mp3")}));
    QFile playlist(SaveDir() + QStringLiteral("/我的夜听.m3u8"));
    ASSERT_TRUE(playlist.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(playlist.readAll()), QStringLiteral("#EXTM3U\n"
                                                                    "#EXTINF:200,singer - 歌曲 5\n"
                                                                    "歌曲 5.mp3\n"
                                                                    "#EXTINF:200,singer - 歌曲 150\n"
                                                                    "歌曲 150.mp3\n"
                                                                    "#EXTINF:200,singer - 歌曲 249\n"
                                                                    "歌曲 249.mp3\n"));
}

// "保存播放列表" off: the run writes no playlist file.
TEST_F(DownloadTest, WithoutSavePlaylistNoPlaylistFileIsWritten) {
    OpenWith(Songs(2));
    FForm->CheckBox_Playlist->setChecked(false);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_FALSE(QFileInfo::exists(SaveDir() + QStringLiteral("/歌单.m3u8")));
    FForm->CheckBox_Playlist->setChecked(true);
    FForm->Memo_Msg->clear();
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(QFileInfo::exists(SaveDir() + QStringLiteral("/歌单.m3u8")));
}

} // namespace
