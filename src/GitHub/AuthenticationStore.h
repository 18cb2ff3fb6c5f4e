#pragma once
// The connected GitHub identities and the one connection attempt that may be running.

#include "GitHub/CredentialStore.h"
#include "GitHub/GitHubClient.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class UserDefaults;
class Workspace;
class Pasteboard;

class AuthenticationStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* accountsKey = "github.accounts";

    // When the initialiser reads the restored accounts' statuses from the keyring: at once, or
    // only in restoreStatuses(), so that a launch can paint before the Secret Service answers.
    // Until then a restored account counts as connected; validCredential still reads the keyring.
    enum class StatusRestore { immediate, deferred };

    AuthenticationStore(GitHubClient client, CredentialStoring& credentialStore, UserDefaults& defaults,
                        Workspace& workspace, Pasteboard& pasteboard, QObject* parent = nullptr);
    AuthenticationStore(GitHubClient client, CredentialStoring& credentialStore, UserDefaults& defaults,
                        Workspace& workspace, Pasteboard& pasteboard, StatusRestore statusRestore,
                        QObject* parent = nullptr);
    ~AuthenticationStore() override;

    const QList<GitHubAccountSession>& sessions() const { return m_sessions; }
    GitHubSessionStatus connectionState() const { return m_connectionState; }
    const std::optional<DeviceAuthorization>& pendingAuthorization() const { return m_pendingAuthorization; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool hasConnectionTask() const { return m_connectionToken != nullptr; }
    const GitHubClient& client() const { return m_client; }
    // The origin of the client's API base URL: only the accounts issued there are restored, shown
    // and handed out. The credential store given must be bound to the same origin.
    const QString& origin() const { return m_origin; }

    void startConnecting();
    void cancelConnection();
    // The attempt itself; run only by startConnecting's task.
    QCoro::Task<void> connectAccount();
    void remove(qint64 accountID);
    // The account's credential, refreshed first when it expires within 300 seconds.
    QCoro::Task<GitHubCredential> validCredential(qint64 accountID);
    void restoreAccounts();
    // The keyring statuses a deferred initialiser left out; afterwards it does nothing.
    void restoreStatuses();
    bool hasUnrestoredStatuses() const { return !m_unrestoredStatuses.isEmpty(); }
    void persistAccounts();
    void upsert(const GitHubAccountSession& session);
    void updateStatus(GitHubSessionStatus status, qint64 accountID);
    void copyToPasteboard(const QString& text);

Q_SIGNALS:
    void sessionsChanged();
    void connectionStateChanged();
    void pendingAuthorizationChanged();
    void errorMessageChanged();

private:
    void setSessions(QList<GitHubAccountSession> sessions);
    void setConnectionState(GitHubSessionStatus state);
    void setPendingAuthorization(std::optional<DeviceAuthorization> authorization);
    void setErrorMessage(std::optional<QString> message);
    QCoro::Task<void> runConnection(quint64 attempt, QPointer<CancellationToken> token);
    bool isCurrentAttempt(quint64 attempt) const { return m_attempt == attempt; }
    void restoreAccounts(bool readStatuses);
    GitHubSessionStatus keyringStatus(qint64 accountID);

    GitHubClient m_client;
    QString m_origin;
    // Records of the persisted list that belong to other origins, written back as they were read.
    QJsonArray m_otherOrigins;
    CredentialStoring& m_credentialStore;
    UserDefaults& m_defaults;
    Workspace& m_workspace;
    Pasteboard& m_pasteboard;

    QList<GitHubAccountSession> m_sessions;
    // Restored accounts whose keyring status is not read yet (StatusRestore::deferred).
    QSet<qint64> m_unrestoredStatuses;
    GitHubSessionStatus m_connectionState = GitHubSessionStatus::disconnected;
    std::optional<DeviceAuthorization> m_pendingAuthorization;
    std::optional<QString> m_errorMessage;
    // The running connection task, represented by its cancellation token.
    QPointer<CancellationToken> m_connectionToken;
    // Bumped by every start and cancel: an older task whose number is no longer current leaves the
    // attempt's state to the newer one.
    quint64 m_attempt = 0;
    // Single-use refresh tokens: one refresh per account at a time, shared by every caller.
    struct PendingRefresh;
    QHash<qint64, std::shared_ptr<PendingRefresh>> m_pendingRefreshes;
};
