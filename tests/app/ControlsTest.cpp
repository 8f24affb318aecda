// The window's own controls around a run: progress while songs download,
// stopping a run, choosing rows, retrying failed songs, the save folder, skip
// and file-name choices kept across restarts, Enter in the link box, and
// names for screen readers.
#include "tests/app/AppFixture.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/HeldAudio.h"
#include "tests/support/FileWrites.h"
#include "tests/support/TinyProxy.h"

#include "app/SettingsDialog.h"
#include "client/DownloadRun.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <vector>

namespace {

using TAudio = TFakeSongs::TAudio;

// Records the folders the desktop is asked to open.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& AUrl) { Opened.append(AUrl); }
};

std::vector<TFakeSong> Songs(const std::vector<std::string>& AHashes) {
    std::vector<TFakeSong> songs;
    for (const std::string& h : AHashes)
        songs.push_back({h, "歌 " + h, "歌手" + h});
    return songs;
}

class ControlsTest : public TAppTest {
protected:
    void TearDown() override {
        FSlow.Gate.Open();
        SetFolderDialogHook({});
        TAppTest::TearDown();
    }

    void OpenWith(const std::vector<TFakeSong>& ASongs) {
        FSongs.ServePage("/share", ASongs);
        if (!FForm)
            Open();
        FForm->Memo_Msg->clear();
        FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == int(ASongs.size()) && !FForm->MemoLines().isEmpty(); }));
        FForm->Memo_Msg->clear();
    }
    bool WaitRunEnd(const QString& AStart) {
        return WaitFor([&] { return MemoLastLine().contains(QStringLiteral("==>") + AStart); });
    }
    QString Remark(int ARow) const { return FForm->RowTexts(ARow).value(5); }
    void Select(const QList<int>& ARows) {
        FForm->ListView_Song->SelectModelRows(ARows);
    }
    // The files of a folder but the playlist's (written at the end of each
    // run), sorted.
    QStringList Files(const QString& ADir) const {
        QStringList out;
        QDirIterator it(ADir, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name != QStringLiteral("歌单.m3u8"))
                out.append(name);
        }
        out.sort();
        return out;
    }
    void Restart() {
        CloseForm();
        Open();
    }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    THeldAudio FSlow{FSvc, "/audio/SLOW.mp3"};
    TFakeSongs FSongs{FSvc};
};

TEST_F(ControlsTest, ARunShowsEachSongsPercentAndTheRunsProgress) {
    OpenWith(Songs({"SLOW", "A1"}));
    FForm->Button_Download->click();
    EXPECT_TRUE(FForm->Button_Stop->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Remark(0) == QStringLiteral("下载中 50%"); })) << Remark(0).toStdString();
    ASSERT_TRUE(WaitFor([&] { return Remark(1) == QStringLiteral("下载完成"); }));
    ASSERT_TRUE(WaitFor([&] { return FForm->Label_RunStatus->text().startsWith(QStringLiteral("已完成 1/2 · 失败 0 · ")); }))
        << FForm->Label_RunStatus->text().toStdString();
    EXPECT_TRUE(FForm->Label_RunStatus->text().endsWith(QStringLiteral(" MB/s")));
    EXPECT_TRUE(FForm->ProgressBar_Run->isVisible() || !FForm->isVisible());
    EXPECT_EQ(FForm->ProgressBar_Run->value(), 1);
    EXPECT_EQ(FForm->ProgressBar_Run->maximum(), 2);
    FSlow.Gate.Open();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("全部下载完成")));
    EXPECT_EQ(Remark(0), QStringLiteral("下载完成"));
    EXPECT_FALSE(FForm->Button_Stop->isEnabled());
    QFile saved(FForm->SaveDir() + QStringLiteral("/歌 SLOW.mp3"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(AudioAfterTag(saved.readAll()).toStdString(), FSlow.Bytes);
}

// Stop returns while the service is still sending: the running transfer is
// aborted with no partial file, waiting songs go back to waiting, a failed
// song keeps its reason, and the pane counts them.
TEST_F(ControlsTest, StopEndsTheRunAtOnceAndCountsWhatIsLeft) {
    FSongs.SetData("F1", TFakeSongs::TData::EmptyUrl);
    std::vector<TFakeSong> songs = Songs({"F1", "SLOW"});
    for (int i = 0; i < 6; ++i)
        songs.push_back({"W" + std::to_string(i), "等 " + std::to_string(i)});
    FSongs.HoldAudio(true);
    OpenWith(songs);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] { return Remark(1) == QStringLiteral("下载中 50%") && Remark(0).startsWith(QStringLiteral("下载失败：")); }));
    ASSERT_TRUE(WaitFor([&] { return FSongs.Inside() == 4; })); // W0..W3 held, W4 and W5 wait
    FForm->Button_Stop->click();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("已停止：")));
    EXPECT_EQ(MemoLastLine().section(QStringLiteral("==>"), 1), QStringLiteral("已停止：成功 0 首，失败 1 首，未下载 7 首"));
    EXPECT_TRUE(Remark(0).startsWith(QStringLiteral("下载失败：服务没有给出播放地址")));
    for (int r = 1; r < 8; ++r)
        EXPECT_EQ(Remark(r), QStringLiteral("等待下载")) << r;
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_FALSE(FForm->Button_Stop->isEnabled());
    EXPECT_EQ(Files(FForm->SaveDir()), QStringList());
    EXPECT_EQ(FSongs.AudioRequests("W4") + FSongs.AudioRequests("W5"), 0);
}

