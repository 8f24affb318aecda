/*
 * Sends a run's progress and its closing notification over the session bus, and carries a click on
 * that notification back to a callback. The constructor picks the bus and subscribes to two
 * signals of the notification service; if that finds no connection, later calls return at once.
 * Progress goes out as one-way signals, after a comparison with the values last sent. A
 * notification takes two chained asynchronous calls, and the id that the second one returns keys
 * the stored callback, which ActionInvoked looks up and NotificationClosed drops. Without D-Bus in
 * the build, the same methods exist with empty bodies.
 */
#include "app/DesktopBus.h"

#include "app/Translation.h"
#include "platform/QLog.h"

#include <QPointer>

#ifdef TIVREL_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

#include <algorithm>
#include <cmath>
#include <map>

namespace {

QString& TestBusAddress() {
    static QString address;
    return address;
}

const QString KNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString KNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString KNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
const QString KLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
// The key of the one action; its label is what the user sees.
const QString KOpenFolderAction = QStringLiteral("open-folder");

} // namespace

struct TDesktopBus::TState {
#ifdef TIVREL_HAVE_DBUS
    // Only a placeholder under an empty name; the constructor puts the real connection here before
    // anything is sent.
    QDBusConnection Bus{QString()};
#endif
    // Read once, in the constructor. A bus that appears later is not picked up by this object.
    bool Connected = false;
    // The launcher as last told: progress in thousandths, songs left; -1 none.
    int ShownProgress = -1;
    int ShownCount = -1;
    // Our notifications still open, with what their action does.
    std::map<uint, std::function<void()>> OpenFolderOf;
};

void TDesktopBus::SetBusAddressForTests(const QString& AAddress) {
    TestBusAddress() = AAddress;
}

QString TDesktopBus::LauncherAppUri() {
    return QStringLiteral("application://%1.desktop").arg(QStringLiteral(TIVREL_APP_ID));
}

#ifdef TIVREL_HAVE_DBUS

TDesktopBus::TDesktopBus(QObject* AParent) : QObject(AParent), FState(std::make_unique<TState>()) {
    const QString address = TestBusAddress();
    // The test bus gets a connection name of its own, so it stays apart from the shared session
    // connection.
    FState->Bus = address.isEmpty() ? QDBusConnection::sessionBus()
                                    : QDBusConnection::connectToBus(address, QStringLiteral("tivrel-desktop-test"));
    FState->Connected = FState->Bus.isConnected();
    if (!FState->Connected)
        return;
    // The slots are bound by their text signature, so the argument types here must match both the
    // slot declarations and what the signal carries.
    FState->Bus.connect(KNotifyService, KNotifyPath, KNotifyInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(OnActionInvoked(uint, QString)));
    FState->Bus.connect(KNotifyService, KNotifyPath, KNotifyInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(OnNotificationClosed(uint, uint)));
}

TDesktopBus::~TDesktopBus() {
    // Has to come first, while the state and its connection still exist, or the launcher would go
    // on showing the progress of a window that is gone.
    ClearProgress();
    if (FState->Connected)
        FState->Bus.disconnect(KNotifyService, KNotifyPath, KNotifyInterface, QStringLiteral("ActionInvoked"), this,
                               SLOT(OnActionInvoked(uint, QString)));
}

namespace {

// The launcher entry's Update signal, from an object path of our own.
void SendLauncherUpdate(QDBusConnection& ABus, const QVariantMap& AProperties) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/io/github/tivrel/Tivrel/LauncherEntry"),
                                                     KLauncherInterface, QStringLiteral("Update"));
    // Listeners tell by the URI in the first argument which application's entry the properties
    // belong to.
    signal << TDesktopBus::LauncherAppUri() << AProperties;
    ABus.send(signal);
}

} // namespace

void TDesktopBus::ShowProgress(double AProgress, int ASongsLeft) {
    if (!FState->Connected)
        return;
    const double progress = std::clamp(AProgress, 0.0, 1.0);
    // Compared in thousandths so that tiny steps send nothing: 0.5001 and 0.5004 both give 500.
    // The clamp before it keeps the result within 0 to 1000, so it can't equal the -1 that means
    // nothing is shown, and the first call is sent.
    const int thousandths = int(std::lround(progress * 1000));
    const int count = std::max(0, ASongsLeft);
    if (thousandths == FState->ShownProgress && count == FState->ShownCount)
        return;
    FState->ShownProgress = thousandths;
    FState->ShownCount = count;
    SendLauncherUpdate(FState->Bus, {{QStringLiteral("progress"), progress},
                                     {QStringLiteral("progress-visible"), true},
                                     {QStringLiteral("count"), qint64(count)},
                                     {QStringLiteral("count-visible"), count > 0}});
}

