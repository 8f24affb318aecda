// What the window tells the desktop over a session bus of the test's own (a
// dbus-daemon started here, with no services of the system's): the
// notification at the end of a run, its action opening the save folder, and
// the launcher entry's progress.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeSongs.h"

#include "app/DesktopBus.h"
#include "app/Translation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

namespace {

// A notification service: records what it is asked and answers as told.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TNotice {
        QString App, Icon, Summary, Body;
        QStringList Actions;
        QVariantMap Hints;
        uint Id = 0;
    };
    QStringList Capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    QStringList Asked; // the methods called, in order
    std::vector<TNotice> Notices;

public slots:
    QStringList GetCapabilities() {
        Asked.append(QStringLiteral("GetCapabilities"));
        return Capabilities;
    }
    uint Notify(const QString& AApp, uint, const QString& AIcon, const QString& ASummary, const QString& ABody,
                const QStringList& AActions, const QVariantMap& AHints, int) {
        Asked.append(QStringLiteral("Notify"));
        const uint id = 40 + uint(Notices.size());
        Notices.push_back({AApp, AIcon, ASummary, ABody, AActions, AHints, id});
        return id;
    }
};

// Hears the launcher entry's Update signals.
class TLauncherListener : public QObject {
    Q_OBJECT
public:
    struct TUpdate {
        QString App;
        QVariantMap Properties;
    };
    std::vector<TUpdate> Updates;
public slots:
    void Update(const QString& AApp, const QVariantMap& AProperties) { Updates.push_back({AApp, AProperties}); }
};

// Records the folders the desktop is asked to open.
class TFolderRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& AUrl) { Opened.append(AUrl); }
};

class DesktopBusTest : public TAppTest {
protected:
    void SetUp() override {
        TAppTest::SetUp();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
        // A session bus of its own: no service files, so nothing of the
        // system's is started on it.
        const QString config = Path(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   FDir.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        FDaemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                               QStringLiteral("--nofork")});
        ASSERT_TRUE(FDaemon.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return FDaemon.canReadLine(); }, 10000)) << FDaemon.readAllStandardError().toStdString();
        FAddress = QString::fromUtf8(FDaemon.readLine().trimmed());
        FBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(FAddress, QStringLiteral("fake-desktop")));
        ASSERT_TRUE(FBus->isConnected()) << FAddress.toStdString();
        ASSERT_TRUE(FBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &FNotifications,
                                         QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(FBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(FBus->connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), &FLauncher, SLOT(Update(QString, QVariantMap))));
        TDesktopBus::SetBusAddressForTests(FAddress);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &FFolders, "Open");
    }

    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        CloseForm();
        TDesktopBus::SetBusAddressForTests(QString());
        if (FBus) {
            FBus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            FBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("tivrel-desktop-test"));
        if (FDaemon.state() != QProcess::NotRunning) {
            FDaemon.terminate();
            FDaemon.waitForFinished(10000);
        }
        TAppTest::TearDown();
    }

    // Lists ASongs and starts "开始下载".
    void StartRun(const std::vector<TFakeSong>& ASongs) {
        ListPage(FSongs, FSvc.Url(QStringLiteral("/share")), ASongs);
        if (HasFatalFailure())
            return;
        FForm->Button_Download->click();
    }
    bool WaitRunEnd() {
        return WaitFor([&] {
            const QString last = MemoLastLine();
            return last.contains(QStringLiteral("==>全部下载完成")) || last.contains(QStringLiteral("==>下载结束："));
        });
    }
    // The pane's last message without its time.
    QString LastMessage() const { return MemoLastLine().section(QStringLiteral("==>"), 1); }
    static bool Visible(const TLauncherListener::TUpdate& AUpdate) {
        return AUpdate.Properties.value(QStringLiteral("progress-visible")).toBool();
    }

    QProcess FDaemon;
    QString FAddress;
    std::unique_ptr<QDBusConnection> FBus;
    TFakeNotifications FNotifications;
    TLauncherListener FLauncher;
    TFolderRecorder FFolders;
    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