// What the controls of the run's values show is what the runs use: they are
// disabled from the start of any run until no run goes, "下载" (which leaves
// 配置 enabled) and a run over a list fetched since included.
TEST_F(ControlsTest, TheRunsValuesCannotChangeWhileARunGoes) {
    OpenWith(Songs({"SLOW", "A"}));
    const QList<QWidget*> values = {FForm->Edit_SaveDir,    FForm->Button_ChangeDir,  FForm->CheckBox_Skip,
                                    FForm->ComboBox_Pattern, FForm->CheckBox_Tags,    FForm->CheckBox_Lyrics,
                                    FForm->CheckBox_Playlist,
                                    FForm->Edit_ProxyHost,   FForm->SpinEdit_ProxyPort, FForm->Edit_ProxyUser,
                                    FForm->Edit_ProxyPassword};
    const auto enabled = [&values] {
        QStringList names;
        for (const QWidget* w : values)
            if (w->isEnabled())
                names << w->objectName();
        return names.join(QLatin1Char(' ')).toStdString();
    };
    const std::string all = enabled();
    ASSERT_EQ(all.empty(), false);
    EXPECT_EQ(QString::fromStdString(all).split(QLatin1Char(' ')).size(), values.size());

    Select({0});
    FForm->N1->trigger();
    EXPECT_EQ(enabled(), "");
    EXPECT_TRUE(FForm->配置->isEnabled());
    EXPECT_TRUE(FForm->Button_Test->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Remark(0) == QStringLiteral("下载中 50%"); }));

    // Another list, one of its songs downloaded while the first run still goes.
    FSongs.ServePage("/other", Songs({"B"}));
    FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/other")));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == 1 && !FForm->MemoLines().isEmpty(); }));
    FForm->Memo_Msg->clear();
    Select({0});
    FForm->N1->trigger();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("全部下载完成")));
    EXPECT_EQ(Remark(0), QStringLiteral("下载完成"));
    EXPECT_EQ(enabled(), "");
    FSlow.Gate.Open();
    ASSERT_TRUE(WaitFor([&] { return enabled() == all; })) << enabled();
    EXPECT_EQ(Files(FForm->SaveDir()), (QStringList{QStringLiteral("歌 B.mp3"), QStringLiteral("歌 SLOW.mp3")}));

    // "开始下载" disables 配置 as a whole as well; its end enables both.
    FForm->Button_Download->click();
    EXPECT_FALSE(FForm->配置->isEnabled());
    EXPECT_EQ(enabled(), "");
    ASSERT_TRUE(WaitFor([&] { return FForm->配置->isEnabled(); }));
    EXPECT_EQ(enabled(), all);
}