void TDesktopBus::ClearProgress() {
    if (!FState->Connected || FState->ShownProgress < 0)
        return;
    // Back to -1, so that a second clear sends nothing and the next ShowProgress is sent even if
    // its values equal the last ones shown.
    FState->ShownProgress = -1;
    FState->ShownCount = -1;
    SendLauncherUpdate(FState->Bus, {{QStringLiteral("progress"), 0.0},
                                     {QStringLiteral("progress-visible"), false},
                                     {QStringLiteral("count"), qint64(0)},
                                     {QStringLiteral("count-visible"), false}});
}

void TDesktopBus::NotifyRunEnd(const QString& ABody, std::function<void()> AOpenFolder) {
    if (!FState->Connected)
        return;
    // First whether the service shows actions at all; then the notification.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(KNotifyService, KNotifyPath, KNotifyInterface, QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object, so a reply still pending when the window closes is
    // dropped with it.
    auto* asking = new QDBusPendingCallWatcher(FState->Bus.asyncCall(ask), this);
    QPointer<TDesktopBus> self(this);
    // The lambda is mutable because the callback is moved on into the second one; a const capture
    // would be copied instead.
    connect(asking, &QDBusPendingCallWatcher::finished, this,
            [self, ABody, open = std::move(AOpenFolder)](QDBusPendingCallWatcher* AWatcher) mutable {
                // Deleted later and not here, since the watcher is still emitting the signal that
                // runs this code.
                AWatcher->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *AWatcher;
                if (!self || capabilities.isError())
                    return; // no notification service: nothing to tell
                const bool actions = capabilities.value().contains(QStringLiteral("actions"));
                QDBusMessage notify = QDBusMessage::createMethodCall(KNotifyService, KNotifyPath, KNotifyInterface,
                                                                     QStringLiteral("Notify"));
                QStringList actionList;
                // Actions are a flat list of pairs, key then label. Left empty, the notification
                // has no button.
                if (actions)
                    actionList << KOpenFolderAction << Tr("Window", "打开保存目录");
                const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(TIVREL_APP_ID)}};
                // The order and exact types of these arguments form the call's signature, hence
                // uint(0) and int(-1). 0 asks for a new notification instead of replacing one, and
                // -1 leaves the time on screen to the service.
                notify << QStringLiteral("Tivrel工具") << uint(0) << QStringLiteral(TIVREL_APP_ID)
                       << QStringLiteral("Tivrel工具") << ABody << actionList << hints << int(-1);
                auto* sending = new QDBusPendingCallWatcher(self->FState->Bus.asyncCall(notify), self);
                connect(sending, &QDBusPendingCallWatcher::finished, self,
                        [self, actions, open = std::move(open)](QDBusPendingCallWatcher* ASent) {
                            ASent->deleteLater();
                            const QDBusPendingReply<uint> id = *ASent;
                            if (!self || id.isError()) {
                                if (id.isError())
                                    TQLog::Instance().Post(llError, QStringLiteral("桌面通知未能显示：") +
                                                                        id.error().message());
                                return;
                            }
                            // The id is known only from this reply, so the callback can't be
                            // stored earlier. Without actions there is no click to wait for, and
                            // nothing is kept.
                            if (actions)
                                self->FState->OpenFolderOf[id.value()] = open;
                        });
            });
}

void TDesktopBus::OnActionInvoked(uint AId, const QString& AKey) {
    // The service's signal can also concern other programs' notifications; an id that isn't in the
    // map is ignored.
    const auto it = FState->OpenFolderOf.find(AId);
    if (it == FState->OpenFolderOf.end() || AKey != KOpenFolderAction)
        return;
    // Runs a copy, so the function stays alive even if the notification closes, and its entry is
    // erased, while it is still running.
    const std::function<void()> open = it->second;
    if (open)
        open();
}

void TDesktopBus::OnNotificationClosed(uint AId, uint) {
    // Erasing an id that was never stored does nothing, so notifications of others need no check
    // here.
    FState->OpenFolderOf.erase(AId);
}

#else // no D-Bus: the desktop is told nothing

// The slots need bodies here as well, because the class declares them in every build and callers
// need no condition of their own.
TDesktopBus::TDesktopBus(QObject* AParent) : QObject(AParent), FState(std::make_unique<TState>()) {}
TDesktopBus::~TDesktopBus() = default;
void TDesktopBus::ShowProgress(double, int) {}
void TDesktopBus::ClearProgress() {}
void TDesktopBus::NotifyRunEnd(const QString&, std::function<void()>) {}
void TDesktopBus::OnActionInvoked(uint, const QString&) {}
void TDesktopBus::OnNotificationClosed(uint, uint) {}

#endif
