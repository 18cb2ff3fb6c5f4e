#pragma once
// The application shell: creates the long-lived stores once, wires them, starts polling and the
// notification set-up, and presents the tray icon, the panel and the settings window.

#include "Platform/Core/Date.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AuthenticationStore;
class Clock;
class Sleeper;
class Workspace;
class Pasteboard;
class InstallationStore;
class DeploymentMonitor;
class GeneralSettingsStore;
class SocketHttpSession;
class UserDefaults;
class CachedCredentialStore;
class KeychainCredentialStore;
class FreedesktopNotificationCenter;
class UserNotificationService;
class XdgAutostartLoginItem;
class JSONDeploymentCache;
class DesktopNotificationSettingsOpener;
class QSystemTrayIcon;
class QMenu;
class QWidget;
class MenuBarView;
class NetworkWatcher;
class SleepWatcher;
class SettingsView;
class VantrelDBusService;

// The services the shell hands to the stores and views. main() uses standard(); tests inject
// their own time, bus and desktop so a whole app runs without waiting or touching the user's.
struct VantrelEnvironment {
    Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;
    // The bus of the notification server; unset: the session bus, connected when notifications
    // are first set up rather than while the panel is still to be painted.
    std::optional<QDBusConnection> bus;
    Workspace* workspace = nullptr;
    Pasteboard* pasteboard = nullptr;
    // 0: every request's own 60 s.
    std::chrono::milliseconds httpTimeout{0};
    // Suspend and the network, made once the launch is done (the system bus is no part of the first
    // paint); unset: polling as if always awake and online.
    std::function<std::unique_ptr<SleepWatcher>()> sleepWatcher;
    std::function<std::unique_ptr<NetworkWatcher>()> networkWatcher;

    // The system clock, real timers, the session bus (on first use), the desktop's browser and
    // clipboard, logind and the system's network information.
    static VantrelEnvironment standard();
};

class VantrelApp : public QObject {
    Q_OBJECT
public:
    explicit VantrelApp(VantrelEnvironment environment = VantrelEnvironment::standard(),
                        QObject* parent = nullptr);
    ~VantrelApp() override;

    AuthenticationStore& authenticationStore() const { return *m_authenticationStore; }
    InstallationStore& installationStore() const { return *m_installationStore; }
    DeploymentMonitor& deploymentMonitor() const { return *m_deploymentMonitor; }
    GeneralSettingsStore& generalSettingsStore() const { return *m_generalSettingsStore; }

    // Shows the scenes: the tray icon, or the panel as an ordinary window where no tray exists.
    // Whether a tray exists is asked here unless the caller already did (it can take a D-Bus call).
    void show(std::optional<bool> trayAvailable = std::nullopt);
    void togglePanel();
    void showPanel();
    void showSettings();
    // A request handed over by a second launch: "show", "settings", "settings:PAGE", "add-account".
    void handleRequest(const QByteArray& request);
    bool hasTray() const;
    // Null in a tray until the panel first opens.
    QWidget* panel() const;
    QWidget* settingsWindow() const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // What the tray's tooltip says: "Vantrel" and the panel's status line.
    QString toolTip() const;
    const VantrelEnvironment& environment() const { return m_environment; }
    // On the bus from the end of the launch on; null before, or when the bus is unreachable.
    VantrelDBusService* busService() const { return m_busService.get(); }

    // A tray click that arrives this soon after a click outside closed the panel is that same
    // click (the release reaching the icon, or the press replayed to it): it must not reopen it.
    static constexpr double closingClickWindow = 0.6;

Q_SIGNALS:
    // Quit, the tray menu's Quit, or closing the window where there is no tray. main() ends the
    // event loop on it, the same road SIGTERM takes.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTray();
    void placePanel();
    void movePanel();
    // Where the panel was opened from: the icon's rectangle, else the cursor at the click.
    std::optional<QRect> m_panelIcon;
    QPoint m_panelCursor;
    // When a click outside last closed the panel (a popup closes on the press).
    std::optional<Date> m_panelClosedByClickAt;
    // What the first paint does not need: the keyring statuses, polling, the notification set-up.
    void finishLaunch();
    MenuBarView& ensurePanel();
    void setWindowIconOnce();
    void releaseFreedMemory();
    void publishOnBus();

    VantrelEnvironment m_environment;
    // Services first: the stores hold references to them.
    std::unique_ptr<SocketHttpSession> m_session;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<KeychainCredentialStore> m_keychain;
    std::unique_ptr<CachedCredentialStore> m_credentialStore;
    std::unique_ptr<FreedesktopNotificationCenter> m_notificationCenter;
    std::unique_ptr<UserNotificationService> m_monitorNotifier;
    std::unique_ptr<UserNotificationService> m_settingsNotifier;
    std::unique_ptr<XdgAutostartLoginItem> m_loginItem;
    std::unique_ptr<JSONDeploymentCache> m_cache;
    std::unique_ptr<DesktopNotificationSettingsOpener> m_notificationSettings;
    std::unique_ptr<SleepWatcher> m_sleepWatcher;
    std::unique_ptr<NetworkWatcher> m_networkWatcher;

    std::unique_ptr<AuthenticationStore> m_authenticationStore;
    std::unique_ptr<InstallationStore> m_installationStore;
    std::unique_ptr<DeploymentMonitor> m_deploymentMonitor;
    std::unique_ptr<GeneralSettingsStore> m_generalSettingsStore;

    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<MenuBarView> m_panel;
    std::unique_ptr<SettingsView> m_settings;
    std::unique_ptr<VantrelDBusService> m_busService;
    bool m_trayUpdateQueued = false;
    bool m_launchFinished = false;
    // The panel is shown as a window at launch: finishLaunch waits for its first paint.
    bool m_launchWaitsForPanel = false;
    QString m_shownTray; // what the tray and the window title last showed
};
