// The window mid-run with a song in every state the list shows, against the
// fake service. With TIVREL_SCREENSHOT_DIR set it keeps its picture there as
// TIVREL_SCREENSHOT_NAME (docs/screenshot.sh takes the set: light, dark,
// scale 2, scale 2 with an 11 pt font); TIVREL_SCREENSHOT_DARK=1 gives the
// application a dark palette, TIVREL_SCREENSHOT_FONT_PT another font size.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/HeldAudio.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <optional>
#include <vector>

namespace {

QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), button(60, 60, 64);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    return p;
}

class ScreenshotTest : public TAppTest {
protected:
    void TearDown() override {
        FSlow.Gate.Open();
        if (FDark)
            QApplication::setPalette(QApplication::style()->standardPalette());
        TAppTest::TearDown();
        if (FFont)
            QApplication::setFont(*FFont);
    }
    QString Remark(int ARow) const { return FForm->RowTexts(ARow).value(5); }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    THeldAudio FSlow{FSvc, R"(/audio/S\d\.mp3)"};
    TFakeSongs FSongs{FSvc};
    bool FDark = false;
    std::optional<QFont> FFont; // the platform's, where the test set another
};

TEST_F(ScreenshotTest, ARunWithASongInEveryState) {
    FDark = qEnvironmentVariable("TIVREL_SCREENSHOT_DARK") == QStringLiteral("1");
    if (FDark)
        QApplication::setPalette(DarkPalette());
    // A desktop's font size (TIVREL_SCREENSHOT_FONT_PT) instead of the platform's.
    const int points = qEnvironmentVariableIntValue("TIVREL_SCREENSHOT_FONT_PT");
    if (points > 0) {
        FFont = QApplication::font();
        QFont font = *FFont;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    // The share page at the path of the default link, so the box shows a
    // link of the service rather than the test's address.
    const std::vector<TFakeSong> songs = {
        {"A", "晴天", "周杰伦", 269},     {"B", "后来", "刘若英", 341},   {"C", "夜曲", "周杰伦", 226},
        {"D", "童话", "光良", 246},       {"S1", "稻香", "周杰伦", 223},  {"S2", "十年", "陈奕迅", 205},
        {"S3", "小幸运", "田馥甄", 265},  {"S4", "平凡之路", "朴树", 301}, {"S5", "演员", "薛之谦", 261},
        {"W", "光年之外", "邓紫棋", 235}, {"X", "告白气球", "周杰伦", 215}};
    const QString path = QStringLiteral("/songlist/gcid_3zsdrxw1z1z042/");
    FSongs.ServePage(path.toStdString(), songs);
    FSongs.SetAudio("B", TFakeSongs::TAudio::Status404);
    FSongs.SetAudio("D", TFakeSongs::TAudio::Status503);
    Open();
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->Edit_URL->setText(FSvc.Url(path));
    FForm->Button_Test->click();
    ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == int(songs.size()); }));
    FForm->Edit_URL->setText(QStringLiteral("https://www.kugou.com") + path);
    // 夜曲 is there already.
    FForm->CheckBox_Skip->setChecked(true);
    ASSERT_TRUE(QDir().mkpath(FForm->SaveDir()));
    {
        QFile existing(FForm->SaveDir() + QStringLiteral("/夜曲.mp3"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("MINE");
    }
    const QSize idleMinimum = FForm->minimumSize();
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitFor([&] {
        return Remark(0) == QStringLiteral("下载完成") && Remark(1).startsWith(QStringLiteral("下载失败：")) &&
               Remark(2) == QStringLiteral("已存在") && Remark(3) == QStringLiteral("下载失败,稍后重试") &&
               Remark(4) == QStringLiteral("下载中 50%") && Remark(8) == QStringLiteral("下载中 50%") &&
               Remark(9) == QStringLiteral("等待下载");
    })) << Remark(1).toStdString() << " " << Remark(3).toStdString() << " " << Remark(9).toStdString();
    const QString dir = qEnvironmentVariable("TIVREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        // The status ticker's first reading, and a progress reading after
        // the last change.
        ASSERT_TRUE(WaitFor([&] { return FForm->PanelText(0) != QStringLiteral("运行时间："); }));
        QTest::qWait(300);
        const QString name = qEnvironmentVariable("TIVREL_SCREENSHOT_NAME", QStringLiteral("window.png"));
        EXPECT_TRUE(FForm->grab().save(dir + QLatin1Char('/') + name));
    }
    // At the smallest size the run's status line is whole: the running-time
    // and thread panels give up width down to what their texts need, and the
    // status line goes below them where they still leave it too little.
    FForm->resize(1, 1);
    ASSERT_TRUE(WaitFor([&] {
        const QLabel* status = FForm->Label_RunStatus;
        return status->width() >= status->fontMetrics().horizontalAdvance(status->text());
    })) << FForm->Label_RunStatus->width() << " " << FForm->Label_RunStatus->text().toStdString();
    // Still the smallest size of the idle window: a run widens nothing.
    EXPECT_EQ(FForm->size(), idleMinimum);
    for (int i = 0; i < 2; ++i) {
        const QLabel* panel = FForm->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i));
        ASSERT_TRUE(panel);
        EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(panel->text())) << i;
    }
    FSlow.Gate.Open();
    ASSERT_TRUE(WaitFor([&] { return FForm->配置->isEnabled(); }));
    // After the run, where the window has room, the panels have their own
    // widths again.
    FForm->resize(677, 467);
    ASSERT_TRUE(WaitFor([&] { return FForm->findChild<QLabel*>(QStringLiteral("Panel0"))->width() == 200; }))
        << FForm->findChild<QLabel*>(QStringLiteral("Panel0"))->width();
}

} // namespace
