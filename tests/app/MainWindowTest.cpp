// The window as it opens: controls, texts, layout, the status bar, and what
// start-up leaves beside the executable.
#include "tests/app/AppFixture.h"

#include "app/SongModel.h"
#include "client/uClient.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

namespace {

using WindowTest = TAppTest;

// Text tells null from an empty string: null leaves the text unchecked, while "" is a real
// expectation, so Memo_Msg has to open empty.
struct TControlCase {
    const char* Name;
    const char* Class;
    const char* Text; // title, caption or text; null: not checked
};

TEST_F(WindowTest, EveryControlHasItsNameClassAndText) {
    TForm_Main& form = Open();
    const TControlCase cases[] = {
        {"配置", "QGroupBox", "配置："},
        {"Label_URL", "QLabel", "歌单地址："},
        {"Edit_URL", "QLineEdit", nullptr},
        {"Button_Test", "QPushButton", "获取歌单"},
        {"Button_Download", "QPushButton", "开始下载"},
        {"歌单信息", "QGroupBox", "歌单信息："},
        {"ListView_Song", "TSongView", nullptr},
        {"下载地址", "QGroupBox", "下载地址："},
        {"Memo_Msg", "QPlainTextEdit", ""},
        {"StatusBar_Main", "QStatusBar", nullptr},
        {"PopupMenu_Main", "QMenu", nullptr},
    };
    for (const TControlCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget* w = form.findChild<QWidget*>(QString::fromUtf8(c.Name));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.Class);
        if (!c.Text)
            continue;
        QString text;
        if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            text = b->text();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            text = m->toPlainText();
        EXPECT_EQ(text, QString::fromUtf8(c.Text));
    }
    auto* n1 = form.findChild<QAction*>(QStringLiteral("N1"));
    ASSERT_NE(n1, nullptr);
    EXPECT_EQ(n1->text(), QStringLiteral("下载"));
    auto* n2 = form.findChild<QAction*>(QStringLiteral("N2"));
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->text(), QStringLiteral("重试失败的歌曲"));
    // Beside them, the list's own commands.
    QList<QAction*> menu{n1, n2};
    const char* more[][2] = {{"N3", "复制错误信息"}, {"N4", "复制歌名"}, {"N5", "打开所在文件夹"}};
    for (const auto& item : more) {
        auto* action = form.findChild<QAction*>(QString::fromUtf8(item[0]));
        ASSERT_NE(action, nullptr) << item[0];
        EXPECT_EQ(action->text(), QString::fromUtf8(item[1]));
        menu.append(action);
    }
    EXPECT_EQ(form.PopupMenu_Main->actions(), menu);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tivrel工具"));
    EXPECT_EQ(form.size(), QSize(677, 467));
}

