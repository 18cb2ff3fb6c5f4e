#pragma once
// The General pane: notification toggles, launch at login, what is left of GitHub's hourly limit,
// and the settings store's last error.

#include "GeneralSettings/GeneralSettingsStore.h"

#include <QWidget>

class Clock;
class DeploymentMonitor;
class NotificationSettingsOpener;
class QGroupBox;
class QLabel;
class QPushButton;
class SwitchToggle;
class SymbolLabel;

class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsView(GeneralSettingsStore& settingsStore, NotificationSettingsOpener& notificationSettings,
                        QWidget* parent = nullptr);

    SwitchToggle* failureToggle() const { return m_failure; }
    SwitchToggle* successToggle() const { return m_success; }
    SwitchToggle* launchAtLoginToggle() const { return m_launchAtLogin; }
    QPushButton* openNotificationSettingsButton() const { return m_openSettings; }
    QGroupBox* notificationsSection() const { return m_notifications; }
    QGroupBox* startupSection() const { return m_startup; }
    QGroupBox* budgetSection() const { return m_budgetSection; }
    QLabel* budgetLabel() const { return m_budget; }
    QGroupBox* errorSection() const { return m_errorSection; }
    SymbolLabel* errorLabel() const { return m_error; }

    // Shows the points left this hour and, when the schedule had to stretch, how fresh the full list
    // is, after every pass of `monitor`. Without it the section stays hidden.
    void followBudget(const DeploymentMonitor& monitor, const Clock& clock);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateFromStore();
    void updateBudget();
    QCoro::Task<void> setNotifications(bool enabled, DeploymentNotificationKind kind);
    void applyStyle();

    GeneralSettingsStore& m_store;
    NotificationSettingsOpener& m_notificationSettings;
    QGroupBox* m_notifications;
    SwitchToggle* m_failure;
    SwitchToggle* m_success;
    QLabel* m_notificationsCaption;
    QPushButton* m_openSettings;
    QGroupBox* m_startup;
    SwitchToggle* m_launchAtLogin;
    QLabel* m_startupCaption;
    QGroupBox* m_budgetSection;
    QLabel* m_budget;
    const DeploymentMonitor* m_monitor = nullptr;
    const Clock* m_clock = nullptr;
    QGroupBox* m_errorSection;
    SymbolLabel* m_error;
};