TEST_F(ControlsTest, SelectedRowsAndFailedRowsAreQueuedFromTheMenu) {
    FSongs.SetAudio("B", TAudio::Status404, 1);
    OpenWith(Songs({"A", "B", "C", "D"}));
    Select({3, 1});
    FForm->N1->trigger();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("下载结束：成功 1 首，失败 1 首")));
    EXPECT_EQ(Remark(3), QStringLiteral("下载完成"));
    EXPECT_TRUE(Remark(1).startsWith(QStringLiteral("下载失败：")));
    EXPECT_EQ(Remark(0), QStringLiteral("等待下载"));
    EXPECT_EQ(Remark(2), QStringLiteral("等待下载"));
    // Only the failed row goes again.
    FForm->N2->trigger();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("全部下载完成")));
    EXPECT_EQ(Remark(1), QStringLiteral("下载完成"));
    EXPECT_EQ(FSongs.AudioRequests("B"), 2);
    EXPECT_EQ(FSongs.AudioRequests("A") + FSongs.AudioRequests("C"), 0);
    EXPECT_EQ(FSongs.AudioRequests("D"), 1);
}

// The folder, skip and pattern choices are used by the next run and come back
// after a restart; the default folder is never written out.
TEST_F(ControlsTest, FolderSkipAndPatternChoicesAreUsedAndKept) {
    const QString chosen = Path(QStringLiteral("我的歌"));
    SetFolderDialogHook([&](QWidget*, const QString&) { return chosen; });
    OpenWith(Songs({"A", "B"}));
    FForm->Button_ChangeDir->click();
    EXPECT_EQ(FForm->Edit_SaveDir->text(), chosen);
    EXPECT_EQ(FForm->SaveDir(), chosen);
    FForm->ComboBox_Pattern->setCurrentIndex(1);
    FForm->CheckBox_Skip->setChecked(true);
    // Lyrics beside the song, no tags: the file is the audio as served.
    FForm->CheckBox_Tags->setChecked(false);
    FForm->CheckBox_Lyrics->setChecked(true);
    FForm->CheckBox_Playlist->setChecked(false);
    FSongs.SetSongFields("B", {"", "", "", "", "[ti:歌 B]\n[00:01.00]第一句\n", 200000});
    ASSERT_TRUE(QDir().mkpath(chosen));
    {
        QFile existing(chosen + QStringLiteral("/歌手A - 歌 A.mp3"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("MINE");
    }
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("全部下载完成")));
    EXPECT_EQ(Remark(0), QStringLiteral("已存在"));
    EXPECT_EQ(Remark(1), QStringLiteral("下载完成"));
    EXPECT_EQ(FSongs.AllDataRequests(), 1);
    EXPECT_EQ(Files(chosen), (QStringList{QStringLiteral("歌手A - 歌 A.mp3"), QStringLiteral("歌手B - 歌 B.lrc"),
                                          QStringLiteral("歌手B - 歌 B.mp3")}));
    QFile song(chosen + QStringLiteral("/歌手B - 歌 B.mp3"));
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    EXPECT_EQ(AudioAfterTag(song.readAll()).toStdString(), TFakeSongs::AudioBytes("B"));

    Restart();
    EXPECT_EQ(FForm->Edit_SaveDir->text(), chosen);
    EXPECT_TRUE(FForm->CheckBox_Skip->isChecked());
    EXPECT_FALSE(FForm->CheckBox_Tags->isChecked());
    EXPECT_TRUE(FForm->CheckBox_Lyrics->isChecked());
    EXPECT_FALSE(FForm->CheckBox_Playlist->isChecked());
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/歌单.m3u8")));
    EXPECT_EQ(FForm->ComboBox_Pattern->currentIndex(), 1);
    // Choosing the default folder again stores no path.
    SetFolderDialogHook([&](QWidget*, const QString&) { return FForm->DefaultSaveFolder(); });
    FForm->Button_ChangeDir->click();
    EXPECT_EQ(FForm->Edit_SaveDir->text(), QString());
    EXPECT_EQ(FForm->SaveDir(), FForm->DefaultSaveFolder());
    CloseForm();
    TIniFile ini(Path(QStringLiteral("tivrel.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("保存目录"), QStringLiteral("<none>")), QString());
}

TEST_F(ControlsTest, ASettingsFileOfAnOlderVersionLoadsWithTheDefaults) {
    {
        TIniFile ini(Path(QStringLiteral("tivrel.ini")));
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("歌单地址"), QStringLiteral("https://example.invalid/x"));
    }
    Open();
    EXPECT_EQ(FForm->Edit_URL->text(), QStringLiteral("https://example.invalid/x"));
    EXPECT_EQ(FForm->Edit_SaveDir->text(), QString());
    EXPECT_FALSE(FForm->CheckBox_Skip->isChecked());
    EXPECT_TRUE(FForm->CheckBox_Tags->isChecked());
    EXPECT_FALSE(FForm->CheckBox_Lyrics->isChecked());
    EXPECT_TRUE(FForm->CheckBox_Playlist->isChecked());
    EXPECT_EQ(FForm->ComboBox_Pattern->currentIndex(), 0);
    EXPECT_TRUE(FForm->Dialog_Settings->CheckBox_WatchClipboard->isChecked());
    EXPECT_EQ(FForm->SaveDir(), Path(QStringLiteral("自动保存目录")));
}

// Every entry the window keeps, under the keys, sections and values that
// files written by earlier versions hold: each control shows its entry, and
// closing writes the same lines back.
TEST_F(ControlsTest, EveryStoredEntryLoadsAndIsWrittenBackAsItWas) {
    QByteArray geometry;
    {
        Open();
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->setGeometry(20, 30, 760, 560);
        QCoreApplication::processEvents();
        geometry = FForm->saveGeometry().toBase64();
        FForm->hide();
        FForm.reset();
    }
    const QByteArray main = "\xEF\xBB\xBF[Main]\r\n"
                            "歌单地址=https://example.invalid/list?id=1\r\n"
                            "保存目录=" + Path(QStringLiteral("我的歌")).toUtf8() + "\r\n"
                            "跳过已下载=1\r\n"
                            "文件名格式=1\r\n"
                            "写入标签=0\r\n"
                            "保存歌词=1\r\n"
                            "保存播放列表=0\r\n"
                            "代理主机=proxy.example.invalid\r\n"
                            "代理端口=3128\r\n"
                            "代理用户=tivrel\r\n"
                            "留意剪贴板=0\r\n"
                            "界面语言=2\r\n"
                            "音质=2\r\n";
    {
        QFile file(Path(QStringLiteral("tivrel.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(main + "[Window]\r\nGeometry=" + geometry + "\r\n");
    }
    Open();
    EXPECT_EQ(FForm->Edit_URL->text(), QStringLiteral("https://example.invalid/list?id=1"));
    EXPECT_EQ(FForm->Edit_SaveDir->text(), Path(QStringLiteral("我的歌")));
    EXPECT_TRUE(FForm->CheckBox_Skip->isChecked());
    EXPECT_EQ(FForm->ComboBox_Pattern->currentIndex(), 1);
    EXPECT_FALSE(FForm->CheckBox_Tags->isChecked());
    EXPECT_TRUE(FForm->CheckBox_Lyrics->isChecked());
    EXPECT_FALSE(FForm->CheckBox_Playlist->isChecked());
    EXPECT_EQ(FForm->Edit_ProxyHost->text(), QStringLiteral("proxy.example.invalid"));
    EXPECT_EQ(FForm->SpinEdit_ProxyPort->value(), 3128);
    EXPECT_EQ(FForm->Edit_ProxyUser->text(), QStringLiteral("tivrel"));
    EXPECT_FALSE(FForm->Dialog_Settings->CheckBox_WatchClipboard->isChecked());
    EXPECT_EQ(FForm->Dialog_Settings->ComboBox_UiLanguage->currentIndex(), 2);
    EXPECT_EQ(FForm->Dialog_Settings->ComboBox_Quality->currentIndex(), 2);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    EXPECT_EQ(FForm->size(), QSize(760, 560));
    CloseForm();
    QFile file(Path(QStringLiteral("tivrel.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    EXPECT_TRUE(after.startsWith(main + "[Window]\r\nGeometry=")) << after.toStdString();
    // The choices, then the window's size and place, its list's columns and
    // the line between the list and the pane.
    EXPECT_EQ(after.count("\n"), 18) << after.toStdString();
}

// Closing the window writes the settings file once, whole: the ten choices
// and the window's size and place together.
TEST_F(ControlsTest, ClosingWritesTheSettingsFileOnce) {
    const QString iniPath = Path(QStringLiteral("tivrel.ini"));
    Open();
    FForm->CheckBox_Skip->setChecked(true);
    FForm->CheckBox_Lyrics->setChecked(true);
    FForm->ComboBox_Pattern->setCurrentIndex(1);
    FForm->Edit_ProxyHost->setText(QStringLiteral("proxy.example.invalid"));
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    TFileWrites writes(iniPath);
    CloseForm();
    const TFileWrites::TCount count = writes.Take();
    EXPECT_EQ(count.PutInPlace, 1);
    EXPECT_EQ(count.WrittenInPlace, 0);
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const char* entry : {"跳过已下载=1", "保存歌词=1", "文件名格式=1", "代理主机=proxy.example.invalid",
                              "写入标签=1", "代理端口=8080", "[Window]\nGeometry="})
        EXPECT_TRUE(text.contains(entry)) << entry << "\n" << text.toStdString();

    // A second window closed without a change writes it once again.
    Open();
    CloseForm();
    EXPECT_EQ(writes.Take().PutInPlace, 1);
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(ControlsTest, TheWindowsSizeAndPlaceComeBack) {
    Open();
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->setGeometry(20, 30, 760, 560);
    QCoreApplication::processEvents();
    Restart();
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    EXPECT_EQ(FForm->geometry(), QRect(20, 30, 760, 560));
}

TEST_F(ControlsTest, EnterInTheLinkBoxFetchesAndOpenDirAsksTheDesktop) {
    FSongs.ServePage("/share", Songs({"A", "B", "C"}));
    Open();
    FForm->Edit_URL->setText(QStringLiteral("分享歌单：") + FSvc.Url(QStringLiteral("/share")) + QStringLiteral(" 快来听"));
    QTest::keyClick(FForm->Edit_URL, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == 3; }));

    TUrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    FForm->Button_OpenDir->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.Opened.size(), 1);
    EXPECT_EQ(recorder.Opened[0].toLocalFile(), FForm->SaveDir());
}

// What a screen reader is given of each node of the window's accessibility
// tree, walked from the window down.
struct TReadNode {
    QObject* Object = nullptr;
    QAccessible::Role Role = QAccessible::NoRole;
    QString Name;
    QString Value;
    QString Description;
    bool Invisible = false;
};

void WalkAccessible(QAccessibleInterface* AIface, QList<TReadNode>& AOut) {
    if (!AIface || !AIface->isValid())
        return;
    AOut.append({AIface->object(), AIface->role(), AIface->text(QAccessible::Name), AIface->text(QAccessible::Value),
                 AIface->text(QAccessible::Description), bool(AIface->state().invisible)});
    for (int i = 0; i < AIface->childCount(); ++i)
        WalkAccessible(AIface->child(i), AOut);
}

QList<TReadNode> ReadWindow(QWidget* AWindow) {
    QList<TReadNode> nodes;
    WalkAccessible(QAccessible::queryAccessibleInterface(AWindow), nodes);
    return nodes;
}

TReadNode NodeOf(const QList<TReadNode>& ANodes, QObject* AObject) {
    for (const TReadNode& node : ANodes)
        if (node.Object == AObject)
            return node;
    return {};
}

// Every control and every status value of the window can be read by a
// screen reader, by its name or its value, mid-run: controls whose text never
// changes are named by it, labels whose text changes are read as they are
// now, the remarks as the list shows them, the save folder even when it is
// the default.
TEST_F(ControlsTest, AScreenReaderCanReadEveryControlAndStatus) {
    OpenWith(Songs({"SLOW", "A"}));
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));

    // The save folder, the default one first, then one chosen.
    const QString defaultDir = QDir::toNativeSeparators(FForm->DefaultSaveFolder());
    TReadNode box = NodeOf(ReadWindow(FForm.get()), FForm->Edit_SaveDir);
    EXPECT_EQ(box.Name, QStringLiteral("保存目录："));
    EXPECT_EQ(box.Value, QString());
    EXPECT_EQ(box.Description, QStringLiteral("正在使用默认目录：") + defaultDir);
    const QString chosen = Path(QStringLiteral("选的目录"));
    SetFolderDialogHook([&](QWidget*, const QString&) { return chosen; });
    FForm->Button_ChangeDir->click();
    box = NodeOf(ReadWindow(FForm.get()), FForm->Edit_SaveDir);
    EXPECT_EQ(box.Value, chosen);
    EXPECT_EQ(box.Description, QStringLiteral("正在使用：") + QDir::toNativeSeparators(chosen));

    // Mid-run: a song downloading, one done, the status line and the panels
    // moved on from their first texts.
    const QString firstTime = FForm->PanelText(0);
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] {
        return Remark(0) == QStringLiteral("下载中 50%") && Remark(1) == QStringLiteral("下载完成") &&
               FForm->Label_RunStatus->text().startsWith(QStringLiteral("已完成 1/2")) &&
               FForm->PanelText(0) != firstTime;
    }));
    const QList<TReadNode> nodes = ReadWindow(FForm.get());

    // Texts that change are read as they are now, never under a name of
    // their own; texts that never change name their control.
    for (QLabel* status : {FForm->findChild<QLabel*>(QStringLiteral("Panel0")),
                           FForm->findChild<QLabel*>(QStringLiteral("Panel1")), FForm->Label_RunStatus}) {
        ASSERT_TRUE(status);
        EXPECT_EQ(status->accessibleName(), QString()) << status->objectName().toStdString();
        EXPECT_EQ(NodeOf(nodes, status).Name, status->text()) << status->objectName().toStdString();
    }
    EXPECT_TRUE(NodeOf(nodes, FForm->findChild<QLabel*>(QStringLiteral("Panel1")))
                    .Name.startsWith(QStringLiteral("工作线程数：")));
    int fixed = 0;
    for (QAbstractButton* b : FForm->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty())
            continue;
        EXPECT_EQ(b->accessibleName(), b->text()) << b->objectName().toStdString();
        ++fixed;
    }
    for (QLabel* l : {FForm->Label_URL, FForm->Label_SaveDir, FForm->Label_Pattern, FForm->Label_ProxyHost,
                      FForm->Label_ProxyPort, FForm->Label_ProxyUser, FForm->Label_ProxyPassword}) {
        EXPECT_EQ(l->accessibleName(), l->text()) << l->objectName().toStdString();
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << l->buddy()->objectName().toStdString();
    }
    for (QGroupBox* g : FForm->findChildren<QGroupBox*>())
        EXPECT_EQ(g->accessibleName(), g->title()) << g->objectName().toStdString();
    // The settings dialog's close button and check box, the clipboard bar's
    // two buttons, 使用我的登录信息 and 导出诊断信息 among them.
    EXPECT_EQ(fixed, 16);

    // The remarks, cell by cell, as the list shows them.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(FForm->ListView_Song);
    ASSERT_TRUE(list && list->tableInterface());
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 5);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->text(QAccessible::Name), Remark(row));
    }

    // Every control that shows is reached from the window and read by its
    // name or its value; so is every cell of the list that shows.
    int controls = 0;
    for (QWidget* w : FForm->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) ||
                             qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) ||
                             qobject_cast<QTreeView*>(w) || qobject_cast<QProgressBar*>(w) ||
                             qobject_cast<QPlainTextEdit*>(w);
        // The parts of a spin box or combo box are read through it.
        if (!control || !w->isVisible() || w->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        const auto it = std::find_if(nodes.begin(), nodes.end(), [w](const TReadNode& ANode) { return ANode.Object == w; });
        ASSERT_NE(it, nodes.end()) << w->objectName().toStdString();
        EXPECT_FALSE(it->Name.isEmpty() && it->Value.isEmpty()) << w->objectName().toStdString();
        ++controls;
    }
    // 配置 with its 23 controls and labels, 歌单信息 with two buttons and the
    // list, 下载地址 with the pane, two panels, the progress bar and the
    // status line (the name and version panels are hidden mid-run).
    EXPECT_EQ(controls, 34);
    int cells = 0;
    for (const TReadNode& node : nodes) {
        if (node.Object || node.Invisible ||
            (node.Role != QAccessible::TreeItem && node.Role != QAccessible::ColumnHeader))
            continue;
        EXPECT_FALSE(node.Name.isEmpty()) << "a cell of role 0x" << std::hex << int(node.Role);
        ++cells;
    }
    EXPECT_EQ(cells, 6 + 2 * 5); // the headers, and the rows without their hidden hash
    FSlow.Gate.Open();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("全部下载完成")));
}

