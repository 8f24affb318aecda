// The window among the desktop's own ways: the settings dialog, links
// dropped on the window or pasted outside the link box, and the clipboard's
// share links offered.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeSongs.h"

#include "app/SettingsDialog.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class DesktopTest : public TAppTest {
protected:
    void Restart() {
        CloseForm();
        Open();
    }
};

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

// Other options come in sections of their own: asking twice for one title
// gives the same section, a new title a new one below.
TEST_F(DesktopTest, SettingsSectionsAreMadeOnce) {
    Open();
    TSettingsDialog* dialog = FForm->Dialog_Settings;
    QGroupBox* general = dialog->Section(QStringLiteral("常规"), QStringLiteral("Section_General"));
    EXPECT_EQ(general, dialog->CheckBox_WatchClipboard->parentWidget());
    QGroupBox* other = dialog->Section(QStringLiteral("服务"), QStringLiteral("Section_Service"));
    EXPECT_NE(other, general);
    EXPECT_EQ(dialog->Section(QStringLiteral("服务"), QStringLiteral("Section_Service")), other);
    EXPECT_EQ(other->accessibleName(), QStringLiteral("服务"));
    ASSERT_TRUE(dialog->SectionLayout(other));
}

} // namespace
