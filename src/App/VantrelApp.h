#pragma once
// The application shell: creates the long-lived stores once, wires them, starts polling and the
// notification set-up, and presents the tray icon, the panel and the settings window.

#include <QObject>
#include <QPointer>
#include <memory>

class AuthenticationStore;
class InstallationStore;
class DeploymentMonitor;
class GeneralSettingsStore;
class NetworkHttpSession;
class UserDefaults;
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
class SettingsView;

class VantrelApp : public QObject {
    Q_OBJECT
public:
    VantrelApp(QObject* parent = nullptr);
    ~VantrelApp() override;

    AuthenticationStore& authenticationStore() const { return *m_authenticationStore; }
    InstallationStore& installationStore() const { return *m_installationStore; }
    DeploymentMonitor& deploymentMonitor() const { return *m_deploymentMonitor; }
    GeneralSettingsStore& generalSettingsStore() const { return *m_generalSettingsStore; }

    // Shows the scenes: the tray icon, or the panel as an ordinary window where no tray exists.
    void show();
    void togglePanel();
    void showPanel();
    void showSettings();
    // A request handed over by a second launch: "show", "settings", "settings:PAGE", "add-account".
    void handleRequest(const QByteArray& request);
    bool hasTray() const;
    QWidget* panel() const;
    QWidget* settingsWindow() const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }

private:
    void updateTray();
    void placePanel();

    // Services first: the stores hold references to them.
    std::unique_ptr<NetworkHttpSession> m_session;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<KeychainCredentialStore> m_credentialStore;
    std::unique_ptr<FreedesktopNotificationCenter> m_notificationCenter;
    std::unique_ptr<UserNotificationService> m_monitorNotifier;
    std::unique_ptr<UserNotificationService> m_settingsNotifier;
    std::unique_ptr<XdgAutostartLoginItem> m_loginItem;
    std::unique_ptr<JSONDeploymentCache> m_cache;
    std::unique_ptr<DesktopNotificationSettingsOpener> m_notificationSettings;

    std::unique_ptr<AuthenticationStore> m_authenticationStore;
    std::unique_ptr<InstallationStore> m_installationStore;
    std::unique_ptr<DeploymentMonitor> m_deploymentMonitor;
    std::unique_ptr<GeneralSettingsStore> m_generalSettingsStore;

    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<MenuBarView> m_panel;
    std::unique_ptr<SettingsView> m_settings;
    bool m_trayUpdateQueued = false;
};
