// The playlist link kept across runs in the settings file beside the program.
#include "tests/app/AppFixture.h"

#include "platform/IniFile.h"

#include <QLineEdit>

namespace {

class StoredLinkTest : public TAppTest {
protected:
    QString IniPath() const { return Path(QStringLiteral("tivrel.ini")); }
    QString IniText() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString StoredLink() const {
        return TIniFile(IniPath()).ReadString(QStringLiteral("Main"), QStringLiteral("歌单地址"),
                                              QStringLiteral("<missing>"));
    }
};

TEST_F(StoredLinkTest, FirstStartShowsTheDefaultLinkAndClosingStoresIt) {
    ASSERT_FALSE(DefaultPlaylistUrl().isEmpty());
    Open();
    EXPECT_EQ(FForm->Edit_URL->text(), DefaultPlaylistUrl());
    EXPECT_FALSE(QFile::exists(IniPath()));
    CloseForm();
    EXPECT_EQ(StoredLink(), DefaultPlaylistUrl());
    const QString text = IniText();
    EXPECT_TRUE(text.contains(QStringLiteral("[Main]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("歌单地址=") + DefaultPlaylistUrl())) << text.toStdString();
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(StoredLinkTest, TheLinkAsLeftIsShownAtTheNextStart) {
    const QString typed = QStringLiteral("https://example.com/share?id=歌单 1&x=2");
    const QString cases[] = {typed, QString()};
    for (const QString& link : cases) {
        SCOPED_TRACE(link.toStdString());
        Open();
        FForm->Edit_URL->setText(link);
        // Destroyed without a close: the link is stored all the same.
        FForm.reset();
        EXPECT_EQ(StoredLink(), link);
        Open();
        // An emptied box stays empty; the default is only for a missing key.
        EXPECT_EQ(FForm->Edit_URL->text(), link);
        CloseForm();
    }
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(StoredLinkTest, ASettingsFileThatCannotBeWrittenIsShownAndTheWindowStillCloses) {
    // A folder where the settings file should be: reading gives the default,
    // writing fails.
    ASSERT_TRUE(QDir().mkpath(IniPath()));
    Open();
    EXPECT_EQ(FForm->Edit_URL->text(), DefaultPlaylistUrl());
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith(IniWriteErrorText(IniPath(), QString()))) << FErrors[0].toStdString();
    // The rest of the closing still ran.
    EXPECT_EQ(FForm->DownloadGroup(), nullptr);
}

} // namespace
