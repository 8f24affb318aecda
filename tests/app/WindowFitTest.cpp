// The window on the screen it opens on: its first size brought into the
// screen's free area and centred, a stored place used only where it still
// lies on a screen, and at its smallest size every text whole. Run as they
// are on the test platform's screen, and again on a 1280×800 screen at the
// scales 1, 1.5 and 2 (tests/CMakeLists.txt, window_fit_*).
#include "tests/app/AppFixture.h"

#include "app/WindowPlace.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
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
    // The first start's place on this screen.
    void ExpectFirstPlace() {
        const QRect frame = FForm->frameGeometry();
        EXPECT_TRUE(Available().contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                                                 << frame.height();
        EXPECT_EQ(FForm->size(),
                  KFirstClientSize.boundedTo(Available().size().shrunkBy(FForm->windowHandle()->frameMargins())));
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

// At the smallest size every label, button, check box and status panel is as
// wide as its text needs, the panels with the longest texts they show.
TEST_F(WindowFitTest, AtTheSmallestSizeNoTextIsCut) {
    Open();
    // A 1280×800 screen at scale 2 holds it.
    EXPECT_LE(FForm->minimumSizeHint().width(), 636);
    EXPECT_LE(FForm->minimumSizeHint().height(), 376);
    Shown();
    FForm->SetStartTime(QDateTime::currentDateTime().addDays(-150));
    FForm->UpdateStatus();
    FForm->resize(1, 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(FForm->size(), FForm->minimumSize());
    int checked = 0;
    for (QWidget* w : FForm->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(FForm.get()) || w->window() != FForm.get())
            continue;
        int need = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label's own hint reads its fixed width back: a free one with
            // its text, font and frame says what the text needs.
            QLabel free(label->text());
            free.setFont(label->font());
            free.setFrameStyle(label->frameStyle());
            free.setContentsMargins(label->contentsMargins());
            free.setMargin(label->margin());
            need = free.sizeHint().width();
        } else if (qobject_cast<QAbstractButton*>(w)) {
            need = w->sizeHint().width();
        } else {
            continue;
        }
        EXPECT_GE(w->width(), need) << w->objectName().toStdString();
        ++checked;
    }
    // 7 labels of 配置, 4 panels, 4 buttons and 5 check boxes of 配置, 2 above the list.
    EXPECT_EQ(checked, 22);
    EXPECT_TRUE(FForm->PanelText(0).startsWith(QStringLiteral("运行时间：150天")));
    // The check boxes lie side by side or on lines below one another, each
    // whole inside the rows of 配置.
    const QWidget* rows = FForm->CheckBox_Skip->parentWidget();
    for (const QWidget* box : {static_cast<QWidget*>(FForm->CheckBox_Skip), static_cast<QWidget*>(FForm->CheckBox_Tags),
                               static_cast<QWidget*>(FForm->CheckBox_Lyrics), static_cast<QWidget*>(FForm->CheckBox_Playlist)})
        EXPECT_TRUE(rows->rect().contains(box->geometry())) << box->objectName().toStdString();
}


} // namespace
