// The window among the desktop's own ways: the settings dialog, links
// dropped on the window or pasted outside the link box, and the clipboard's
// share links offered.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeSongs.h"

#include "app/SettingsDialog.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

class DesktopTest : public TAppTest {
protected:
    void TearDown() override {
        FSongs.AudioGate().Open();
        QGuiApplication::clipboard()->clear();
        TAppTest::TearDown();
    }
    void Restart() {
        CloseForm();
        Open();
    }
    void Shown() {
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }
    // Drops AData on the window at the middle of AOn, as a drag would end.
    void Drop(QMimeData* AData, QWidget* AOn) {
        const QPoint at = AOn->mapTo(FForm.get(), AOn->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, AData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(FForm.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, AData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(FForm.get(), &drop);
        delete AData;
    }
    static QMimeData* UrlData(const QString& AUrl) {
        auto* data = new QMimeData;
        data->setUrls({QUrl(AUrl)});
        return data;
    }
    static QMimeData* TextData(const QString& AText) {
        auto* data = new QMimeData;
        data->setText(AText);
        return data;
    }
    bool Listed(int ACount) {
        return WaitFor([&] {
            return FForm->RowCount() == ACount && MemoLastLine().contains(QStringLiteral("总计曲目"));
        });
    }
    // Another window takes the focus, then this one again.
    void Refocus() {
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        FForm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    }
    QString Link(const char* APath) const { return FSvc.Url(QString::fromLatin1(APath)); }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

std::vector<TFakeSong> Songs(int ACount, const char* APrefix) {
    std::vector<TFakeSong> songs;
    for (int i = 0; i < ACount; ++i) {
        const std::string hash = std::string(APrefix) + std::to_string(i);
        songs.push_back({hash, "歌 " + hash});
    }
    return songs;
}

// "设置…" in 配置 opens the dialog without blocking the window; its check
// box is on by default, and what it is set to is kept in the settings file.
TEST_F(DesktopTest, TheSettingsDialogOpensFromConfigAndKeepsItsOption) {
    Open();
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    ASSERT_TRUE(FForm->Button_Settings);
    EXPECT_TRUE(FForm->配置->isAncestorOf(FForm->Button_Settings));
    EXPECT_EQ(FForm->Button_Settings->text(), QStringLiteral("设置…"));
    TSettingsDialog* dialog = FForm->Dialog_Settings;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    FForm->Button_Settings->click();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QCheckBox* watch = dialog->CheckBox_WatchClipboard;
    EXPECT_EQ(watch->text(), QStringLiteral("留意剪贴板中的歌单链接"));
    EXPECT_EQ(watch->accessibleName(), watch->text());
    EXPECT_TRUE(watch->isVisible());
    EXPECT_TRUE(watch->isChecked());
    watch->click();
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("Button_CloseSettings"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("关闭"));
    close->click();
    EXPECT_FALSE(dialog->isVisible());

    Restart();
    EXPECT_FALSE(FForm->Dialog_Settings->CheckBox_WatchClipboard->isChecked());
    CloseForm();
    TIniFile ini(Path(QStringLiteral("tivrel.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("留意剪贴板"), QStringLiteral("<none>")),
              QStringLiteral("0"));
}

// Other options come in sections of their own: asking twice for one key
// gives the same section, whatever the title (the interface's language
// chooses it), a new key a new one below.
TEST_F(DesktopTest, SettingsSectionsAreMadeOnce) {
    Open();
    TSettingsDialog* dialog = FForm->Dialog_Settings;
    QGroupBox* general = dialog->Section(QStringLiteral("常规"), QStringLiteral("Section_General"));
    EXPECT_EQ(general, dialog->CheckBox_WatchClipboard->parentWidget());
    EXPECT_EQ(dialog->Section(QStringLiteral("General"), QStringLiteral("Section_General")), general);
    EXPECT_EQ(general->title(), QStringLiteral("常规"));
    QGroupBox* other = dialog->Section(QStringLiteral("服务"), QStringLiteral("Section_Service"));
    EXPECT_NE(other, general);
    EXPECT_EQ(dialog->Section(QStringLiteral("服务"), QStringLiteral("Section_Service")), other);
    EXPECT_EQ(other->accessibleName(), QStringLiteral("服务"));
    ASSERT_TRUE(dialog->SectionLayout(other));
}

// A link dropped anywhere on the window, as an address or inside a share
// message, fills the link box and is listed; the boxes leave drops to the
// window. A drop that names no playlist says so and changes nothing.
TEST_F(DesktopTest, ADroppedLinkFillsTheLinkBoxAndIsListed) {
    FSongs.ServePage("/a", Songs(2, "A"));
    FSongs.ServePage("/b", Songs(3, "B"));
    Open();
    Shown();
    EXPECT_FALSE(FForm->Edit_URL->acceptDrops());
    EXPECT_FALSE(FForm->Edit_ProxyHost->acceptDrops());
    Drop(UrlData(Link("/a")), FForm->ListView_Song);
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/a"));
    ASSERT_TRUE(Listed(2));
    FForm->Memo_Msg->clear();
    Drop(TextData(QStringLiteral("我分享了歌单《夜》 ") + Link("/b") + QStringLiteral(" 快来听")), FForm->Edit_URL);
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/b"));
    ASSERT_TRUE(Listed(3));
    Drop(TextData(QStringLiteral("没有链接的一句话")), FForm->Memo_Msg);
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/b"));
    EXPECT_TRUE(MemoLastLine().endsWith(QStringLiteral("==>拖入的内容中没有歌单链接，请拖入歌单的分享链接")));
    EXPECT_EQ(FForm->RowCount(), 3);
}

// Ctrl+V outside the link box takes the clipboard's link as a drop does;
// inside it, it pastes as ever and lists nothing by itself.
TEST_F(DesktopTest, CtrlVOutsideTheLinkBoxFillsItAndLists) {
    FSongs.ServePage("/a", Songs(2, "A"));
    Open();
    Shown();
    FForm->Edit_URL->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("分享 ") + Link("/a"));
    FForm->ListView_Song->setFocus();
    QTest::keyClick(FForm->ListView_Song, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/a"));
    ASSERT_TRUE(Listed(2));

    FForm->Edit_URL->clear();
    FForm->Edit_URL->setFocus();
    QTest::keyClick(FForm->Edit_URL, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FForm->Edit_URL->text(), QStringLiteral("分享 ") + Link("/a"));
    EXPECT_EQ(FForm->RowCount(), 2);
}

// While a run holds 配置, a dropped link waits in the box and the list stays
// the run's; after the run, 获取歌单 lists it.
TEST_F(DesktopTest, ALinkDroppedDuringARunWaitsInTheBox) {
    FSongs.ServePage("/a", Songs(2, "A"));
    FSongs.ServePage("/b", Songs(3, "B"));
    Open();
    Shown();
    FForm->Edit_URL->setText(Link("/a"));
    FForm->Button_Test->click();
    ASSERT_TRUE(Listed(2));
    FSongs.HoldAudio(true);
    FForm->Button_Download->click();
    ASSERT_FALSE(FForm->配置->isEnabled());
    Drop(UrlData(Link("/b")), FForm->ListView_Song);
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/b"));
    EXPECT_TRUE(MemoLastLine().endsWith(QStringLiteral("==>下载进行中，结束后再获取歌单")));
    EXPECT_EQ(FForm->RowCount(), 2);
    FSongs.HoldAudio(false);
    FSongs.AudioGate().Open();
    ASSERT_TRUE(WaitFor([&] { return FForm->配置->isEnabled(); }));
    EXPECT_EQ(FForm->RowCount(), 2);
    FForm->Button_Test->click();
    ASSERT_TRUE(Listed(3));
}

// The clipboard's share link is offered when the window opens or gains the
// focus: a link of the service's hosts only, not the box's, once per link;
// 获取歌单 lists it, 忽略 puts it away; off by the settings dialog's box.
TEST_F(DesktopTest, TheClipboardsShareLinkIsOfferedOncePerLink) {
    FSongs.ServePage("/a", Songs(2, "A"));
    QGuiApplication::clipboard()->setText(QStringLiteral("分享歌单 ") + Link("/a") + QStringLiteral(" 来自酷狗"));
    Open();
    Shown();
    ASSERT_TRUE(WaitFor([&] { return FForm->Bar_ClipboardOffer->isVisible(); }));
    EXPECT_EQ(FForm->Label_ClipboardOffer->text(), QStringLiteral("剪贴板中有歌单链接：") + Link("/a"));
    EXPECT_EQ(FForm->Label_ClipboardOffer->accessibleName(), QString());
    EXPECT_EQ(FForm->Button_OfferFetch->text(), QStringLiteral("获取歌单"));
    EXPECT_EQ(FForm->Button_OfferIgnore->accessibleName(), QStringLiteral("忽略"));
    FForm->Button_OfferFetch->click();
    EXPECT_FALSE(FForm->Bar_ClipboardOffer->isVisible());
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/a"));
    ASSERT_TRUE(Listed(2));
    Refocus();
    EXPECT_FALSE(FForm->Bar_ClipboardOffer->isVisible());

    // Another link of the service: offered on the next focus, and once only.
    const QString kugou = QStringLiteral("https://www.kugou.com/songlist/gcid_3zsdrxw1z1z099/");
    QGuiApplication::clipboard()->setText(kugou);
    Refocus();
    ASSERT_TRUE(FForm->Bar_ClipboardOffer->isVisible());
    EXPECT_EQ(FForm->OfferedLink(), kugou);
    FForm->Button_OfferIgnore->click();
    EXPECT_FALSE(FForm->Bar_ClipboardOffer->isVisible());
    EXPECT_EQ(FForm->Edit_URL->text(), Link("/a"));
    Refocus();
    EXPECT_FALSE(FForm->Bar_ClipboardOffer->isVisible());

    // Not the service's, a bare code, the box's own link: nothing offered.
    for (const QString& text : {QStringLiteral("https://example.com/songlist/gcid_x/"), QStringLiteral("3zsdrxw1z1z042"),
                                QStringLiteral("看看 ") + Link("/a")}) {
        SCOPED_TRACE(text.toStdString());
        QGuiApplication::clipboard()->setText(text);
        Refocus();
        EXPECT_FALSE(FForm->Bar_ClipboardOffer->isVisible());
    }
    // Watching off: a new link of the service is not offered.
    FForm->Dialog_Settings->CheckBox_WatchClipboard->setChecked(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("https://www.kugou.com/songlist/gcid_3zsdrxw1z1z077/"));
    Refocus();
    EXPECT_FALSE(FForm->Bar_ClipboardOffer->isVisible());
}

} // namespace
