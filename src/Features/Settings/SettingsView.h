#pragma once
// The settings window: Accounts, Repositories and General in tabs of a fixed 620 × 440. The shell
// keeps one instance and shows it again; everything it displays lives in the stores.

#include <QWidget>

class AccountsSettingsView;
class AuthenticationStore;
class GeneralSettingsStore;
class GeneralSettingsView;
class HttpSession;
class InstallationStore;
class NotificationSettingsOpener;
class QTabWidget;
class RepositoriesSettingsView;
class Workspace;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 620;
    static constexpr int contentHeight = 440;

    SettingsView(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                 GeneralSettingsStore& settingsStore, Workspace& workspace, HttpSession& avatarSession,
                 NotificationSettingsOpener& notificationSettings, QWidget* parent = nullptr);

    // Selects "accounts", "repositories" or "general" (any case); other names change nothing.
    void showPage(const QString& name);

    QTabWidget* tabWidget() const { return m_tabs; }
    AccountsSettingsView* accountsView() const { return m_accounts; }
    RepositoriesSettingsView* repositoriesView() const { return m_repositories; }
    GeneralSettingsView* generalView() const { return m_general; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTabIcons();

    QTabWidget* m_tabs;
    AccountsSettingsView* m_accounts;
    RepositoriesSettingsView* m_repositories;
    GeneralSettingsView* m_general;
};