// The window mid-run at its smallest size and at 1600×1000: every button
// whole inside it. With TIVREL_SCREENSHOT_DIR set the two pictures are kept
// there (docs/ holds the ones looked at).
TEST_F(ControlsTest, MidRunWindowAtTheSmallestAndALargeSize) {
    FSongs.SetAudio("B", TAudio::Status404);
    OpenWith(Songs({"SLOW", "A", "B", "C", "D", "E", "F", "G"}));
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] {
        return Remark(0) == QStringLiteral("下载中 50%") && Remark(2).startsWith(QStringLiteral("下载失败：")) &&
               Remark(7) == QStringLiteral("下载完成");
    }));
    const QString dir = qEnvironmentVariable("TIVREL_SCREENSHOT_DIR");
    const struct {
        QSize Size;
        const char* Name;
    } sizes[] = {{FForm->minimumSize(), "window-min.png"}, {QSize(1600, 1000), "window-1600x1000.png"}};
    for (const auto& s : sizes) {
        FForm->resize(s.Size);
        ASSERT_TRUE(WaitFor([&] { return FForm->size() == s.Size; }));
        QCoreApplication::processEvents(); // the layout's own request
        if (!dir.isEmpty())
            QTest::qWait(400); // two progress readings, for the picture
        const QImage shot = FForm->grab().toImage();
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), s.Size);
        QList<QWidget*> whole;
        for (QPushButton* b : FForm->findChildren<QPushButton*>())
            if (b->isVisibleTo(FForm.get()))
                whole.append(b);
        for (QLineEdit* e : FForm->配置->findChildren<QLineEdit*>())
            if (!e->objectName().startsWith(QStringLiteral("qt_"))) // the spin box's own
                whole.append(e);
        whole.append(FForm->SpinEdit_ProxyPort);
        for (QWidget* w : whole) {
            EXPECT_TRUE(FForm->rect().contains(QRect(w->mapTo(FForm.get(), QPoint(0, 0)), w->size())))
                << w->objectName().toStdString();
            EXPECT_GE(w->width(), 40) << w->objectName().toStdString();
        }
        if (!dir.isEmpty()) {
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QString::fromUtf8(s.Name)));
        }
    }
    FSlow.Gate.Open();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("下载结束：")));
}