// The link box and the name column take the spare width, the list's group
// the spare height; at the smallest size every control is still whole.
TEST_F(WindowTest, TheWindowStretchesAndKeepsEveryControlWhole) {
    TForm_Main& form = Open();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (QWidget* w : {static_cast<QWidget*>(form.Label_URL), static_cast<QWidget*>(form.Edit_URL),
                       static_cast<QWidget*>(form.Button_Test), static_cast<QWidget*>(form.Button_Download)})
        EXPECT_TRUE(form.配置->isAncestorOf(w)) << w->objectName().toStdString();
    EXPECT_EQ(form.ListView_Song->parentWidget(), form.歌单信息);
    EXPECT_EQ(form.Button_Stop->parentWidget(), form.歌单信息);
    EXPECT_EQ(form.Memo_Msg->parentWidget(), form.下载地址);
    EXPECT_EQ(form.StatusBar_Main->parentWidget(), form.下载地址);
    EXPECT_EQ(form.StatusBar_Main->height(), 19);
    // The message pane 108 high at the bottom, in the splitter under the list.
    const auto paneRect = [&form] { return QRect(form.下载地址->mapTo(&form, QPoint(0, 0)), form.下载地址->size()); };
    EXPECT_EQ(paneRect(), QRect(0, 467 - 108, 677, 108));

    const int linkWidth = form.Edit_URL->width();
    const auto sharedWidth = [&form] {
        return form.ListView_Song->columnWidth(TSongModel::ColSongName) +
               form.ListView_Song->columnWidth(TSongModel::ColRemark);
    };
    const int shared = sharedWidth();
    const int listHeight = form.歌单信息->height();
    form.resize(877, 667);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Edit_URL->width(), linkWidth + 200);
    // The name and the remark take the new width between them.
    EXPECT_GE(sharedWidth(), shared + 190);
    EXPECT_GE(form.ListView_Song->columnWidth(TSongModel::ColRemark),
              0.8 * form.ListView_Song->columnWidth(TSongModel::ColSongName));
    EXPECT_EQ(form.歌单信息->height(), listHeight + 200);
    EXPECT_EQ(paneRect(), QRect(0, 667 - 108, 877, 108));

    form.resize(1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), form.minimumSize());
    const QRect inside = form.rect();
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!w->isVisible() || qobject_cast<QAbstractButton*>(w) == nullptr)
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(inside.contains(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())));
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
    }
    for (QWidget* w : {static_cast<QWidget*>(form.Edit_URL), static_cast<QWidget*>(form.Edit_SaveDir),
                       static_cast<QWidget*>(form.ListView_Song)})
        EXPECT_GE(w->width(), 100) << w->objectName().toStdString();
}

TEST_F(WindowTest, SongListIsAReportWithSixColumns) {
    TForm_Main& form = Open();
    TSongView* list = form.ListView_Song;
    const char* captions[] = {"序号", "歌名", "歌手", "时长", "hash", "备注"};
    const int widths[] = {50, 0, 100, 80, 0, 0};
    ASSERT_EQ(list->model()->columnCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), QString::fromUtf8(captions[i]));
        if (widths[i] > 0) {
            EXPECT_EQ(list->columnWidth(i), widths[i]);
        }
    }
    EXPECT_TRUE(list->isColumnHidden(4));
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(form.Memo_Msg->isReadOnly());
    EXPECT_EQ(form.Memo_Msg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(WindowTest, StatusBarHasFourPanels) {
    TForm_Main& form = Open();
    // At the window's first size, where the bar has room for them.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QList<QLabel*> panels =
        form.StatusBar_Main->findChildren<QLabel*>(QRegularExpression("^Panel\\d$"));
    ASSERT_EQ(panels.size(), 4);
    const int widths[] = {200, 200, 120, 50};
    for (int i = 0; i < 4; ++i) {
        auto* p = form.StatusBar_Main->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width(), widths[i]);
        EXPECT_EQ(form.PanelText(i), p->text());
    }
    EXPECT_EQ(form.PanelText(2), QStringLiteral("Tivrel工具"));
    EXPECT_EQ(form.PanelText(3), QStringLiteral("v0.1"));
}

TEST_F(WindowTest, TabOrderRunsThroughTheGroupsBottomUp) {
    TForm_Main& form = Open();
    // The focusable controls in the order Tab visits them, from the memo on.
    QList<QWidget*> order;
    QWidget* w = form.Memo_Msg;
    // The focus chain is a ring, so the walk ends on return to the memo, or once twenty controls
    // are collected.
    do {
        // Tests the Tab bit, so controls that take focus by click alone are passed over, as Tab
        // would do.
        if ((w->focusPolicy() & Qt::TabFocus) && form.isAncestorOf(w) && !order.contains(w))
            order.append(w);
        w = w->nextInFocusChain();
    } while (w != form.Memo_Msg && order.size() < 20);
    const QList<QWidget*> expected = {form.Memo_Msg, form.ListView_Song, form.Edit_URL, form.Button_Test,
                                      form.Button_Download};
    // Other controls that Tab visits are dropped, so adding one does not break the test; a missing
    // or reordered one of the five does.
    QList<QWidget*> ours;
    for (QWidget* x : order)
        if (expected.contains(x))
            ours.append(x);
    EXPECT_EQ(ours, expected);
}

