#pragma once
// Owns the list the user sees and keeps it current: polls, merges, filters, sorts, notifies,
// publishes and caches.

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentList.h"
#include "Deployments/DeploymentModels.h"
#include "Deployments/DeploymentNotifier.h"
#include "Deployments/RefreshSchedule.h"
#include "GitHub/GitHubClient.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

class AuthenticationStore;
class InstallationStore;
class NetworkWatcher;
class SleepWatcher;
class UserDefaults;

class DeploymentMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr double pollingPause = 5;
    static constexpr double fullRefreshInterval = 30;
    static constexpr double installationRefreshInterval = 3600;
    // A failed listing is retried this often, so a launch without network recovers quickly.
    static constexpr double staleInstallationRetryInterval = 30;
    static constexpr double activeWindow = DeploymentList::activeWindow;
    static constexpr double completedWindow = DeploymentList::completedWindow;
    // An unchanged list is written again only this often, for the sake of its save time.
    static constexpr double savedAtRewriteInterval = 3600;

    DeploymentMonitor(GitHubClient client, DeploymentCaching& cache, DeploymentNotifying& notifier,
                      UserDefaults& defaults, QObject* parent = nullptr);
    ~DeploymentMonitor() override;

    const QList<DeploymentSnapshot>& deployments() const { return m_deployments; }
    const DeploymentMonitorState& state() const { return m_state; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isPolling() const { return m_pollingToken != nullptr; }
    std::optional<Date> lastFullRefreshAt() const { return m_lastFullRefreshAt; }
    bool hasCompletedLiveRefresh() const { return m_hasCompletedLiveRefresh; }
    const QSet<QString>& notifiedFailureKeys() const { return m_notifiedFailureKeys; }
    const QSet<QString>& notifiedSuccessKeys() const { return m_notifiedSuccessKeys; }

    // Nothing is polled while the machine sleeps, and requests that fail while it has no network
    // are not counted as failures; waking up or the network coming back refreshes everything at
    // once. Without watchers the monitor polls as if always awake and online.
    void followSleep(SleepWatcher& watcher);
    void followNetwork(NetworkWatcher& watcher);
    bool isSleeping() const { return m_sleeping; }
    // The network is gone and GitHub has not answered since: the status line says so.
    bool isOffline() const { return m_offline; }

    // Starts the single polling task (clock and sleeper come from the client); any later call does
    // nothing, also once the task has ended with a store.
    void start(AuthenticationStore& authenticationStore, InstallationStore& installationStore);
    // Accounts are connected but nothing has been fetched yet (launch, or the first account
    // added): loading, never "not connected". A saved list's stale state stays as it is.
    void leaveDisconnected(const AuthenticationStore& authenticationStore);
    QCoro::Task<void> tick(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                           Date now);
    bool anyRunning() const; // a deployment of the list is queued, pending, waiting or in progress
    // How many polling pauses after `from` the first tick that would do anything comes, counting
    // from `first` (at most maxIdlePauses): the loop sleeps through the ones before, so an idle
    // process stays asleep while every tick that acts still comes exactly when it would have.
    static constexpr int maxIdlePauses = int(installationRefreshInterval / pollingPause);
    int pausesUntilTickActs(const AuthenticationStore& authenticationStore,
                            const InstallationStore& installationStore, Date from, int first = 1) const;
    QCoro::Task<void> refreshAll(AuthenticationStore& authenticationStore,
                                 InstallationStore& installationStore, Date now);
    QCoro::Task<void> refreshActive(AuthenticationStore& authenticationStore,
                                    InstallationStore& installationStore, Date now);
    QCoro::Task<void> fetch(QList<RepositoryRecord> repositories, AuthenticationStore& authenticationStore,
                            QSet<QString> replacingRepositoryIDs, Date now);
    void loadCache();
    void saveCache(Date now);

    QCoro::Task<void> processNotifications(QList<DeploymentSnapshot> previous,
                                           QList<DeploymentSnapshot> updated);
    static QString notificationKey(const DeploymentSnapshot& deployment);
    void persistNotifiedStates();

    // The list steps of fetch (DeploymentList), here under the names the monitor's callers know.
    static QList<DeploymentSnapshot> filteredAndSorted(const QList<DeploymentSnapshot>& deployments,
                                                       Date now) {
        return DeploymentList::filteredAndSorted(deployments, now);
    }
    static QList<DeploymentSnapshot> merged(const QList<DeploymentSnapshot>& current,
                                            QList<DeploymentSnapshot> fetched,
                                            const QSet<QString>& replacingRepositoryIDs,
                                            const QSet<QString>& succeededRepositoryIDs,
                                            bool dropUnmonitored) {
        return DeploymentList::merged(current, std::move(fetched), replacingRepositoryIDs,
                                      succeededRepositoryIDs, dropUnmonitored);
    }
    AppPresentation presentation() const { return AppPresentation::make(m_state, m_deployments); }

    // What GitHub last said of each identity's points.
    const QHash<qint64, IdentityBudget>& budgets() const { return m_budgets; }
    // For the panel: what the budgets and the last pass's schedule amount to.
    BudgetSummary budgetSummary(Date now) const;
    // The schedule of every identity with monitored repositories, from the budgets and the list.
    QHash<qint64, RefreshSchedule> schedules(const InstallationStore& installationStore, Date now) const;
    // Per identity, its monitored repositories and how many of them have something running.
    using RepositoryCounts = QHash<qint64, std::pair<qsizetype, qsizetype>>;
    RepositoryCounts repositoryCounts(const InstallationStore& installationStore) const;
    QHash<qint64, RefreshSchedule> schedules(const RepositoryCounts& counts, Date now) const;
    // The full-refresh interval those allow: the longest of them, so no identity overspends.
    // Identities whose limit is used up wait for their reset on their own and do not count.
    static double fullRefreshIntervalOf(const QHash<qint64, RefreshSchedule>& schedules);

Q_SIGNALS:
    void deploymentsChanged();
    void stateChanged();
    // A refresh began or ended: a refresh asked for meanwhile can run once it is false.
    void isRefreshingChanged();
    void isOfflineChanged();

private:
    void loadNotifiedStates(); // the keys announced before, from the preferences
    // What a refresh knows of the installation listing it works from.
    struct Listing {
        std::optional<QString> staleMessage;      // the listing failed: a clean pass still ends stale
        bool isGood = false;                      // it reached every connected account
        bool dropUnmonitored = false;             // full refresh on a good listing: what it left out goes
        QHash<qint64, RefreshSchedule> schedules; // per identity: how many repositories a query
        // What the state was before the refresh said loading: failures that are not counted
        // leave it as it was.
        std::optional<DeploymentMonitorState> previousState;
    };
    static QCoro::Task<void> poll(QPointer<DeploymentMonitor> monitor,
                                  QPointer<AuthenticationStore> authenticationStore,
                                  QPointer<InstallationStore> installationStore,
                                  LaterPtr<CancellationToken> token, Clock* clock, Sleeper* sleeper);
    void setSleeping(bool sleeping);
    void setOnline(bool online);
    void setOffline(bool offline);
    // Something changed that the usual schedule knows nothing of: a full refresh now.
    void refreshSoon();
    // Something a tick looks at changed: the loop plans its pause again, on the same grid.
    void replanPause();
    Listing listingOf(const AuthenticationStore& authenticationStore,
                      const InstallationStore& installationStore, bool fullRefresh, Date now) const;
    void recordBudget(qint64 accountID, const DeploymentRateLimit& rateLimit, qsizetype requests);
    QCoro::Task<void> fetch(QList<RepositoryRecord> repositories, AuthenticationStore& authenticationStore,
                            QSet<QString> replacingRepositoryIDs, Date now, Listing listing);
    bool installationsDue(const AuthenticationStore& authenticationStore,
                          const InstallationStore& installationStore, Date now) const;
    void saveCacheIfChanged(bool changed, Date now);
    void setDeployments(QList<DeploymentSnapshot> deployments);
    void setState(DeploymentMonitorState state);
    void setRefreshing(bool refreshing);

    GitHubClient m_client;
    DeploymentCaching& m_cache;
    DeploymentNotifying& m_notifier;
    UserDefaults& m_defaults;

    QList<DeploymentSnapshot> m_deployments;
    DeploymentMonitorState m_state;
    QPointer<CancellationToken> m_pollingToken;
    bool m_hasStartedPolling = false;
    bool m_isRefreshing = false;
    std::optional<Date> m_lastFullRefreshAt;
    bool m_hasCompletedLiveRefresh = false;
    QSet<QString> m_notifiedFailureKeys;
    QSet<QString> m_notifiedSuccessKeys;
    // Per identity, the last answer that reported 0 remaining points; not queried before resetAt.
    QHash<qint64, DeploymentRateLimit> m_exhaustedRateLimits;
    QHash<qint64, IdentityBudget> m_budgets;
    double m_scheduledInterval = fullRefreshInterval;
    std::optional<Date> m_cacheSavedAt; // savedAt of what the cache file holds, as far as we know
    bool m_sleeping = false;
    quint64 m_sleeps = 0;       // how often the machine went to sleep: a pass that spans one fails
    bool m_networkGone = false; // what the network watcher last said
    bool m_offline = false;
    bool m_fullRefreshDue = false;       // woken up or back online: the next tick refreshes everything
    QPointer<CancellationToken> m_pause; // the polling loop's current pause, ended to tick at once
    bool m_replanRequested = false;      // ... or to plan it again
};
