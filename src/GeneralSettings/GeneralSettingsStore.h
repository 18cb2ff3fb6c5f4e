/*
 * Holds the observable state behind the notification and login switches and declares the calls
 * that change it. Callers read through the getters and re-read when a signal arrives, since the
 * signals carry no value. The private setters pair each field with its signal, so changes after
 * construction should go through them.
 */
#pragma once
// Notification toggles with their permission handling, and launch at login.

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class UserDefaults;
class DeploymentNotifying;
class LoginItem;

enum class DeploymentNotificationKind { failure, success };

class GeneralSettingsStore : public QObject {
    Q_OBJECT
public:
    // Despite its general name, this key holds the choice for failures only; renaming it would
    // lose values already saved.
    static constexpr const char* notificationsEnabledKey = "general.notificationsEnabled";
    static constexpr const char* successNotificationsEnabledKey = "general.successNotificationsEnabled";

    GeneralSettingsStore(UserDefaults& defaults, DeploymentNotifying& notifier, LoginItem& loginItem,
                         QObject* parent = nullptr);

    bool failureNotificationsEnabled() const { return m_failureNotificationsEnabled; }
    bool successNotificationsEnabled() const { return m_successNotificationsEnabled; }
    bool notificationsRequireSystemPermission() const { return m_notificationsRequireSystemPermission; }
    bool launchAtLoginEnabled() const { return m_launchAtLoginEnabled; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    QCoro::Task<void> prepareNotifications();
    // Asks the notifier before turning a kind on; setNotificationPreference() saves the choice
    // without asking.
    QCoro::Task<void> setNotificationsEnabled(bool enabled, DeploymentNotificationKind kind);
    void setNotificationPreference(bool enabled, DeploymentNotificationKind kind);
    void setNotificationPreferences(bool enabled);
    void setLaunchAtLogin(bool enabled);
    // A notification server took the bus name: notifications work again.
    void notificationServiceAppeared();

Q_SIGNALS:
    void failureNotificationsEnabledChanged();
    void successNotificationsEnabledChanged();
    void notificationsRequireSystemPermissionChanged();
    void launchAtLoginEnabledChanged();
    void errorMessageChanged();

private:
    void setFailure(bool value);
    void setSuccess(bool value);
    void setRequiresPermission(bool value);
    void setLaunchAtLoginEnabled(bool value);
    void setErrorMessage(std::optional<QString> message);

    // Held by reference and not owned, so all three must outlive the store.
    UserDefaults& m_defaults;
    DeploymentNotifying& m_notifier;
    LoginItem& m_loginItem;
    bool m_failureNotificationsEnabled = false;
    bool m_successNotificationsEnabled = false;
    // Says that the notifier reported no permission; the preferences may be true at the same time.
    bool m_notificationsRequireSystemPermission = false;
    bool m_launchAtLoginEnabled = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_loginItemMessage; // the message a failed login-item change left
};
