#include "App/VantrelApp.h"

#include "App/VantrelDBusService.h"
#include "BuildConfig.h"
#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentMonitor.h"
#include "Deployments/UserNotificationService.h"
#include "Features/MenuBar/MenuBarLabel.h"
#include "Features/MenuBar/MenuBarView.h"
#include "Features/MenuBar/PanelPlacement.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/SettingsView.h"
#include "GeneralSettings/GeneralSettingsStore.h"
#include "GitHub/AppConfiguration.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/CachedCredentialStore.h"
#include "GitHub/CredentialStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/ReachabilityNetworkWatcher.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/ClipboardPasteboard.h"
#include "Platform/UI/DesktopWorkspace.h"
#include "Platform/UI/FreedesktopNotificationCenter.h"
#include "Platform/UI/LoginItem.h"
#include "Platform/UI/LogindSleepWatcher.h"
#include "Platform/UI/NotificationSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int launchPaintTimeout = 1000;

// Starts a task from a slot: nobody awaits it, so it must not let anything escape.
QCoro::Task<void> prepareNotifications(QPointer<GeneralSettingsStore> store) {
    try {
        if (store)
            co_await store->prepareNotifications();
    } catch (...) {
        // prepareNotifications turns its failures into a message; nothing else can reach here.
    }
}

} // namespace

VantrelEnvironment VantrelEnvironment::standard() {
    VantrelEnvironment environment;
    environment.clock = &SystemClock::shared();
    environment.sleeper = &TimerSleeper::shared();
    environment.workspace = &DesktopWorkspace::shared();
    environment.pasteboard = &ClipboardPasteboard::shared();
    environment.sleepWatcher = [] {
        return std::make_unique<LogindSleepWatcher>(QDBusConnection::systemBus());
    };
    environment.networkWatcher = [] { return std::make_unique<ReachabilityNetworkWatcher>(); };
    return environment;
}

VantrelApp::VantrelApp(VantrelEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {
    m_session = std::make_unique<SocketHttpSession>(m_environment.httpTimeout);
    m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardFilePath());
    // Three clients alike, one per store.
    auto makeClient = [this] {
        GitHubClient client = GitHubClient::standard(*m_session);
        client.clock = m_environment.clock;
        client.sleeper = m_environment.sleeper;
        return client;
    };

    // 1–3: the account store restores the saved accounts while it is built; their keyring
    // statuses wait for finishLaunch, as opening a Secret Service session costs more than the rest
    // of the launch, and the panel shows no status.
    GitHubClient accountClient = makeClient();
    // Tokens are sent only where they were issued: the keyring shows this store the items of the
    // API's origin alone.
    m_keychain = std::make_unique<KeychainCredentialStore>(QString(), Url::origin(accountClient.apiURL));
    m_credentialStore = std::make_unique<CachedCredentialStore>(*m_keychain);
    m_authenticationStore = std::make_unique<AuthenticationStore>(
        std::move(accountClient), *m_credentialStore, *m_defaults, *m_environment.workspace,
        *m_environment.pasteboard, AuthenticationStore::StatusRestore::deferred);
    // 4: no network until the first listing.
    m_installationStore = std::make_unique<InstallationStore>(makeClient(), *m_defaults);

    // 5: the monitor starts disconnected and loads the cache, so saved deployments show at once.
    m_cache = std::make_unique<JSONDeploymentCache>();
    std::function<QDBusConnection()> bus = [] { return QDBusConnection::sessionBus(); };
    if (m_environment.bus)
        bus = [connection = *m_environment.bus] { return connection; };
    m_notificationCenter = std::make_unique<FreedesktopNotificationCenter>(
        std::move(bus), *m_environment.workspace, QStringLiteral(VANTREL_APP_ID),
        QStringLiteral(VANTREL_APP_ID));
    m_monitorNotifier = std::make_unique<UserNotificationService>(*m_notificationCenter);
    m_deploymentMonitor =
        std::make_unique<DeploymentMonitor>(makeClient(), *m_cache, *m_monitorNotifier, *m_defaults);
    // Saved accounts are back: until the first pass, the icon says loading, not "Connect GitHub".
    m_deploymentMonitor->leaveDisconnected(*m_authenticationStore);

    // 6: stores the failure-notification default on first launch.
    m_settingsNotifier = std::make_unique<UserNotificationService>(*m_notificationCenter);
    m_loginItem = std::make_unique<XdgAutostartLoginItem>(AppConfiguration::applicationIdentifier(),
                                                          QCoreApplication::applicationFilePath());
    m_generalSettingsStore =
        std::make_unique<GeneralSettingsStore>(*m_defaults, *m_settingsNotifier, *m_loginItem);
    m_notificationSettings = std::make_unique<DesktopNotificationSettingsOpener>();
    QObject::connect(m_notificationCenter.get(), &FreedesktopNotificationCenter::serverAppeared,
                     m_generalSettingsStore.get(), &GeneralSettingsStore::notificationServiceAppeared);

    // 7–8 in finishLaunch, on the first turn of the event loop, or after the panel's first paint
    // when show() puts it on screen at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_launchWaitsForPanel)
                finishLaunch();
        },
        Qt::QueuedConnection);
}

