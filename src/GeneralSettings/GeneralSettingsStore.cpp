/*
 * Keeps the notification and login-item settings in memory, announces changes through signals and
 * writes the notification choices to UserDefaults. Turning a notification kind on first awaits the
 * notifier; turning it off goes straight to the stored preference. Launch at login is not stored
 * here: the login item is asked again after each change. The operations share one error message,
 * so notificationServiceAppeared() and setLaunchAtLogin() clear it only while it is still their
 * own.
 */
#include "GeneralSettings/GeneralSettingsStore.h"

#include "Deployments/DeploymentNotifier.h"
#include "Platform/Core/Errors.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/LoginItem.h"

#include <QPointer>

namespace {

// On Linux nobody refuses notifications: the only "no" is that no server is running (yet).
QString permissionMessage() {
    return GeneralSettingsStore::tr("No notification service is running.");
}

} // namespace

GeneralSettingsStore::GeneralSettingsStore(UserDefaults& defaults, DeploymentNotifying& notifier,
                                           LoginItem& loginItem, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_notifier(notifier), m_loginItem(loginItem) {
    const QString failureKey = QString::fromLatin1(notificationsEnabledKey);
    // Failures are announced unless the user said otherwise; only an absent key is defaulted.
    if (!m_defaults.object(failureKey).isValid())
        m_defaults.set(failureKey, true);
    // The fields are filled directly, without signals, because nobody can be connected during
    // construction.
    m_failureNotificationsEnabled = m_defaults.boolValue(failureKey);
    m_successNotificationsEnabled = m_defaults.boolValue(QString::fromLatin1(successNotificationsEnabledKey));
    m_launchAtLoginEnabled = m_loginItem.isEnabled();
}

// Asks for authorization only when at least one kind is switched on. Neither a refusal nor an
// exception changes the saved preferences here, unlike setNotificationsEnabled(), which switches
// the kind off when the request throws.
QCoro::Task<void> GeneralSettingsStore::prepareNotifications() {
    if (!m_failureNotificationsEnabled && !m_successNotificationsEnabled)
        co_return;
    // The store can be destroyed while the request is awaited, so the guard is checked before any
    // member is touched again.
    QPointer<GeneralSettingsStore> self(this);
    bool allowed = false;
    try {
        allowed = co_await m_notifier.requestAuthorizationIfNeeded();
    } catch (...) {
        const auto error = std::current_exception();
        if (self)
            setErrorMessage(errorDescription(error));
        co_return;
    }
    if (!self || allowed)
        co_return;
    // The server may start after us at login: the user's choice stays for when it comes.
    setRequiresPermission(true);
    setErrorMessage(permissionMessage());
}

// Another message, such as a login-item failure, stays in place because only the exact permission
// text is cleared.
void GeneralSettingsStore::notificationServiceAppeared() {
    if (m_notificationsRequireSystemPermission)
        setRequiresPermission(false);
    if (m_errorMessage == permissionMessage())
        setErrorMessage(std::nullopt);
}

// If the notifier answers false, the preference is still saved as true, the permission flag goes
// up and the message is shown; if it answers true, the flag and any earlier message are cleared.
// If it throws, the preference is saved as false beside the error's description.
QCoro::Task<void> GeneralSettingsStore::setNotificationsEnabled(bool enabled,
                                                                DeploymentNotificationKind kind) {
    if (!enabled) {
        setNotificationPreference(false, kind);
        co_return;
    }
    QPointer<GeneralSettingsStore> self(this);
    bool allowed = false;
    try {
        allowed = co_await m_notifier.requestAuthorizationIfNeeded();
    } catch (...) {
        const auto error = std::current_exception();
        if (!self)
            co_return;
        setNotificationPreference(false, kind);
        setErrorMessage(errorDescription(error));
        co_return;
    }
    if (!self)
        co_return;
    // Without a server the choice is still the user's: it takes effect when one starts.
    setNotificationPreference(true, kind);
    setRequiresPermission(!allowed);
    setErrorMessage(allowed ? std::nullopt : std::optional<QString>(permissionMessage()));
}

// Saves the choice without asking the notifier. The signal goes out before the value is written,
// so a slot should read the getter, as UserDefaults may still hold the old value.
void GeneralSettingsStore::setNotificationPreference(bool enabled, DeploymentNotificationKind kind) {
    switch (kind) {
    case DeploymentNotificationKind::failure:
        setFailure(enabled);
        m_defaults.set(QString::fromLatin1(notificationsEnabledKey), enabled);
        break;
    case DeploymentNotificationKind::success:
        setSuccess(enabled);
        m_defaults.set(QString::fromLatin1(successNotificationsEnabledKey), enabled);
        break;
    }
}

void GeneralSettingsStore::setNotificationPreferences(bool enabled) {
    setNotificationPreference(enabled, DeploymentNotificationKind::failure);
    setNotificationPreference(enabled, DeploymentNotificationKind::success);
}

// A failed change records its text in both messages. The next successful change clears the visible
// one only if it still equals that text, so an unrelated notification error shown in the meantime
// survives.
void GeneralSettingsStore::setLaunchAtLogin(bool enabled) {
    std::optional<QString> failure;
    try {
        if (enabled)
            m_loginItem.registerItem();
        else
            m_loginItem.unregisterItem();
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // The desktop's word, not the request: a half-written entry must not read as on.
    setLaunchAtLoginEnabled(m_loginItem.isEnabled());
    if (failure) {
        m_loginItemMessage = failure;
        setErrorMessage(*failure);
    } else if (m_loginItemMessage && m_errorMessage == m_loginItemMessage) {
        // The switch now tells the truth; an old failure beside it would not.
        setErrorMessage(std::nullopt);
    }
    // Reset only after the comparison above, which needs the old text.
    if (!failure)
        m_loginItemMessage.reset();
}

// Like the setters below, this emits even when the value is unchanged, so a listener also re-reads
// after a repeated or refused request.
void GeneralSettingsStore::setFailure(bool value) {
    m_failureNotificationsEnabled = value;
    Q_EMIT failureNotificationsEnabledChanged();
}

void GeneralSettingsStore::setSuccess(bool value) {
    m_successNotificationsEnabled = value;
    Q_EMIT successNotificationsEnabledChanged();
}

void GeneralSettingsStore::setRequiresPermission(bool value) {
    m_notificationsRequireSystemPermission = value;
    Q_EMIT notificationsRequireSystemPermissionChanged();
}

void GeneralSettingsStore::setLaunchAtLoginEnabled(bool value) {
    m_launchAtLoginEnabled = value;
    Q_EMIT launchAtLoginEnabledChanged();
}

void GeneralSettingsStore::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}