// The proxy's host, port and user are kept in the settings file; its password
// never is. Tests reach no secret store (the test main points the session
// bus at nowhere), so the password is kept for the session and the pane says so.
TEST_F(ControlsTest, TheProxyIsKeptButItsPasswordOnlyForTheSession) {
    const QString password = QStringLiteral("Pw-0042-never-on-disk");
    Open();
    FForm->Edit_ProxyHost->setText(QStringLiteral("proxy.example.invalid"));
    FForm->SpinEdit_ProxyPort->setValue(3128);
    FForm->Edit_ProxyUser->setText(QStringLiteral("tivrel"));
    FForm->Edit_ProxyPassword->setText(password);
    emit FForm->Edit_ProxyPassword->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return FForm->MemoLines().join(QLatin1Char('\n')).contains(QStringLiteral("只在本次运行中保留")); }));
    Restart();
    EXPECT_EQ(FForm->Edit_ProxyHost->text(), QStringLiteral("proxy.example.invalid"));
    EXPECT_EQ(FForm->SpinEdit_ProxyPort->value(), 3128);
    EXPECT_EQ(FForm->Edit_ProxyUser->text(), QStringLiteral("tivrel"));
    EXPECT_EQ(FForm->Edit_ProxyPassword->text(), QString());
    // Said again at the start, as a login without its password will fail.
    ASSERT_TRUE(WaitFor([&] { return FForm->MemoLines().join(QLatin1Char('\n')).contains(QStringLiteral("只在本次运行中保留")); }));
    CloseForm();
    TQLog::Instance().Flush();
    QDirIterator it(FDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << f.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)))
            << f.fileName().toStdString();
        ++files;
    }
    EXPECT_GE(files, 2); // the settings file and the log at least
}

