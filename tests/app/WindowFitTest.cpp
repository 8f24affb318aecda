// The window on the screen it opens on: its first size brought into the
// screen's free area and centred (room left for a frame the platform does not
// know yet), a stored place used only where it still lies on a screen, and at
// its smallest size every text whole in both languages, at the platform's
// font and at 11 pt, also after the font changed while it was open. Run as
// they are on the test platform's screen, and again on a 1280×800 screen at
// the scales 1, 1.5 and 2 (tests/CMakeLists.txt, window_fit_*), and without
// frames (window_place_unknown_frame).
#include "tests/app/AppFixture.h"

#include "app/Translation.h"
#include "app/WindowPlace.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

namespace {

struct TPlaceCase {
    const char* Name;
    QRect Available;
    QMargins Frame;
    QRect Expected; // the client area
};
void PrintTo(const TPlaceCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class FirstPlaceTest : public ::testing::TestWithParam<TPlaceCase> {};

// 677×467 where it fits, else what the free area leaves for the client;
// never below the smallest size; the frame centred in the area.
TEST_P(FirstPlaceTest, FitsTheFreeAreaAndCentres) {
    const TPlaceCase& c = GetParam();
    const QRect client = FirstClientRect(c.Available, KFirstClientSize, QSize(600, 290), c.Frame);
    EXPECT_EQ(client, c.Expected);
    if (client.width() > 600 || client.height() > 290) {
        EXPECT_TRUE(c.Available.contains(client.marginsAdded(c.Frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FirstPlaceTest,
    ::testing::Values(
        // 1920×1080 at scale 1 with a title bar of 28.
        TPlaceCase{"FullHd", QRect(0, 0, 1920, 1080), QMargins(1, 28, 1, 1), QRect(621, 320, 677, 467)},
        // 1280×800 at scale 2 (640×400) below a top panel of 14: the client
        // takes what the frame leaves.
        TPlaceCase{"Scale2Laptop", QRect(0, 14, 640, 386), QMargins(2, 24, 2, 2), QRect(2, 38, 636, 360)},
        // A second screen to the right of the first.
        TPlaceCase{"SecondScreen", QRect(1920, 0, 1280, 1024), QMargins(), QRect(1920 + 301, 278, 677, 467)},
        // Smaller than the smallest size: that size, title bar on the area.
        TPlaceCase{"TooSmall", QRect(0, 0, 500, 250), QMargins(1, 20, 1, 1), QRect(1, 20, 600, 290)}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A window placed before its frame was known (X11), or grown by a larger
// font: brought back inside the free area as little as that takes, and left
// alone where its frame lies inside.
struct TFrameCase {
    const char* Name;
    QRect Area;
    QRect Client;
    QMargins Frame;
    QSize Minimum;
    QRect Expected; // the client area
};
void PrintTo(const TFrameCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class FrameOntoAreaTest : public ::testing::TestWithParam<TFrameCase> {};

TEST_P(FrameOntoAreaTest, BringsTheFrameInsideAsLittleAsItTakes) {
    const TFrameCase& c = GetParam();
    const QRect client = FrameOntoArea(c.Area, c.Client, c.Frame, c.Minimum);
    EXPECT_EQ(client, c.Expected);
    if (c.Minimum.width() + c.Frame.left() + c.Frame.right() <= c.Area.width() &&
        c.Minimum.height() + c.Frame.top() + c.Frame.bottom() <= c.Area.height()) {
        EXPECT_TRUE(c.Area.contains(client.marginsAdded(c.Frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameOntoAreaTest,
    ::testing::Values(
        TFrameCase{"Inside", QRect(0, 0, 640, 400), QRect(100, 100, 400, 250), QMargins(2, 24, 2, 2), QSize(300, 200),
                   QRect(100, 100, 400, 250)},
        // Placed on the whole area as if it had no frame: the title bar
        // above the screen, the bottom below it.
        TFrameCase{"TitleBarAboveTheScreen", QRect(0, 0, 640, 400), QRect(0, 0, 640, 400), QMargins(2, 24, 2, 2),
                   QSize(300, 200), QRect(2, 24, 636, 374)},
        // Grown by a larger font at the bottom right corner.
        TFrameCase{"OffTheRightAndTheBottom", QRect(0, 0, 640, 400), QRect(500, 300, 400, 250), QMargins(2, 24, 2, 2),
                   QSize(300, 200), QRect(238, 148, 400, 250)},
        TFrameCase{"OnTheSecondScreen", QRect(1920, 0, 1280, 1024), QRect(3000, 600, 677, 467), QMargins(1, 30, 1, 1),
                   QSize(400, 300), QRect(2522, 556, 677, 467)},
        // No smaller than the smallest size: the top left corner on the area.
        TFrameCase{"LargerThanTheArea", QRect(0, 0, 500, 300), QRect(0, 0, 600, 290), QMargins(2, 24, 2, 2),
                   QSize(600, 290), QRect(2, 24, 600, 290)}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// What QWidget::saveGeometry stores for a window at AClient.
QByteArray StoredAt(const QRect& AClient) {
    QWidget w;
    w.setGeometry(AClient);
    return w.saveGeometry();
}

TEST(StoredPlace, UsedOnlyWhereItLiesWhollyOnAScreen) {
    const QList<QRect> screens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
    EXPECT_EQ(StoredFrameRect(StoredAt(QRect(100, 100, 677, 467))).size(), QSize(677, 467));
    EXPECT_TRUE(StoredPlaceFits(StoredAt(QRect(100, 100, 677, 467)), screens));
    EXPECT_TRUE(StoredPlaceFits(StoredAt(QRect(1500, 200, 1200, 700)), screens));
    // Across both screens, off to the right, above, larger than any.
    EXPECT_FALSE(StoredPlaceFits(StoredAt(QRect(1000, 100, 677, 467)), screens));
    EXPECT_FALSE(StoredPlaceFits(StoredAt(QRect(3300, 100, 677, 467)), screens));
    EXPECT_FALSE(StoredPlaceFits(StoredAt(QRect(100, -300, 677, 467)), screens));
    EXPECT_FALSE(StoredPlaceFits(StoredAt(QRect(0, 0, 1354, 934)), {QRect(0, 0, 1280, 800)}));
    // Nothing stored, or something that is no such record.
    EXPECT_FALSE(StoredPlaceFits(QByteArray(), screens));
    EXPECT_FALSE(StoredPlaceFits(QByteArray("not a geometry record"), screens));
    EXPECT_FALSE(StoredPlaceFits(StoredAt(QRect(100, 100, 677, 467)).left(10), screens));
}

class WindowFitTest : public TAppTest {
protected:
    void SetUp() override {
        TAppTest::SetUp();
        // The scaled runs say which scale they are: a run that did not get
        // it proves nothing.
        const QByteArray scale = qgetenv("TIVREL_TEST_EXPECT_SCALE");
        if (!scale.isEmpty()) {
            ASSERT_TRUE(QGuiApplication::primaryScreen());
            EXPECT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), scale.toDouble());
            EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size() * scale.toDouble(), QSize(1280, 800));
        }
    }
    QRect Available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    void Shown() {
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }
    void StoreGeometry(const QByteArray& AStored) {
        TIniFile ini(Path(QStringLiteral("tivrel.ini")));
        StoredSettings::WindowGeometry.Write(ini, QString::fromLatin1(AStored.toBase64()));
    }
    // The frame the first start leaves room for: the platform's, or where it
    // reports none before the window is framed (X11; the offscreen platform
    // without frames, window_place_unknown_frame), a guessed one.
    QMargins PlacedFrame() const {
        const QMargins reported = FForm->windowHandle()->frameMargins();
        return reported.isNull() ? GuessedFrame(FForm->fontMetrics().height()) : reported;
    }
    // The first start's place on this screen.
    void ExpectFirstPlace() {
        const QRect frame = FForm->geometry().marginsAdded(PlacedFrame());
        EXPECT_TRUE(Available().contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                                                 << frame.height();
        EXPECT_EQ(FForm->size(), KFirstClientSize.boundedTo(Available().size().shrunkBy(PlacedFrame())));
        EXPECT_LE(std::abs(frame.center().x() - Available().center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - Available().center().y()), 1);
    }
};

// First start: the design's size where the screen has room, else the
// screen's free area; on it, centred.
TEST_F(WindowFitTest, TheFirstStartLiesOnThePrimaryScreenCentred) {
    Open();
    Shown();
    ExpectFirstPlace();
    // A 1280×800 screen at scale 2 holds the window whole.
    EXPECT_LE(FForm->minimumSize().width(), 636);
    EXPECT_LE(FForm->minimumSize().height(), 376);
}

// A stored place that no screen holds (a screen since gone, or a size of an
// earlier scale) gives way to the first start's; one that fits is used.
TEST_F(WindowFitTest, AStoredPlaceIsUsedOnlyWhereItLiesOnAScreen) {
    const QRect area = Available();
    StoreGeometry(StoredAt(QRect(area.right() + 200, area.top() + 50, 677, 467)));
    Open();
    Shown();
    ExpectFirstPlace();
    CloseForm();

    StoreGeometry(StoredAt(QRect(area.topLeft() + QPoint(10, 10), area.size() * 2)));
    Open();
    Shown();
    ExpectFirstPlace();
    CloseForm();

    // Left by the user where it lies whole on the screen: it comes back.
    const QRect fits(area.topLeft() + QPoint(8, 30), QSize(620, 360));
    Open();
    Shown();
    FForm->setGeometry(fits);
    QCoreApplication::processEvents();
    CloseForm();
    Open();
    Shown();
    EXPECT_EQ(FForm->geometry(), fits);
}

// The fonts and languages the window is measured in: the test platform's
// font and 11 pt (what today's desktops ship), Chinese and English (the longer
// texts).
struct TFitCase {
    const char* Name;
    int PointSize; // 0: the platform's font
    TUiLanguage Language;
};
void PrintTo(const TFitCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class TextFitTest : public WindowFitTest, public ::testing::WithParamInterface<TFitCase> {
protected:
    void SetUp() override {
        WindowFitTest::SetUp();
        FFont = QApplication::font();
        if (GetParam().PointSize > 0)
            SetPointSize(GetParam().PointSize);
        if (GetParam().Language != TUiLanguage::Chinese) {
            ASSERT_TRUE(UseUiLanguage(GetParam().Language));
        }
    }
    void TearDown() override {
        WindowFitTest::TearDown();
        UseUiLanguage(TUiLanguage::Chinese);
        QApplication::setFont(FFont);
    }
    void SetPointSize(int APoints) {
        QFont font = FFont;
        font.setPointSize(APoints);
        QApplication::setFont(font);
    }
    QFont FFont;
};

// What a label's text needs: a label's own hint reads its fixed or least
// width back, so a free one with its text, font and frame says it.
int TextNeed(const QLabel* ALabel) {
    QLabel free(ALabel->text());
    free.setFont(ALabel->font());
    free.setFrameStyle(ALabel->frameStyle());
    free.setContentsMargins(ALabel->contentsMargins());
    free.setMargin(ALabel->margin());
    return free.sizeHint().width();
}

// At the smallest size every label, button, check box and status panel is as
// wide as its text needs, the panels with the longest texts they show, and
// the window fits a 1280×800 screen at scale 2 (640×400, less a frame and a
// panel); with a run's progress and status line shown as well, the status
// bar takes a second line out of the message pane and the window keeps its
// size.
void ExpectWholeAtTheSmallestSize(TForm_Main& AForm, const QString& APicture = QString()) {
    const QString dir = qEnvironmentVariable("TIVREL_SCREENSHOT_DIR");
    const auto keep = [&](const char* ASuffix) {
        if (!dir.isEmpty() && !APicture.isEmpty()) {
            EXPECT_TRUE(AForm.grab().save(dir + QLatin1Char('/') + APicture + QString::fromLatin1(ASuffix)));
        }
    };
    EXPECT_LE(AForm.minimumSizeHint().width(), 636);
    EXPECT_LE(AForm.minimumSizeHint().height(), 376);
    AForm.SetStartTime(QDateTime::currentDateTime().addDays(-150));
    AForm.UpdateStatus();
    AForm.resize(1, 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(AForm.size(), AForm.minimumSize());
    EXPECT_EQ(AForm.minimumSize(), AForm.minimumSizeHint());
    int checked = 0;
    for (QWidget* w : AForm.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&AForm) || w->window() != &AForm)
            continue;
        int need = 0;
        if (auto* label = qobject_cast<QLabel*>(w))
            need = TextNeed(label);
        else if (qobject_cast<QAbstractButton*>(w))
            need = w->sizeHint().width();
        else
            continue;
        EXPECT_GE(w->width(), need) << w->objectName().toStdString();
        EXPECT_TRUE(AForm.rect().contains(QRect(w->mapTo(&AForm, QPoint(0, 0)), w->size())))
            << w->objectName().toStdString();
        ++checked;
    }
    // 7 labels of 配置, 4 panels, 4 buttons and 5 check boxes of 配置, 2 above the list.
    EXPECT_EQ(checked, 22);
    EXPECT_TRUE(AForm.PanelText(0).contains(QStringLiteral("150")));
    // The check boxes lie side by side or on lines below one another, each
    // whole inside the rows of 配置.
    const QWidget* rows = AForm.CheckBox_Skip->parentWidget();
    for (const QWidget* box : {static_cast<QWidget*>(AForm.CheckBox_Skip), static_cast<QWidget*>(AForm.CheckBox_Tags),
                               static_cast<QWidget*>(AForm.CheckBox_Lyrics), static_cast<QWidget*>(AForm.CheckBox_Playlist),
                               static_cast<QWidget*>(AForm.CheckBox_SignIn)})
        EXPECT_TRUE(rows->rect().contains(box->geometry())) << box->objectName().toStdString();

    keep(".png");
    // A run's look: the progress and a long status line in place of the
    // name and version panels.
    const QSize idle = AForm.size();
    const int memoHeight = AForm.Memo_Msg->height();
    const int idleBar = AForm.StatusBar_Main->height();
    QLabel* panels[] = {AForm.findChild<QLabel*>(QStringLiteral("Panel0")), AForm.findChild<QLabel*>(QStringLiteral("Panel1")),
                        AForm.findChild<QLabel*>(QStringLiteral("Panel2")), AForm.findChild<QLabel*>(QStringLiteral("Panel3"))};
    panels[2]->hide();
    panels[3]->hide();
    AForm.ProgressBar_Run->show();
    AForm.Label_RunStatus->setText(
        Tr("Window", "已完成 %1/%2 · 失败 %3 · %4 MB/s").arg(999).arg(999).arg(99).arg(QStringLiteral("99.9")));
    AForm.Label_RunStatus->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(AForm.size(), idle);
    for (const QLabel* label : {panels[0], panels[1], static_cast<QLabel*>(AForm.Label_RunStatus)}) {
        EXPECT_GE(label->width(), TextNeed(label)) << label->objectName().toStdString();
        EXPECT_TRUE(AForm.StatusBar_Main->rect().contains(
            QRect(label->mapTo(AForm.StatusBar_Main, QPoint(0, 0)), label->size())))
            << label->objectName().toStdString();
    }
    keep("-run.png");
    // Further lines of the bar take the memo's height.
    EXPECT_EQ(AForm.Memo_Msg->height() + AForm.StatusBar_Main->height(), memoHeight + idleBar);
    AForm.ProgressBar_Run->hide();
    AForm.Label_RunStatus->hide();
    panels[2]->show();
    panels[3]->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(AForm.Memo_Msg->height(), memoHeight);
    EXPECT_EQ(AForm.StatusBar_Main->height(), idleBar);
}

// With TIVREL_SCREENSHOT_DIR set, each case keeps its picture at the smallest
// size there (fit-<case>.png), the run's look included.
TEST_P(TextFitTest, AtTheSmallestSizeNoTextIsCut) {
    Open();
    Shown();
    ExpectWholeAtTheSmallestSize(*FForm, QStringLiteral("fit-%1").arg(QString::fromLatin1(GetParam().Name)));
}

INSTANTIATE_TEST_SUITE_P(
    FontsAndLanguages, TextFitTest,
    ::testing::Values(TFitCase{"PlatformFontChinese", 0, TUiLanguage::Chinese},
                      TFitCase{"PlatformFontEnglish", 0, TUiLanguage::English},
                      TFitCase{"Font11ptChinese", 11, TUiLanguage::Chinese},
                      TFitCase{"Font11ptEnglish", 11, TUiLanguage::English}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A desktop that changes its font while the window is open (a larger text
// size chosen in its settings): the window measures itself again, at the
// smallest size as one opened with that font, and folds back when the font
// goes back.
class FontChangeTest : public TextFitTest {};

TEST_P(FontChangeTest, TheWindowMeasuresItselfAgain) {
    Open();
    const QSize opened = FForm->minimumSizeHint();
    CloseForm();
    QApplication::setFont(FFont);
    Open();
    Shown();
    const QSize before = FForm->minimumSizeHint();
    ASSERT_NE(before, opened);
    SetPointSize(GetParam().PointSize);
    ASSERT_TRUE(WaitFor([&] { return FForm->minimumSizeHint() == opened && FForm->minimumSize() == opened; }, 3000))
        << FForm->minimumSizeHint().width() << "×" << FForm->minimumSizeHint().height() << " and not "
        << opened.width() << "×" << opened.height();
    EXPECT_EQ(FForm->minimumSize(), opened);
    ExpectWholeAtTheSmallestSize(*FForm);
    QApplication::setFont(FFont);
    ASSERT_TRUE(WaitFor([&] { return FForm->minimumSizeHint() == before && FForm->minimumSize() == before; }, 3000))
        << FForm->minimumSize().width() << "×" << FForm->minimumSize().height();
    ExpectWholeAtTheSmallestSize(*FForm);
}

// Left at the bottom right corner of the screen at its smallest size, the
// window grown by a larger font stays on the screen.
TEST_P(FontChangeTest, AWindowGrownByTheFontStaysOnTheScreen) {
    QApplication::setFont(FFont);
    Open();
    Shown();
    const QMargins frame = FForm->windowHandle()->frameMargins();
    const QRect area = Available();
    const QSize smallest = FForm->minimumSize();
    FForm->setGeometry(QRect(area.bottomRight() - QPoint(frame.right(), frame.bottom()) - QPoint(smallest.width(), smallest.height()) + QPoint(1, 1), smallest));
    ASSERT_TRUE(WaitFor([&] { return area.contains(FForm->frameGeometry()) && FForm->size() == smallest; }));
    SetPointSize(GetParam().PointSize);
    ASSERT_TRUE(WaitFor([&] { return FForm->size() != smallest; }));
    EXPECT_TRUE(WaitFor([&] { return area.contains(FForm->geometry().marginsAdded(frame)); }, 3000))
        << FForm->geometry().x() << "," << FForm->geometry().y() << " " << FForm->width() << "×" << FForm->height();
    EXPECT_EQ(FForm->size(), FForm->minimumSize());
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontChangeTest,
                         ::testing::Values(TFitCase{"To11ptChinese", 11, TUiLanguage::Chinese},
                                           TFitCase{"To11ptEnglish", 11, TUiLanguage::English}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
