#pragma once
// What the window tells the desktop over the session bus: a notification at
// the end of a run (the freedesktop notification service, with an action
// that opens the save folder where the service offers actions) and the run's
// progress on the launcher entry (com.canonical.Unity.LauncherEntry, read by
// KDE Plasma and the common GNOME docks). Both say nothing where no one
// listens, and are built only where Qt has D-Bus (not on Windows or macOS).
// UI thread only; every call to the bus is asynchronous.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDesktopBus : public QObject {
    Q_OBJECT

public:
    explicit TDesktopBus(QObject* AParent = nullptr);
    // The launcher's progress, if shown, is cleared.
    ~TDesktopBus() override;

    // The run's progress (0 to 1) and the songs not finished, on the launcher
    // entry; sent only when they change.
    void ShowProgress(double AProgress, int ASongsLeft);
    // The launcher entry without progress and count.
    void ClearProgress();
    // A notification titled "Tivrel工具" with ABody; where the service has
    // actions, one "打开保存目录" that calls AOpenFolder.
    void NotifyRunEnd(const QString& ABody, std::function<void()> AOpenFolder);

    // Tests: the bus at AAddress stands for the session bus (empty: the
    // session bus again). Takes effect for TDesktopBus objects made later.
    static void SetBusAddressForTests(const QString& AAddress);
    // The launcher entry's application address, "application://<id>.desktop".
    static QString LauncherAppUri();

private slots:
    void OnActionInvoked(uint AId, const QString& AKey);
    void OnNotificationClosed(uint AId, uint AReason);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
