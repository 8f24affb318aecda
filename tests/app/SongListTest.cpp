// The song list on its model: what each row's state shows (kind, remark,
// tooltip, colour that reads on light and dark), the columns that share the
// width, the commands that copy and open, and the list's columns kept.
#include "tests/app/AppFixture.h"

#include "app/SettingsDialog.h"
#include "app/SongDelegate.h"
#include "app/SongModel.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"

#include <QComboBox>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QHeaderView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>

namespace {

// One expected row of the table test: What names the case in a failure message, and Remark is
// UTF-8 text turned into a QString at the comparison.
struct TRowCase {
    const char* What;
    TRunRow Row;
    TSongModel::TRowKind Kind;
    const char* Remark;
};

// Builds a row by hand, so the state tests need no window or service. The -1 defaults stand for
// sizes not known: a running row with neither size counts as asking, and one with bytes received
// but no total as transferring.
TRunRow MakeRow(TSongState AState, qint64 AReceived = -1, qint64 ATotal = -1, bool AExisting = false,
                const char* AReason = "") {
    TRunRow row;
    row.Song.SongName = QStringLiteral("歌");
    row.State = AState;
    row.Received = AReceived;
    row.Total = ATotal;
    row.Existing = AExisting;
    row.Reason = QString::fromUtf8(AReason);
    return row;
}

// What a row shows for each state the run reports.
TEST(SongModelTest, EachStateHasItsKindAndItsRemark) {
    // With a total the remark gives a share: 512 of 1024 bytes is 50%. Without one it gives the
    // amount: 2 * 1024 * 1024 bytes is 2.0 MB. A retrying row leaves its reason out of the remark,
    // while a failed one appends it.
    const TRowCase cases[] = {
        {"listed, not yet in a run", MakeRow(TSongState::Waiting), TSongModel::KindWaiting, "等待下载"},
        {"running, its address asked", MakeRow(TSongState::Running), TSongModel::KindAsking, "下载中"},
        {"its audio coming", MakeRow(TSongState::Running, 512, 1024), TSongModel::KindTransferring, "下载中 50%"},
        {"its audio coming, length unknown", MakeRow(TSongState::Running, 2 * 1024 * 1024, -1),
         TSongModel::KindTransferring, "下载中 2.0 MB"},
        {"saved", MakeRow(TSongState::Saved), TSongModel::KindSaved, "下载完成"},
        {"its file was there", MakeRow(TSongState::Saved, -1, -1, true), TSongModel::KindSkipped, "已存在"},
        {"waiting to retry", MakeRow(TSongState::RetryWaiting, -1, -1, false, "HTTP 503"), TSongModel::KindRetrying,
         "下载失败,稍后重试"},
        {"failed for good", MakeRow(TSongState::Failed, -1, -1, false, "需要付费"), TSongModel::KindFailed,
         "下载失败：需要付费"},
    };
    for (const TRowCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(TSongModel::KindOf(c.Row), c.Kind);
        EXPECT_EQ(RowRemark(c.Row), QString::fromUtf8(c.Remark));
    }
}

TEST(SongModelTest, EveryStatesColourReadsOnALightAndADarkBase) {
    QPalette light, dark;
    light.setColor(QPalette::Base, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    // A base of the desktop's own, between the two.
    QPalette grey;
    // The hardest of the three bases. By the usual WCAG luminance formula, white on this grey
    // reaches only about 4.48:1 and black about 4.69:1, so a colour must be nearly black to pass
    // 4.5 here.
    grey.setColor(QPalette::Base, QColor(0x77, 0x77, 0x77));
    // Kinds are walked by number from 0 to KindCount - 1, so a kind added before KindCount is
    // checked here too, with no change to this test.
    for (int kind = 0; kind < TSongModel::KindCount; ++kind)
        for (const QPalette* palette : {&light, &dark, &grey}) {
            const QColor base = palette->color(QPalette::Base);
            const QColor text = TSongModel::KindColor(TSongModel::TRowKind(kind), *palette);
            EXPECT_GE(TSongModel::Contrast(text, base), 4.5) << "kind " << kind << " on " << base.name().toStdString();
        }
    // The measure itself: black on white is 21:1, a colour on itself 1:1.
    EXPECT_NEAR(TSongModel::Contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(TSongModel::Contrast(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0, 0.01);
}

TEST(SongModelTest, ASongWaitingToRetrySaysWhenAndWhichTry) {
    TRunRow row = MakeRow(TSongState::RetryWaiting, -1, -1, false, "HTTP 503");
    row.Tries = 1;
    // One fixed time serves both NextTry and RetryText, so the seconds shown do not depend on how
    // fast the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 11.5 s left shows as 12, not cut down to 11. Tries counts the tries already made, so 1
    // announces the second.
    row.NextTry = now.addMSecs(11500);
    EXPECT_EQ(TSongModel::RetryText(row, now), QStringLiteral("12 秒后第 2 次重试"));
    row.NextTry = now.addSecs(-3); // its try is due
    // A time already past is held at 0 seconds, never shown as negative.
    EXPECT_EQ(TSongModel::RetryText(row, now), QStringLiteral("0 秒后第 2 次重试"));
    // The speed is in bytes per second: 1536 * 1024 is 1.5 MB/s. A speed of 0 leaves only the
    // percentage.
    EXPECT_EQ(TSongDelegate::BarText(37, 1536 * 1024), QStringLiteral("37% · 1.5 MB/s"));
    EXPECT_EQ(TSongDelegate::BarText(5, 0), QStringLiteral("5%"));
}

// Drives the real window against a fake service: List() serves songs and lists them, RunAll()
// downloads them, and the tests then compare what the window, the presenter and the model say
// about each row.
class SongListTest : public TAppTest {
protected:
    void TearDown() override {
        // The hook set by a test holds a reference to that test's local list, so it is taken out
        // before the base class tears the window down and before another test runs.
        SetFolderOpenerHook({});
        TAppTest::TearDown();
    }
    void List(const std::vector<TFakeSong>& ASongs) { ListPage(FSongs, FSvc.Url(QStringLiteral("/share")), ASongs); }
    void RunAll() {
        // Emptied first, so that a message found in the pane afterwards comes from this run and
        // not from the listing.
        FForm->Memo_Msg->clear();
        FForm->Button_Download->click();
        // The run counts as over when download and settings are enabled again and stop is not.
        // ASSERT_TRUE returns from the function it stands in, so this method has to stay void.
        ASSERT_TRUE(WaitFor([&] { return FForm->Button_Download->isEnabled() && FForm->配置->isEnabled() &&
                                         !FForm->Button_Stop->isEnabled(); }));
    }
    TSongModel& Model() const { return *FForm->FSongModel; }

    // The order of these three matters: members are built as declared, and both the redirection
    // and the fake songs take FSvc in their initialisers. They are destroyed in reverse, so FSvc
    // outlives both.
    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

// Asked at 高品 without the record's 320hash, a song is saved at the standard
// quality: its remark stays "下载完成", its tooltip and the pane say what was
// saved.
TEST_F(SongListTest, ASongSavedBelowTheQualityAskedSaysSo) {
    List({{"A1", "Song A", "Singer A"}});
    FForm->Dialog_Settings->ComboBox_Quality->setCurrentIndex(1);
    RunAll();
    ASSERT_TRUE(WaitFor([&] { return FForm->RowTexts(0).value(5) == QStringLiteral("下载完成"); }));
    // Model data is read after Flush() in these tests, while RowTexts() above is waited on without
    // it.
    Model().Flush();
    EXPECT_EQ(Model().data(Model().index(0, TSongModel::ColRemark), Qt::ToolTipRole).toString(),
              QStringLiteral("下载完成\n高品不可用，已保存标准音质"));
    ASSERT_TRUE(WaitFor([&] {
        return FForm->Memo_Msg->toPlainText().contains(QStringLiteral("「Song A」高品不可用，已保存标准音质"));
    }));
}

TEST_F(SongListTest, RowsShowTheirStateAndTheCommandsCopyAndOpen) {
    List({{"A1", "Song A", "Singer A"}, {"B2", "Song B", "Singer B"}, {"C3", "Song C", "Singer C"}});
    // Set after the listing and before the run: the song is listed like the others and refused
    // only when its download is asked for.
    FSongs.SetData("B2", TFakeSongs::TData::Paid);
    RunAll();
    ASSERT_TRUE(WaitFor([&] { return FForm->RowTexts(1).value(5).startsWith(QStringLiteral("下载失败：")); }));
    // The reason is taken from the presenter and reused in the clipboard checks below, so the test
    // does not fix its wording.
    const QString reason = FForm->Presenter().Row(1).Reason;
    ASSERT_FALSE(reason.isEmpty());
    Model().Flush();
    EXPECT_EQ(Model().data(Model().index(1, TSongModel::ColRemark), TSongModel::StateRole).toInt(),
              int(TSongModel::KindFailed));
    EXPECT_EQ(Model().data(Model().index(0, TSongModel::ColRemark), TSongModel::StateRole).toInt(),
              int(TSongModel::KindSaved));
    EXPECT_FALSE(Model().data(Model().index(0, TSongModel::ColRemark), Qt::DecorationRole).isNull());
    EXPECT_EQ(Model().data(Model().index(0, TSongModel::ColRemark), TSongModel::FileRole).toString(),
              QStringLiteral("Song A.mp3"));
    // Every cell's whole text on hover, the name's too.
    EXPECT_EQ(Model().data(Model().index(1, TSongModel::ColSongName), Qt::ToolTipRole).toString(),
              QStringLiteral("Song B"));

    // What a screen reader reads is the remark's text, whatever is painted.
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(FForm->ListView_Song);
    ASSERT_TRUE(list && list->tableInterface());
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, TSongModel::ColRemark);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->text(QAccessible::Name), FForm->RowTexts(row).value(5));
    }

    // 复制错误信息: the selected failed songs alone, as "<name>：<reason>".
    FForm->ListView_Song->SelectModelRows({0, 1, 2});
    // Emitted by hand in place of opening the menu. It is repeated after each change of selection
    // below, before an action's enabled state is read.
    emit FForm->PopupMenu_Main->aboutToShow();
    EXPECT_TRUE(FForm->N3->isEnabled());
    FForm->N3->trigger();
    // Songs A and C are selected too but were saved, so they add no line. Each copied line ends
    // with a line feed, the last one included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Song B：") + reason + QLatin1Char('\n'));
    FForm->N4->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Song A\nSong B\nSong C\n"));
    // Ctrl+C: the rows as tab-separated text, the columns as shown.
    FForm->ListView_Song->setFocus();
    QTest::keyClick(FForm->ListView_Song, Qt::Key_C, Qt::ControlModifier);
    // Empty parts are skipped so that a line feed at the end does not count as a fourth line.
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Numbers start at 0, so the second song has 1. There are five fields although the remark is
    // column 5 counted from 0: a hidden column is not copied.
    EXPECT_EQ(lines.at(1), QStringLiteral("1\tSong B\tSinger B\t3分20秒\t下载失败：") + reason);

    // 打开所在文件夹: the saved song's folder, by the desktop's opener.
    QList<QUrl> opened;
    // Records the address instead of starting a file manager; returning true reports that the
    // folder was opened.
    SetFolderOpenerHook([&opened](const QUrl& AUrl) {
        opened.append(AUrl);
        return true;
    });
    FForm->ListView_Song->SelectModelRows({1});
    emit FForm->PopupMenu_Main->aboutToShow();
    EXPECT_FALSE(FForm->N5->isEnabled()); // a failed song has no file
    FForm->ListView_Song->SelectModelRows({2});
    emit FForm->PopupMenu_Main->aboutToShow();
    ASSERT_TRUE(FForm->N5->isEnabled());
    FForm->N5->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QDir(opened.first().toLocalFile()).canonicalPath(), QDir(FForm->SaveDir()).canonicalPath());
}

TEST_F(SongListTest, SortingByAHeaderAndBackToTheListsOrder) {
    List({{"A1", "Zeta"}, {"B2", "Alpha"}, {"C3", "Mid"}});
    TSongView* view = FForm->ListView_Song;
    view->sortByColumn(TSongModel::ColSongName, Qt::AscendingOrder);
    // ModelRow() turns a place in the view into a model row: Alpha, Mid, Zeta are rows 1, 2, 0.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((QList<int>{view->ModelRow(0), view->ModelRow(1), view->ModelRow(2)}), (QList<int>{1, 2, 0}));
    // Selection and the commands still name the model's rows.
    view->SelectModelRows({0});
    // Row 0 is Zeta, now last in the view. Were the numbers taken as view places, the mapping back
    // would give 1, Alpha's row.
    EXPECT_EQ(view->SelectedRows(), QList<int>{0});
    view->sortByColumn(TSongModel::ColIndex, Qt::AscendingOrder);
    EXPECT_EQ((QList<int>{view->ModelRow(0), view->ModelRow(1), view->ModelRow(2)}), (QList<int>{0, 1, 2}));
}

TEST_F(SongListTest, TheColumnsAndThePanesHeightAreKeptAcrossStarts) {
    List({{"A1", "Zeta"}, {"B2", "Alpha"}});
    FForm->ListView_Song->setColumnHidden(TSongModel::ColSinger, true);
    FForm->ListView_Song->setColumnHidden(TSongModel::ColHash, false);
    FForm->ListView_Song->sortByColumn(TSongModel::ColSongName, Qt::DescendingOrder);
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->Splitter_Main->setSizes({200, 160});
    // The splitter may adjust the sizes asked for to the room it has, so what it settled on is
    // compared, not 200 and 160. The window is shown before this, and again after reopening, so
    // that both readings come from a real layout.
    const QList<int> sizes = FForm->Splitter_Main->sizes();
    CloseForm();
    Open();
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    EXPECT_TRUE(FForm->ListView_Song->isColumnHidden(TSongModel::ColSinger));
    EXPECT_FALSE(FForm->ListView_Song->isColumnHidden(TSongModel::ColHash));
    EXPECT_EQ(FForm->ListView_Song->header()->sortIndicatorSection(), TSongModel::ColSongName);
    EXPECT_EQ(FForm->ListView_Song->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(FForm->Splitter_Main->sizes(), sizes);
}

// At 1280×800 maximised every reason the run gives reads whole in the
// remark column, a connection failure of 80 characters included.
// "下载失败：无法连接服务器（<libcurl's message>）" whose reason is ALength
// characters long.
QString ConnectionFailure(int ALength) {
    QString inner = QStringLiteral("Failed to connect to wwwapi.kugou.com port 443 after 3012 ms: Couldn't connect to server");
    // The Chinese words with their two brackets take 9 characters, so a reason of 80 keeps 71 of
    // the message. truncate() never lengthens: the message has 88 characters, which makes 97 the
    // longest reason possible, and the check below catches a larger ALength.
    inner.truncate(ALength - 9);
    const QString reason = QStringLiteral("无法连接服务器（") + inner + QStringLiteral("）");
    EXPECT_EQ(reason.size(), ALength);
    return QStringLiteral("下载失败：") + reason;
}

// Run on that screen by tests/CMakeLists.txt (song_list_1280x800).
TEST_F(SongListTest, AReasonReadsWholeInAMaximisedWindow) {
    if (QGuiApplication::primaryScreen()->size() != QSize(1280, 800))
        GTEST_SKIP() << "needs the 1280×800 screen of song_list_1280x800";
    Open();
    // As maximised: the screen's whole free area (the test platform has no
    // window manager to maximise it).
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    // A platform may apply the new geometry later, so the width is awaited, and pending events are
    // then handled before the column widths are read.
    ASSERT_TRUE(WaitFor([&] { return FForm->width() == QGuiApplication::primaryScreen()->availableSize().width(); }));
    QCoreApplication::processEvents();
    const int remark = FForm->ListView_Song->columnWidth(TSongModel::ColRemark);
    const int name = FForm->ListView_Song->columnWidth(TSongModel::ColSongName);
    // The remark column must get at least four fifths of the name column's width, so neither takes
    // the shared room alone.
    EXPECT_GE(remark, 0.8 * name);
    const QFontMetrics metrics(FForm->ListView_Song->font());
    const QString reasons[] = {
        QStringLiteral("下载失败：需要付费（只能试听或需要购买）"),
        QStringLiteral("下载失败：服务要求安全验证（30020）"),
        QStringLiteral("下载失败：服务拒绝了这个请求（20010）"),
        QStringLiteral("下载失败：只有试听片段（60 秒，歌曲 4 分 29 秒）"),
        ConnectionFailure(80),
    };
    // The icon and the cell's margins beside the text.
    const int beside = FForm->ListView_Song->iconSize().width() > 0 ? FForm->ListView_Song->iconSize().width() + 16 : 32;
    // Measured in pixels with the list's own font, since Chinese and Latin characters differ in
    // width and a count of characters would not tell whether the text fits.
    for (const QString& text : reasons)
        EXPECT_LE(metrics.horizontalAdvance(text) + beside, remark) << text.toStdString() << " in " << remark;
}

} // namespace