// The fetch and every song of a run go through the proxy of the fields, with
// its login; a host that is not one stops before any request.
TEST_F(ControlsTest, FetchAndRunGoThroughTheProxyOfTheFields) {
    TTinyProxy proxy(QStringLiteral("tivrel"), QStringLiteral("Pw-4711-secret"));
    ASSERT_TRUE(proxy.Running()) << proxy.Problem().toStdString();
    Open();
    FForm->Edit_ProxyHost->setText(QStringLiteral("127.0.0.1"));
    FForm->SpinEdit_ProxyPort->setValue(proxy.Port());
    FForm->Edit_ProxyUser->setText(QStringLiteral("tivrel"));
    FForm->Edit_ProxyPassword->setText(QStringLiteral("Pw-4711-secret"));
    OpenWith(Songs({"A", "B", "C"}));
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd(QStringLiteral("全部下载完成")));
    // One tunnel at least for the page and for the songs; tinyproxy logs each.
    const int tunnels = proxy.Log().count(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(QUrl(FSvc.BaseUrl()).port()));
    EXPECT_GE(tunnels, 2) << proxy.Log().toStdString();
    EXPECT_EQ(Files(FForm->SaveDir()).size(), 3);

    // A host that is not one stops both buttons before anything is asked:
    // no run starts over the listed songs, no fetch is posted.
    const size_t requests = FSvc.Requests().size();
    FForm->Edit_ProxyHost->setText(QStringLiteral("http://127.0.0.1:%1/").arg(proxy.Port()));
    FForm->Memo_Msg->clear();
    FForm->Button_Download->click();
    EXPECT_TRUE(MemoLastLine().contains(QStringLiteral("不是有效的主机名"))) << MemoLastLine().toStdString();
    EXPECT_FALSE(FForm->Button_Stop->isEnabled()) << "a run was made";
    FForm->Memo_Msg->clear();
    FForm->Button_Test->click();
    EXPECT_TRUE(MemoLastLine().contains(QStringLiteral("不是有效的主机名"))) << MemoLastLine().toStdString();
    EXPECT_EQ(FForm->RowCount(), 0);
    // A fetch posted all the same would have asked by the time the pool is idle.
    ASSERT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
    EXPECT_EQ(FSvc.Requests().size(), requests);

    // A wrong password: the proxy refuses, the cause is shown, the password is not.
    FForm->Edit_ProxyHost->setText(QStringLiteral("127.0.0.1"));
    FForm->Edit_ProxyPassword->setText(QStringLiteral("Wrong-0815-guess"));
    FForm->Memo_Msg->clear();
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return MemoLastLine().contains(QStringLiteral("歌单打开失败：")); }));
    EXPECT_FALSE(FForm->MemoLines().join(QLatin1Char('\n')).contains(QStringLiteral("Wrong-0815-guess")));
}