void VantrelApp::finishLaunch() {
    if (m_launchFinished)
        return;
    m_launchFinished = true;
    m_authenticationStore->restoreStatuses();
    if (m_environment.sleepWatcher) {
        m_sleepWatcher = m_environment.sleepWatcher();
        m_deploymentMonitor->followSleep(*m_sleepWatcher);
    }
    if (m_environment.networkWatcher) {
        m_networkWatcher = m_environment.networkWatcher();
        m_deploymentMonitor->followNetwork(*m_networkWatcher);
    }
    m_deploymentMonitor->start(*m_authenticationStore, *m_installationStore);
    prepareNotifications(m_generalSettingsStore.get());
    publishOnBus();
}

void VantrelApp::publishOnBus() {
    VantrelDBusService::Actions actions;
    actions.refresh = [this] { ensurePanel().refresh(); };
    actions.showPanel = [this] { showPanel(); };
    actions.openSettings = [this](const QString& page) {
        if (page.isEmpty())
            showSettings();
        else
            handleRequest("settings:" + page.toUtf8());
    };
    m_busService = std::make_unique<VantrelDBusService>(*m_deploymentMonitor, std::move(actions));
    const QString name = AppConfiguration::applicationIdentifier();
    switch (
        m_busService->publish(m_environment.bus ? *m_environment.bus : QDBusConnection::sessionBus(), name)) {
    case VantrelDBusService::Publication::published:
        break;
    case VantrelDBusService::Publication::nameTaken:
        qWarning("vantrel: %s is owned by another process on the session bus", qPrintable(name));
        break;
    case VantrelDBusService::Publication::failed:
        // No session bus (a bare X server, a service manager's unit): the app works without it.
        m_busService.reset();
        break;
    }
}

bool VantrelApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_panel.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        if (!m_launchFinished) {
            // Queued: the panel's children paint after it, in the same pass.
            QMetaObject::invokeMethod(this, &VantrelApp::finishLaunch, Qt::QueuedConnection);
        }
        break;
    case QEvent::MouseButtonPress:
        // A popup gets every press while it is open; one outside it closes it.
        if (m_tray && !m_panel->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            m_panelClosedByClickAt = m_environment.clock->now();
        break;
    case QEvent::Resize:
        // The content changed (the list arrived, a device code): keep it whole and by its anchor.
        if (m_tray && m_panel->isVisible())
            movePanel();
        break;
    case QEvent::Close:
        // Without a tray the window is all there is of Vantrel: closing it ends it.
        if (!m_tray)
            Q_EMIT quitRequested();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

VantrelApp::~VantrelApp() {
    // Views observe the stores: they go first.
    m_busService.reset();
    m_settings.reset();
    m_panel.reset();
    m_trayMenu.reset();
    delete m_tray;
}

void VantrelApp::show(std::optional<bool> trayAvailable) {
    auto queueTrayUpdate = [this] {
        if (m_trayUpdateQueued)
            return;
        m_trayUpdateQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_trayUpdateQueued = false;
            updateTray();
        });
    };
    connect(m_deploymentMonitor.get(), &DeploymentMonitor::deploymentsChanged, this, queueTrayUpdate);
    connect(m_deploymentMonitor.get(), &DeploymentMonitor::stateChanged, this, queueTrayUpdate);
    connect(m_deploymentMonitor.get(), &DeploymentMonitor::isOfflineChanged, this, queueTrayUpdate);
    // After the refresh, once the worker's copies are gone too; a refresh that starts says
    // nothing about what the last one left behind.
    connect(m_deploymentMonitor.get(), &DeploymentMonitor::isRefreshingChanged, this, [this] {
        if (!m_deploymentMonitor->isRefreshing())
            QTimer::singleShot(0, this, &VantrelApp::releaseFreedMemory);
    });

    if (!(trayAvailable ? *trayAvailable : QSystemTrayIcon::isSystemTrayAvailable())) {
        // No tray host (GNOME without its extension, a bare X server): never be invisible.
        MenuBarView& panel = ensurePanel();
        if (!m_launchFinished) {
            m_launchWaitsForPanel = true;
            // A window that is never exposed (another workspace, minimised) is never painted.
            QTimer::singleShot(launchPaintTimeout, this, &VantrelApp::finishLaunch);
        }
        panel.show();
        return;
    }

    // The panel is built when it first opens: until then its widgets, fonts and rows would only
    // take memory, as the tray icon alone shows the state.
    m_tray = new QSystemTrayIcon;
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(tr("Show Deployments"), this, &VantrelApp::showPanel);
    m_trayMenu->addAction(tr("Refresh"), this, [this] { ensurePanel().refresh(); });
    m_trayMenu->addAction(tr("Settings…"), this, &VantrelApp::showSettings);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("Quit Vantrel"), this, &VantrelApp::quitRequested);
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    if (m_panel)
        m_panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    updateTray();
    m_tray->show();
}

