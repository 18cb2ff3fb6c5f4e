#pragma once
// The Accounts pane: adding GitHub identities through the device flow, their status, removing
// them, and switching the App's installations on or off.

#include "GitHub/GitHubModels.h"
#include "Platform/Core/Coro.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class AuthenticationStore;
class AvatarCache;
class ContentUnavailableView;
class HttpSession;
class InstallationStore;
class QLabel;
class QPushButton;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class SwitchToggle;
class SymbolLabel;
class Workspace;

class AccountsSettingsView : public QWidget {
    Q_OBJECT
public:
    AccountsSettingsView(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                         Workspace& workspace, HttpSession& avatarSession, QWidget* parent = nullptr);

    // An account's status line: its text, and its colour on the given palette.
    static QString statusText(GitHubSessionStatus status);
    static QColor statusColor(GitHubSessionStatus status, const QPalette& palette);

    QPushButton* addAccountButton() const { return m_addButton; }
    QWidget* codePanel() const { return m_codePanel; }
    QLabel* userCodeLabel() const { return m_userCode; }
    QPushButton* copyCodeButton() const { return m_copyButton; }
    QPushButton* openGitHubButton() const { return m_openButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    SymbolLabel* errorLabel() const { return m_error; }
    ContentUnavailableView* placeholder() const { return m_placeholder; }
    QFrame* accountList() const { return m_accountList; }
    // One per session, in order; each holds the children "avatar", "login", "status", "remove".
    const QList<QPointer<QWidget>>& accountRows() const { return m_accountRows; }
    QWidget* installationsSection() const { return m_installationsSection; }
    QPushButton* manageButton() const { return m_manageButton; }
    const QList<QPointer<SwitchToggle>>& installationToggles() const { return m_installationToggles; }
    bool isRefreshingOnAppearance() const { return m_appearanceToken != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateHeaderAndStatus();
    void rebuildAccounts();
    void updateAvatar(QLabel* label, const std::optional<QUrl>& url);
    void updateAvatars();
    void updateInstallations();
    // Lays the pane out before the next frame, after rows or panels came or went.
    void layOutNow();
    void copyCode();
    void openVerificationPage();
    void openInstallationPage();
    QCoro::Task<void> refreshOnAppearance(QPointer<CancellationToken> token);
    void applyStyle();

    AuthenticationStore& m_authenticationStore;
    InstallationStore& m_installationStore;
    Workspace& m_workspace;
    AvatarCache* m_avatars;
    // What the code panel's buttons act on: the authorization as last rendered.
    std::optional<DeviceAuthorization> m_renderedAuthorization;
    // The listing started when the pane appeared; cancelled when it goes away first.
    QPointer<CancellationToken> m_appearanceToken;

    QScrollArea* m_scroll;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_addButton;
    QWidget* m_codePanel;
    QLabel* m_codeHeading;
    QLabel* m_userCode;
    QLabel* m_codeCaption;
    QPushButton* m_copyButton;
    QPushButton* m_openButton;
    QPushButton* m_cancelButton;
    SymbolLabel* m_error;
    ContentUnavailableView* m_placeholder;
    QFrame* m_accountList;
    QVBoxLayout* m_accountRowsLayout;
    QList<QPointer<QWidget>> m_accountRows;
    struct AvatarSlot {
        QPointer<QLabel> label;
        std::optional<QUrl> url;
    };
    QList<AvatarSlot> m_avatarSlots;
    QWidget* m_installationsSection;
    QLabel* m_installationsHeading;
    QPushButton* m_manageButton;
    QVBoxLayout* m_togglesLayout;
    QStringList m_installationIDs;
    QList<QPointer<SwitchToggle>> m_installationToggles;
};