// With a secret store (the ctest entry secret_store runs this under a session
// bus of its own with gnome-keyring): the password is kept there, comes back
// after a restart without a notice, and an emptied field deletes it.
TEST_F(ControlsTest, TheProxyPasswordComesBackFromTheSecretStore) {
    if (!qEnvironmentVariableIsSet("TIVREL_TEST_SECRET_BUS"))
        GTEST_SKIP() << "needs a secret service: run by the ctest entry secret_store";
    const QString password = QStringLiteral("Pw-0042-in-the-keyring");
    Open();
    FForm->Edit_ProxyHost->setText(QStringLiteral("127.0.0.1"));
    FForm->Edit_ProxyUser->setText(QStringLiteral("tivrel"));
    FForm->Edit_ProxyPassword->setText(password);
    emit FForm->Edit_ProxyPassword->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return ReadSecretNow(ProxyPasswordKey(), 5000).Value == password; }, 20000));
    Restart();
    ASSERT_TRUE(WaitFor([&] { return FForm->Edit_ProxyPassword->text() == password; }, 20000));
    EXPECT_FALSE(FForm->MemoLines().join(QLatin1Char('\n')).contains(QStringLiteral("密钥服务")));
    QFile ini(Path(QStringLiteral("tivrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(password.toUtf8()));

    FForm->Edit_ProxyPassword->clear();
    emit FForm->Edit_ProxyPassword->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return ReadSecretNow(ProxyPasswordKey(), 5000).End == TSecretEnd::NotFound; }, 20000));
}

} // namespace

#include "ControlsTest.moc"
