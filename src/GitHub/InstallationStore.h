#pragma once
// The installations and repositories the connected identities reach, and the user's choices.

#include "GitHub/GitHubClient.h"
#include "GitHub/GitHubInstallations.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

class AuthenticationStore;
class UserDefaults;

class InstallationLoadingState {
public:
    enum class Kind { disconnected, loading, ready, stale };
    static InstallationLoadingState disconnected() { return {}; }
    static InstallationLoadingState loading() { return InstallationLoadingState(Kind::loading); }
    static InstallationLoadingState ready() { return InstallationLoadingState(Kind::ready); }
    static InstallationLoadingState stale(QString message) {
        return InstallationLoadingState(Kind::stale, std::move(message));
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; } // stale only
    bool operator==(const InstallationLoadingState&) const = default;

private:
    InstallationLoadingState(Kind kind = Kind::disconnected, QString message = {})
        : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
};

class InstallationStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* disabledInstallationsKey = "github.disabledInstallations";
    static constexpr const char* excludedRepositoriesKey = "github.excludedRepositories";

    InstallationStore(GitHubClient client, UserDefaults& defaults, QObject* parent = nullptr);

    const QList<InstallationRecord>& installations() const { return m_installations; }
    const QList<RepositoryRecord>& repositories() const { return m_repositories; }
    const InstallationLoadingState& state() const { return m_state; }
    std::optional<Date> lastRefreshedAt() const { return m_lastRefreshedAt; }
    // The account IDs that took part in the last completed listing.
    const QSet<qint64>& lastListedIdentities() const { return m_lastListedIdentities; }
    // Those of them listed without a failure.
    const QSet<qint64>& lastSucceededIdentities() const { return m_lastSucceededIdentities; }
    // How the last completed listing ended (ready or stale); disconnected before the first one.
    // Unlike state(), never loading: a listing in flight changes nothing here until it ends.
    const InstallationLoadingState& lastListingState() const { return m_lastListingState; }

    // A cancelled listing (token cancelled or gone) makes no further request and publishes
    // nothing: the lists and the state stay as they were before it.
    QCoro::Task<void> refresh(AuthenticationStore& authenticationStore, CancellationToken* token = nullptr);
    void setInstallation(const QString& id, bool enabled);
    void setRepository(const QString& nodeID, bool included);
    void setAllRepositories(bool included);
    void persistRepositoryExclusions();
    QList<RepositoryRecord> monitoredRepositories() const;

Q_SIGNALS:
    void installationsChanged();
    void repositoriesChanged();
    void stateChanged();
    void lastRefreshedAtChanged();

private:
    void setInstallations(QList<InstallationRecord> installations);
    void setRepositories(QList<RepositoryRecord> repositories);
    void setState(InstallationLoadingState state);
    // The stored IDs a write must keep although no record holds them: those of identities the
    // last listing did not reach.
    QStringList keptDisabledInstallations() const;
    QStringList keptExcludedRepositories() const;

    GitHubClient m_client;
    UserDefaults& m_defaults;
    QList<InstallationRecord> m_installations;
    QList<RepositoryRecord> m_repositories;
    InstallationLoadingState m_state = InstallationLoadingState::disconnected();
    std::optional<Date> m_lastRefreshedAt;
    QSet<qint64> m_lastListedIdentities;
    QSet<qint64> m_lastSucceededIdentities;
    InstallationLoadingState m_lastListingState = InstallationLoadingState::disconnected();
    quint64 m_refreshesStarted = 0;
};
