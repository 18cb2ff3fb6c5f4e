#pragma once
// The General pane: notification toggles, launch at login, and the settings store's last error.

#include "GeneralSettings/GeneralSettingsStore.h"

#include <QWidget>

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
    QGroupBox* errorSection() const { return m_errorSection; }
    SymbolLabel* errorLabel() const { return m_error; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateFromStore();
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
    QGroupBox* m_errorSection;
    SymbolLabel* m_error;
};
