#pragma once
// The panel under the tray icon: header with status and buttons, a middle part that follows the
// connection and the monitor, and a footer with the last update and Quit.

#include "Deployments/DeploymentModels.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class AuthenticationStore;
class BusyIndicator;
class Clock;
class ContentUnavailableView;
class DeploymentListView;
class DeploymentMonitor;
class InstallationStore;
class QLabel;
class QPushButton;
class QToolButton;
class Workspace;

enum class MenuBarMiddle { deviceCode, connectPrompt, loading, list, empty };

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 410;
    static constexpr int listHeight = 360;
    static constexpr int minimumMiddleHeight = 240;

    MenuBarView(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                DeploymentMonitor& deploymentMonitor, Workspace& workspace, Clock& clock,
                QWidget* parent = nullptr);
    ~MenuBarView() override;

    // Offline: the network is gone (the list stays as it was).
    static QString statusText(const DeploymentMonitorState& state,
                              const QList<DeploymentSnapshot>& deployments, bool offline = false);
    static std::optional<Date> lastUpdatedAt(const DeploymentMonitorState& state);
    // The first matching rule wins, in this order.
    static MenuBarMiddle middlePart(bool hasPendingAuthorization, bool sessionsEmpty,
                                    const DeploymentMonitorState& state, bool deploymentsEmpty);

    bool isRefreshing() const { return m_isRefreshing; }
    bool isBusy() const;
    MenuBarMiddle currentMiddle() const { return m_middle; }
    DeploymentListView* listView() const { return m_list; }

    // The refresh button's action: installations first, so the deployment refresh sees them. A
    // press is never dropped: while a refresh of the monitor's own runs, the full one follows it.
    void refresh();

Q_SIGNALS:
    void openSettingsRequested();
    void quitRequested();
    void isRefreshingChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildDeviceCodePrompt();
    QWidget* buildConnectPrompt();
    QWidget* buildLoading();
    QWidget* buildFooter();
    void scheduleRebuild();
    void rebuild();
    void applyStyle();
    void updateFooterTime();
    void setIsRefreshing(bool refreshing);
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> runFullRefresh();
    void monitorRefreshingChanged();
    QCoro::Task<void> runAppearanceTask();
    void startAppearanceTask();

    AuthenticationStore& m_authenticationStore;
    InstallationStore& m_installationStore;
    DeploymentMonitor& m_deploymentMonitor;
    Workspace& m_workspace;
    Clock& m_clock;

    bool m_isRefreshing = false;
    // The listing is done and the monitor was busy: the full refresh waits for it to end.
    bool m_fullRefreshWaits = false;
    // Asked again (the tray menu) while this panel's refresh ran: one more follows it.
    bool m_refreshAgain = false;
    bool m_appearanceTaskRunning = false;
    // Shown, and the listing starts after the next paint: its keyring read must not hold that up.
    bool m_appearanceTaskDue = false;
    bool m_rebuildPending = false;
    MenuBarMiddle m_middle = MenuBarMiddle::empty;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QToolButton* m_refreshButton = nullptr;
    BusyIndicator* m_refreshIndicator = nullptr;
    QToolButton* m_settingsButton = nullptr;

    QWidget* m_deviceCodePrompt = nullptr;
    QLabel* m_deviceCodeTitle = nullptr;
    QLabel* m_userCodeLabel = nullptr;
    QLabel* m_deviceCodeHint = nullptr;
    ContentUnavailableView* m_connectPrompt = nullptr;
    QPushButton* m_addAccountButton = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_loadingLabel = nullptr;
    DeploymentListView* m_list = nullptr;
    ContentUnavailableView* m_empty = nullptr;

    QLabel* m_updatedLabel = nullptr;
    QToolButton* m_quitButton = nullptr;
};