// A run that ends while the user is in another window: the desktop shows
// its closing message with "打开保存目录", which opens the run's folder; the
// launcher showed the run's progress and the songs left, and is cleared.
TEST_F(DesktopBusTest, ARunsEndIsNotifiedAndItsActionOpensTheSaveFolder) {
    FSongs.SetAudio("B", TFakeSongs::TAudio::Status404);
    FSongs.HoldAudio(true);
    Open(); // never shown: not the active window
    StartRun({{"A", "歌 A"}, {"B", "歌 B"}, {"C", "歌 C"}});
    // Mid-run: the launcher shows progress and the three songs not finished.
    ASSERT_TRUE(WaitFor([&] { return !FLauncher.Updates.empty(); }));
    const TLauncherListener::TUpdate first = FLauncher.Updates.front();
    EXPECT_EQ(first.App, QStringLiteral("application://io.github.tivrel.Tivrel.desktop"));
    EXPECT_EQ(TDesktopBus::LauncherAppUri(), first.App);
    EXPECT_TRUE(Visible(first));
    EXPECT_EQ(first.Properties.value(QStringLiteral("progress")).toDouble(), 0.0);
    EXPECT_EQ(first.Properties.value(QStringLiteral("count")).toLongLong(), 3);
    EXPECT_TRUE(first.Properties.value(QStringLiteral("count-visible")).toBool());
    FSongs.HoldAudio(false);
    FSongs.AudioGate().Open();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(LastMessage(), QStringLiteral("下载结束：成功 2 首，失败 1 首"));

    ASSERT_TRUE(WaitFor([&] { return FNotifications.Notices.size() == 1; }));
    EXPECT_EQ(FNotifications.Asked, QStringList({QStringLiteral("GetCapabilities"), QStringLiteral("Notify")}));
    const TFakeNotifications::TNotice& notice = FNotifications.Notices.front();
    EXPECT_EQ(notice.App, QStringLiteral("Tivrel工具"));
    EXPECT_EQ(notice.Summary, QStringLiteral("Tivrel工具"));
    EXPECT_EQ(notice.Body, LastMessage());
    ASSERT_EQ(notice.Actions.size(), 2);
    EXPECT_EQ(notice.Actions.at(1), QStringLiteral("打开保存目录"));
    EXPECT_EQ(notice.Hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("io.github.tivrel.Tivrel"));
    // Every update in between counted down; the last one clears the entry.
    ASSERT_TRUE(WaitFor([&] { return !Visible(FLauncher.Updates.back()); }));
    for (size_t i = 1; i + 1 < FLauncher.Updates.size(); ++i) {
        EXPECT_LE(FLauncher.Updates[i].Properties.value(QStringLiteral("count")).toLongLong(),
                  FLauncher.Updates[i - 1].Properties.value(QStringLiteral("count")).toLongLong());
    }
    EXPECT_FALSE(FLauncher.Updates.back().Properties.value(QStringLiteral("count-visible")).toBool());

    // Another notification's action, or another action, opens nothing.
    const auto invoke = [&](uint AId, const QString& AKey) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << AId << AKey;
        ASSERT_TRUE(FBus->send(signal));
    };
    invoke(notice.Id + 7, notice.Actions.at(0));
    invoke(notice.Id, QStringLiteral("default"));
    invoke(notice.Id, notice.Actions.at(0));
    ASSERT_TRUE(WaitFor([&] { return !FFolders.Opened.isEmpty(); }));
    ASSERT_EQ(FFolders.Opened.size(), 1);
    EXPECT_EQ(FFolders.Opened.front().toLocalFile(), FForm->SaveDir());
}

// A service without actions gets the notification without one; a run that
// ends while the window is the active one is not notified at all.
TEST_F(DesktopBusTest, NoActionWithoutTheCapabilityAndNoNoticeForTheActiveWindow) {
    FNotifications.Capabilities = {QStringLiteral("body")};
    Open();
    FForm->show();
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    StartRun({{"A", "歌 A"}});
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(LastMessage(), QStringLiteral("全部下载完成"));
    // A second run ends with the window hidden: it is told, and it is the
    // first notification the service got (both went the same way, in order).
    FForm->hide();
    ASSERT_TRUE(WaitFor([&] { return !FForm->isActiveWindow(); }));
    FForm->Memo_Msg->clear();
    FForm->Button_Download->click();
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_TRUE(WaitFor([&] { return !FNotifications.Notices.empty(); }));
    EXPECT_EQ(FNotifications.Asked, QStringList({QStringLiteral("GetCapabilities"), QStringLiteral("Notify")}));
    ASSERT_EQ(FNotifications.Notices.size(), 1u);
    EXPECT_TRUE(FNotifications.Notices.front().Actions.isEmpty());
    EXPECT_EQ(FNotifications.Notices.front().Body, QStringLiteral("全部下载完成"));
}

// In English the notification says the run's end and names its action in
// English; the caption stays the program's name.
TEST_F(DesktopBusTest, InEnglishTheNotificationAndItsActionAreEnglish) {
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    struct TBackToChinese {
        ~TBackToChinese() { UseUiLanguage(TUiLanguage::Chinese); }
    } back;
    Open(); // never shown: not the active window
    StartRun({{"A", "歌 A"}});
    ASSERT_TRUE(WaitFor([&] { return LastMessage() == QStringLiteral("All songs downloaded"); }))
        << FForm->MemoLines().join('\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return FNotifications.Notices.size() == 1; }));
    const TFakeNotifications::TNotice& notice = FNotifications.Notices.front();
    EXPECT_EQ(notice.Summary, QStringLiteral("Tivrel工具"));
    EXPECT_EQ(notice.Body, QStringLiteral("All songs downloaded"));
    ASSERT_EQ(notice.Actions.size(), 2);
    EXPECT_EQ(notice.Actions.at(1), QStringLiteral("Open save folder"));
}

// The launcher's progress goes with the program: leaving mid-run clears it.
TEST_F(DesktopBusTest, TheLauncherIsClearedAtExit) {
    {
        TDesktopBus bus;
        bus.ShowProgress(0.25, 3);
        bus.ShowProgress(0.25, 3); // unchanged: not sent again
        bus.ShowProgress(0.5, 2);
    }
    ASSERT_TRUE(WaitFor([&] { return FLauncher.Updates.size() == 3; }));
    EXPECT_DOUBLE_EQ(FLauncher.Updates[0].Properties.value(QStringLiteral("progress")).toDouble(), 0.25);
    EXPECT_EQ(FLauncher.Updates[1].Properties.value(QStringLiteral("count")).toLongLong(), 2);
    EXPECT_TRUE(Visible(FLauncher.Updates[1]));
    EXPECT_FALSE(Visible(FLauncher.Updates[2]));
    EXPECT_FALSE(FLauncher.Updates[2].Properties.value(QStringLiteral("count-visible")).toBool());
}

} // namespace

#include "DesktopBusTest.moc"