void VantrelApp::setWindowIconOnce() {
    // Every window's: the title bar and the task switcher show it, not a generic one. Set with the
    // first window: a tray alone never needs the SVG icon engine it loads.
    if (QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vantrel.svg")));
}

MenuBarView& VantrelApp::ensurePanel() {
    if (!m_panel) {
        setWindowIconOnce();
        m_panel =
            std::make_unique<MenuBarView>(*m_authenticationStore, *m_installationStore, *m_deploymentMonitor,
                                          *m_environment.workspace, *m_environment.clock);
        connect(m_panel.get(), &MenuBarView::openSettingsRequested, this, &VantrelApp::showSettings);
        connect(m_panel.get(), &MenuBarView::quitRequested, this, &VantrelApp::quitRequested);
        m_panel->setWindowTitle(QStringLiteral("Vantrel"));
        m_panel->installEventFilter(this);
        if (m_tray)
            m_panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    }
    return *m_panel;
}

void VantrelApp::releaseFreedMemory() {
#ifdef __GLIBC__
    // Refreshes decode and merge large answers, partly on worker threads; glibc keeps what they
    // freed in its arenas for good. Hand it back after every refresh, while the process waits
    // for the next one.
    malloc_trim(0);
#endif
}

bool VantrelApp::hasTray() const {
    return m_tray != nullptr;
}

QWidget* VantrelApp::panel() const {
    return m_panel.get();
}

QWidget* VantrelApp::settingsWindow() const {
    return m_settings.get();
}

QString VantrelApp::toolTip() const {
    return QStringLiteral("Vantrel\n") + MenuBarView::statusText(m_deploymentMonitor->state(),
                                                                 m_deploymentMonitor->deployments(),
                                                                 m_deploymentMonitor->isOffline());
}

void VantrelApp::updateTray() {
    const AppPresentation presentation = m_deploymentMonitor->presentation();
    // Every polling pass publishes its state again, changed or not; drawing and sending the same
    // icon would wake the tray host, and us, over D-Bus every five seconds for nothing.
    const QString shown = toolTip() + QStringLiteral("\n%1 %2 %3")
                                          .arg(int(presentation.kind))
                                          .arg(presentation.activeCount)
                                          .arg(presentation.failedCount);
    if (shown == m_shownTray)
        return;
    m_shownTray = shown;
    if (m_tray) {
        m_tray->setIcon(::trayIcon(presentation));
        m_tray->setToolTip(toolTip());
    }
}

void VantrelApp::togglePanel() {
    if (m_panel && m_panel->isVisible() && m_tray) {
        m_panel->hide();
        return;
    }
    if (m_panelClosedByClickAt) {
        const double since = m_environment.clock->now() - *m_panelClosedByClickAt;
        m_panelClosedByClickAt.reset();
        if (since >= 0 && since < closingClickWindow)
            return;
    }
    showPanel();
}

void VantrelApp::showPanel() {
    // Before show() there is no scene to show.
    if (!m_panel && !m_tray)
        return;
    ensurePanel();
    if (m_tray) {
        // Wayland and StatusNotifierItem hosts do not say where the icon is: the cursor does.
        const QRect icon = m_tray->geometry();
        m_panelIcon = icon.isValid() && !icon.isEmpty() ? std::optional<QRect>(icon) : std::nullopt;
        m_panelCursor = QCursor::pos();
        placePanel();
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void VantrelApp::placePanel() {
    // The panel's real size: its width is fixed, its height follows the part shown.
    m_panel->adjustSize();
    movePanel();
}

void VantrelApp::movePanel() {
    QList<PanelScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry()});
    m_panel->move(panelPosition(m_panelIcon, m_panelCursor, m_panel->size(), screens));
}

void VantrelApp::showSettings() {
    // The accounts pane shows the statuses: they must be the keyring's from its first paint on.
    m_authenticationStore->restoreStatuses();
    if (!m_settings) {
        setWindowIconOnce();
        m_settings = std::make_unique<SettingsView>(*m_authenticationStore, *m_installationStore,
                                                    *m_generalSettingsStore, *m_environment.workspace,
                                                    *m_session, *m_notificationSettings);
        m_settings->generalView()->followBudget(*m_deploymentMonitor, *m_environment.clock);
    }
    if (m_panel && m_tray)
        m_panel->hide();
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void VantrelApp::handleRequest(const QByteArray& request) {
    if (request == "add-account") {
        m_authenticationStore->startConnecting();
        showPanel();
    } else if (request == "settings") {
        showSettings();
    } else if (request.startsWith("settings:")) {
        showSettings();
        m_settings->showPage(QString::fromUtf8(request.mid(9)));
    } else {
        showPanel();
    }
}