TEST_F(WindowTest, TickerShowsRunningTimeAndBusyThreadsAfterASecond) {
    TForm_Main& form = Open();
    // Read before the event loop runs again, so the panel still has its label without a time.
    const QString before = form.PanelText(0);
    EXPECT_EQ(before, QStringLiteral("运行时间："));
    ASSERT_TRUE(WaitFor([&] { return form.PanelText(0) != before; }));
    // The seconds are left open because a slow machine may see a later tick first.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^运行时间：0天0:00:\\d\\d$")).match(form.PanelText(0)).hasMatch())
        << form.PanelText(0).toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^工作线程数：\\d+/10$")).match(form.PanelText(1)).hasMatch())
        << form.PanelText(1).toStdString();
    // The 10 in the panel's pattern is the shared worker pool's limit; change both together.
    EXPECT_EQ(TQWorkers::Instance().MaxWorkers(), 10);
}

TEST_F(WindowTest, RunningTimeCountsDaysFromTheStartTime) {
    TForm_Main& form = Open();
    // 26 h 3 min 4 s is 93784 s: one day of 86400 s leaves 7384 s, shown as 2:03:04.
    form.SetStartTime(QDateTime::currentDateTime().addSecs(-(26 * 3600 + 3 * 60 + 4)));
    form.UpdateStatus();
    // The second may tick between the two clock readings.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^运行时间：1天2:03:0[45]$")).match(form.PanelText(0)).hasMatch())
        << form.PanelText(0).toStdString();
}

TEST_F(WindowTest, FirstStartMakesLogFileAndSaveFolder) {
    TForm_Main& form = Open();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(Path("Logs")).isDir());
    // These two bytes are the UTF-16 little-endian byte order mark, so the new log file holds no
    // line yet.
    EXPECT_EQ(LogBytes(), QByteArray("\xFF\xFE", 2));
    const QString saveDir = Path(QStringLiteral("自动保存目录"));
    EXPECT_TRUE(QFileInfo(saveDir).isDir());
    EXPECT_EQ(form.SaveDir(), saveDir);
}

TEST_F(WindowTest, AFileInPlaceOfTheSaveFolderIsLeftAlone) {
    const QString saveDir = Path(QStringLiteral("自动保存目录"));
    {
        // The file has to exist before Open(), and leaving the block closes it, so its content is
        // on disk when start-up meets the name.
        QFile f(saveDir);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    TForm_Main& form = Open();
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_TRUE(QFileInfo(saveDir).isFile());
    EXPECT_EQ(form.SaveDir(), saveDir);
    // Start-up went on to its end.
    ASSERT_NE(form.DownloadGroup(), nullptr);
    // The download group has its own limit of 5, apart from the worker pool's 10.
    EXPECT_EQ(form.DownloadGroup()->MaxWorkers(), 5);
    EXPECT_TRUE(QFileInfo(LogPath()).isFile());
}

TEST_F(WindowTest, ALogFileThatCannotBeMadeIsShownAndTheWindowStillWorks) {
    {
        // A plain file under this name keeps the folder from being created, so the log file inside
        // it can't be made either.
        QFile f(Path("Logs")); // a file where the folder should be
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TForm_Main& form = Open();
    // Exactly one message: a repeated report fails too, and the assert guards the index below.
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_EQ(FErrors[0], LogFileErrorText(LogPath()));
    ASSERT_NE(form.DownloadGroup(), nullptr);
    EXPECT_EQ(form.DownloadGroup()->MaxWorkers(), 5);
    EXPECT_EQ(form.Edit_URL->text(), DefaultPlaylistUrl());
}

} // namespace
