#include "Deployments/DeploymentMonitor.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "Deployments/DeploymentClient.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/NetworkWatcher.h"
#include "Platform/SleepWatcher.h"
#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char* notifiedFailuresKey = "deployments.notifiedFailures";
constexpr const char* notifiedSuccessesKey = "deployments.notifiedSuccesses";
constexpr const char* notificationsEnabledKey = "general.notificationsEnabled";
constexpr const char* successNotificationsEnabledKey = "general.successNotificationsEnabled";

QSet<QString> toSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Whether two published lists hold the same snapshots. Their order may differ only among
// snapshots that tie on both sort keys, which the sort leaves to the input order; that is no
// change the user or the cache needs to see. IDs are unique in a published list.
bool sameSnapshots(const QList<DeploymentSnapshot>& a, const QList<DeploymentSnapshot>& b) {
    if (a.size() != b.size())
        return false;
    qsizetype first = 0;
    while (first < a.size() && a[first] == b[first])
        ++first;
    if (first == a.size())
        return true;
    QHash<QStringView, const DeploymentSnapshot*> byID;
    byID.reserve(a.size() - first);
    for (qsizetype i = first; i < a.size(); ++i)
        byID.insert(QStringView(a[i].id), &a[i]);
    for (qsizetype i = first; i < b.size(); ++i) {
        const auto found = byID.constFind(QStringView(b[i].id));
        if (found == byID.cend() || !(**found == b[i]))
            return false;
    }
    return true;
}

} // namespace

DeploymentMonitor::DeploymentMonitor(GitHubClient client, DeploymentCaching& cache,
                                     DeploymentNotifying& notifier, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_cache(cache), m_notifier(notifier),
      m_defaults(defaults) {
    m_notifiedFailureKeys = toSet(m_defaults.stringArray(QString::fromLatin1(notifiedFailuresKey)));
    m_notifiedSuccessKeys = toSet(m_defaults.stringArray(QString::fromLatin1(notifiedSuccessesKey)));
    loadCache();
}

DeploymentMonitor::~DeploymentMonitor() {
    if (m_pollingToken)
        m_pollingToken->cancel();
}

// The loop holds everything weakly and owns its token, so whatever goes first, nothing dangles:
// a sleeper may still look at the token after the monitor is gone.
QCoro::Task<void> DeploymentMonitor::poll(QPointer<DeploymentMonitor> monitor,
                                          QPointer<AuthenticationStore> authenticationStore,
                                          QPointer<InstallationStore> installationStore,
                                          LaterPtr<CancellationToken> token, Clock* clock, Sleeper* sleeper) {
    while (!token->isCancelled()) {
        if (!monitor || !authenticationStore || !installationStore)
            co_return;
        try {
            co_await monitor->tick(*authenticationStore, *installationStore, clock->now());
        } catch (...) {
            // tick reports through state; nothing here may end the loop but cancellation.
        }
        if (token->isCancelled() || !monitor)
            co_return;
        // A pause of its own, which waking up or the network coming back ends early.
        LaterPtr<CancellationToken> pause(new CancellationToken());
        QObject::connect(token.get(), &CancellationToken::cancelled, pause.get(), &CancellationToken::cancel);
        monitor->m_pause = pause.get();
        try {
            co_await sleeper->sleep(DeploymentMonitor::pollingPause, pause.get());
        } catch (...) {
            if (token->isCancelled())
                co_return;
        }
    }
}

void DeploymentMonitor::followSleep(SleepWatcher& watcher) {
    connect(&watcher, &SleepWatcher::sleepingChanged, this, &DeploymentMonitor::setSleeping);
}

void DeploymentMonitor::followNetwork(NetworkWatcher& watcher) {
    connect(&watcher, &NetworkWatcher::onlineChanged, this, &DeploymentMonitor::setOnline);
    setOnline(watcher.isOnline());
}

void DeploymentMonitor::setSleeping(bool sleeping) {
    if (m_sleeping == sleeping)
        return;
    m_sleeping = sleeping;
    if (sleeping)
        ++m_sleeps;
    else
        refreshSoon(); // the list is as old as the sleep was long
}

void DeploymentMonitor::setOnline(bool online) {
    if (m_networkGone == !online)
        return;
    m_networkGone = !online;
    setOffline(!online);
    if (online)
        refreshSoon();
}

void DeploymentMonitor::setOffline(bool offline) {
    if (m_offline == offline)
        return;
    m_offline = offline;
    Q_EMIT isOfflineChanged();
}

void DeploymentMonitor::refreshSoon() {
    m_fullRefreshDue = true;
    if (m_pause)
        m_pause->cancel();
}

void DeploymentMonitor::start(AuthenticationStore& authenticationStore,
                              InstallationStore& installationStore) {
    if (m_hasStartedPolling)
        return;
    m_hasStartedPolling = true;
    LaterPtr<CancellationToken> token(new CancellationToken());
    m_pollingToken = token.get();
    poll(this, &authenticationStore, &installationStore, std::move(token), m_client.clock, m_client.sleeper);
}

void DeploymentMonitor::setRefreshing(bool refreshing) {
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged();
}

void DeploymentMonitor::leaveDisconnected(const AuthenticationStore& authenticationStore) {
    if (m_state.kind() == DeploymentMonitorState::Kind::disconnected &&
        !authenticationStore.sessions().isEmpty())
        setState(DeploymentMonitorState::loading(!m_deployments.isEmpty()));
}

bool DeploymentMonitor::installationsDue(const AuthenticationStore& authenticationStore,
                                         const InstallationStore& installationStore, Date now) const {
    const auto last = installationStore.lastRefreshedAt();
    if (!last || now - *last >= installationRefreshInterval)
        return true;
    if (installationStore.state().kind() == InstallationLoadingState::Kind::stale &&
        now - *last >= staleInstallationRetryInterval)
        return true;
    // An account added or removed since the listing: its repositories must appear (or stop
    // being polled) now, not an hour later.
    QSet<qint64> connected;
    for (const auto& session : authenticationStore.sessions())
        connected.insert(session.account.id);
    return connected != installationStore.lastListedIdentities();
}

QCoro::Task<void> DeploymentMonitor::tick(AuthenticationStore& authenticationStore,
                                          InstallationStore& installationStore, Date now) {
    QPointer<DeploymentMonitor> self(this);
    if (m_sleeping)
        co_return;
    if (authenticationStore.sessions().isEmpty()) {
        setState(DeploymentMonitorState::disconnected());
        co_return;
    }
    // The first listing can take seconds before the refresh itself says loading.
    leaveDisconnected(authenticationStore);
    // A listing that failed while away is tried again with the refresh that follows.
    const bool listingFailed = installationStore.state().kind() == InstallationLoadingState::Kind::stale;
    if (installationsDue(authenticationStore, installationStore, now) ||
        (m_fullRefreshDue && listingFailed)) {
        co_await installationStore.refresh(authenticationStore);
        if (!self)
            co_return;
    }
    m_scheduledInterval = fullRefreshIntervalOf(schedules(installationStore, now));
    if (!m_fullRefreshDue && m_lastFullRefreshAt && now - *m_lastFullRefreshAt < m_scheduledInterval) {
        const bool anyActive = std::any_of(m_deployments.cbegin(), m_deployments.cend(),
                                           [](const auto& d) { return DeploymentStates::isActive(d.state); });
        if (anyActive)
            co_await refreshActive(authenticationStore, installationStore, now);
        co_return;
    }
    co_await refreshAll(authenticationStore, installationStore, now);
}

QHash<qint64, RefreshSchedule> DeploymentMonitor::schedules(const InstallationStore& installationStore,
                                                            Date now) const {
    QSet<QString> running;
    for (const auto& deployment : m_deployments) {
        if (DeploymentStates::isActive(deployment.state))
            running.insert(deployment.repositoryNodeID);
    }
    QHash<qint64, std::pair<qsizetype, qsizetype>> counts; // repositories, running ones
    for (const auto& record : installationStore.monitoredRepositories()) {
        auto& [repositories, active] = counts[record.identityID];
        ++repositories;
        active += running.contains(record.repository.nodeID);
    }
    QHash<qint64, RefreshSchedule> result;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const auto budget = m_budgets.constFind(it.key());
        RefreshSchedule schedule = RefreshSchedule::make(
            budget == m_budgets.cend() ? std::nullopt : std::optional<IdentityBudget>(*budget), it->first,
            it->second, now);
        const auto exhausted = m_exhaustedRateLimits.constFind(it.key());
        if (exhausted != m_exhaustedRateLimits.cend() && now < exhausted->resetAt)
            schedule.fullRefreshInterval = -1; // skipped by fetch until then anyway
        result.insert(it.key(), schedule);
    }
    return result;
}

double DeploymentMonitor::fullRefreshIntervalOf(const QHash<qint64, RefreshSchedule>& schedules) {
    double interval = fullRefreshInterval;
    for (const auto& schedule : schedules)
        interval = std::max(interval, schedule.fullRefreshInterval);
    return interval;
}

BudgetSummary DeploymentMonitor::budgetSummary(Date now) const {
    BudgetSummary summary;
    summary.interval = m_scheduledInterval;
    for (auto it = m_budgets.cbegin(); it != m_budgets.cend(); ++it) {
        // A passed reset means a new hour whose points no answer has shown yet; no limit, no count.
        if (it->resetAt <= now || it->remaining >= std::numeric_limits<int>::max())
            continue;
        const int left = int(it->remaining);
        summary.pointsLeft = summary.pointsLeft ? std::min(*summary.pointsLeft, left) : left;
    }
    return summary;
}

void DeploymentMonitor::recordBudget(qint64 accountID, const DeploymentRateLimit& rateLimit,
                                     qsizetype requests) {
    if (requests <= 0)
        return;
    IdentityBudget budget;
    budget.remaining = rateLimit.remaining;
    budget.resetAt = rateLimit.resetAt;
    budget.costPerRequest = double(rateLimit.cost) / double(requests);
    // What was left before this fetch is the least the hour holds. The limit belongs to the
    // account, not to one hour: an answer late in an hour another tool spent, or an exhausted one,
    // says little about it, so the estimate only grows.
    budget.limit = double(rateLimit.remaining) + rateLimit.cost;
    const auto previous = m_budgets.constFind(accountID);
    if (previous != m_budgets.cend())
        budget.limit = std::max(budget.limit, previous->limit);
    m_budgets.insert(accountID, budget);
}

DeploymentMonitor::Listing DeploymentMonitor::listingOf(const AuthenticationStore& authenticationStore,
                                                        const InstallationStore& installationStore,
                                                        bool fullRefresh, Date now) const {
    // The last finished listing decides, never one in flight: while a listing runs the store
    // still holds the lists of the one before, and those may be the empty lists of a failure.
    Listing listing;
    listing.schedules = schedules(installationStore, now);
    const auto& last = installationStore.lastListingState();
    switch (last.kind()) {
    case InstallationLoadingState::Kind::stale:
        listing.staleMessage = last.message();
        break;
    case InstallationLoadingState::Kind::ready: {
        // Good for every connected account only if each of them was listed.
        bool covers = true;
        for (const auto& session : authenticationStore.sessions())
            covers = covers && installationStore.lastSucceededIdentities().contains(session.account.id);
        listing.isGood = covers;
        listing.dropUnmonitored = fullRefresh && covers;
        break;
    }
    case InstallationLoadingState::Kind::disconnected:
    case InstallationLoadingState::Kind::loading:
        break;
    }
    return listing;
}

QCoro::Task<void> DeploymentMonitor::refreshAll(AuthenticationStore& authenticationStore,
                                                InstallationStore& installationStore, Date now) {
    if (m_isRefreshing)
        co_return;
    QPointer<DeploymentMonitor> self(this);
    setRefreshing(true);
    m_fullRefreshDue = false;
    const DeploymentMonitorState previousState = m_state;
    const auto previousUpdatedAt = m_state.lastUpdatedAt();
    setState(DeploymentMonitorState::loading(!m_deployments.isEmpty()));

    const auto repositories = installationStore.monitoredRepositories();
    Listing listing = listingOf(authenticationStore, installationStore, true, now);
    listing.previousState = previousState;
    if (repositories.isEmpty()) {
        m_lastFullRefreshAt = now;
        if (listing.staleMessage && m_offline) {
            setState(previousState); // no listing without a network: that is no news
        } else if (listing.staleMessage) {
            // Nothing listed because GitHub could not be reached: an empty list here would wipe
            // what the user was looking at, and the cache with it.
            setState(DeploymentMonitorState::stale(previousUpdatedAt, *listing.staleMessage));
        } else if (!listing.isGood) {
            // No listing has reached every account yet: nothing is known to be gone.
            setState(previousState);
        } else {
            const bool changed = !m_deployments.isEmpty();
            setDeployments({});
            setState(DeploymentMonitorState::ready(now));
            saveCacheIfChanged(changed, now);
        }
        setRefreshing(false);
        co_return;
    }

    QSet<QString> replacing;
    for (const auto& record : repositories)
        replacing.insert(record.repository.nodeID);
    co_await fetch(repositories, authenticationStore, std::move(replacing), now, std::move(listing));
    if (!self)
        co_return;
    m_lastFullRefreshAt = now;
    setRefreshing(false);
}

QCoro::Task<void> DeploymentMonitor::refreshActive(AuthenticationStore& authenticationStore,
                                                   InstallationStore& installationStore, Date now) {
    if (m_isRefreshing)
        co_return;
    QSet<QString> activeIDs;
    for (const auto& deployment : std::as_const(m_deployments)) {
        if (DeploymentStates::isActive(deployment.state))
            activeIDs.insert(deployment.repositoryNodeID);
    }
    QList<RepositoryRecord> repositories;
    for (const auto& record : installationStore.monitoredRepositories()) {
        if (activeIDs.contains(record.repository.nodeID))
            repositories.append(record);
    }
    if (repositories.isEmpty())
        co_return;

    QPointer<DeploymentMonitor> self(this);
    setRefreshing(true);
    co_await fetch(std::move(repositories), authenticationStore, std::move(activeIDs), now,
                   listingOf(authenticationStore, installationStore, false, now));
    if (!self)
        co_return;
    setRefreshing(false);
}

QCoro::Task<void> DeploymentMonitor::fetch(QList<RepositoryRecord> repositories,
                                           AuthenticationStore& authenticationStore,
                                           QSet<QString> replacingRepositoryIDs, Date now) {
    co_await fetch(std::move(repositories), authenticationStore, std::move(replacingRepositoryIDs), now,
                   Listing{});
}

QCoro::Task<void> DeploymentMonitor::fetch(QList<RepositoryRecord> repositories,
                                           AuthenticationStore& authenticationStore,
                                           QSet<QString> replacingRepositoryIDs, Date now, Listing listing) {
    QPointer<DeploymentMonitor> self(this);
    const DeploymentMonitorState previousState = listing.previousState.value_or(m_state);
    const quint64 sleeps = m_sleeps;

    // Groups in order of first appearance, so the outcome of a pass does not depend on hashing.
    QList<std::pair<qint64, QList<RepositoryRecord>>> groups;
    QHash<qint64, qsizetype> groupIndex;
    for (const auto& record : repositories) {
        auto it = groupIndex.find(record.identityID);
        if (it == groupIndex.end()) {
            it = groupIndex.insert(record.identityID, groups.size());
            groups.append(std::make_pair(record.identityID, QList<RepositoryRecord>()));
        }
        groups[*it].second.append(record);
    }

    QList<DeploymentSnapshot> fetched;
    QSet<QString> succeeded;
    QStringList failures;
    std::optional<DeploymentRateLimit> exhausted;
    bool anyAnswer = false;

    for (const auto& [accountID, records] : groups) {
        if (auto it = m_exhaustedRateLimits.constFind(accountID); it != m_exhaustedRateLimits.cend()) {
            if (now < it->resetAt) {
                // Asking again before the reset only burns requests; keep what we have.
                exhausted = *it;
                continue;
            }
            m_exhaustedRateLimits.erase(it);
        }
        try {
            const GitHubCredential credential = co_await authenticationStore.validCredential(accountID);
            if (!self)
                co_return;
            const auto schedule = listing.schedules.constFind(accountID);
            const qsizetype size =
                schedule == listing.schedules.cend() ? DeploymentClient::batchSize : schedule->batchSize;
            DeploymentFetchResult result =
                co_await DeploymentClient::fetchDeployments(m_client, records, credential.accessToken, size);
            if (!self)
                co_return;
            const qsizetype answered = result.refusedFrom.value_or(records.size());
            recordBudget(accountID, result.rateLimit, (answered + size - 1) / size);
            fetched.append(std::move(result.deployments));
            anyAnswer = true;
            for (qsizetype i = 0; i < answered; ++i)
                succeeded.insert(records[i].repository.nodeID);
            if (result.rateLimit.remaining == 0) {
                exhausted = result.rateLimit;
                m_exhaustedRateLimits.insert(accountID, result.rateLimit);
            }
        } catch (...) {
            const auto error = std::current_exception();
            if (!self)
                co_return;
            QString name = QString::number(accountID);
            for (const auto& session : authenticationStore.sessions()) {
                if (session.account.id == accountID) {
                    name = session.account.login;
                    break;
                }
            }
            failures.append(name + QStringLiteral(": ") + errorDescription(error));
        }
    }

    // Merging and filtering tens of thousands of snapshots takes longer than a frame: it works on
    // values only, so it runs on a worker while the panel stays live. Nothing else changes the
    // list meanwhile: every writer of it is a refresh, and isRefreshing keeps those out.
    // g++ 12 mishandles temporaries inside a co_await expression: name the work and its future.
    auto work = [current = m_deployments, fetched = std::move(fetched),
                 replacing = std::move(replacingRepositoryIDs), succeeded = std::move(succeeded),
                 dropUnmonitored = listing.dropUnmonitored, now]() mutable {
        QList<DeploymentSnapshot> updated = filteredAndSorted(
            merged(current, std::move(fetched), replacing, succeeded, dropUnmonitored), now);
        const bool changed = !sameSnapshots(updated, current);
        return std::make_pair(std::move(updated), changed);
    };
    QFuture<std::pair<QList<DeploymentSnapshot>, bool>> filtering = QtConcurrent::run(std::move(work));
    auto [updated, changed] = co_await filtering;
    if (!self)
        co_return;

    co_await processNotifications(m_deployments, updated);
    if (!self)
        co_return;
    setDeployments(std::move(updated));
    saveCacheIfChanged(changed, now);

    // Requests fail while there is no network or the machine sleeps; that says nothing of GitHub,
    // and a pass that reached it shows the network is there, whatever the watcher says.
    const bool failed = !failures.isEmpty() || listing.staleMessage;
    const bool counts = !m_offline && m_sleeps == sleeps;
    if (anyAnswer && failures.isEmpty())
        setOffline(false);
    if (exhausted)
        setState(DeploymentMonitorState::rateLimited(now, exhausted->resetAt));
    else if (failed && !counts)
        setState(previousState);
    else if (!failures.isEmpty())
        setState(DeploymentMonitorState::stale(now, failures.join(QLatin1Char('\n'))));
    else if (listing.staleMessage)
        setState(DeploymentMonitorState::stale(now, *listing.staleMessage));
    else
        setState(DeploymentMonitorState::ready(now));
}

void DeploymentMonitor::loadCache() {
    std::optional<DeploymentCachePayload> payload;
    try {
        payload = m_cache.load();
    } catch (...) {
        return; // an unreadable cache is as good as none
    }
    if (!payload)
        return;
    m_cacheSavedAt = payload->savedAt;
    setDeployments(filteredAndSorted(std::move(payload->deployments), m_client.clock->now()));
    setState(DeploymentMonitorState::stale(payload->savedAt, tr("Showing saved deployment data.")));
}

void DeploymentMonitor::saveCache(Date now) {
    // Encoding and writing tens of thousands of snapshots would stall the panel; the payload
    // shares the list, so handing it over costs nothing. A failure is not reported: the cache
    // only speeds up the next launch and the next refresh writes it again.
    m_cache.saveInBackground(DeploymentCachePayload{m_deployments, now});
    m_cacheSavedAt = now;
}

void DeploymentMonitor::saveCacheIfChanged(bool changed, Date now) {
    // Rewriting an unchanged list of thousands of deployments after every pass only wears the
    // disk; its save time alone is worth a write now and then.
    if (changed || !m_cacheSavedAt || now - *m_cacheSavedAt >= savedAtRewriteInterval)
        saveCache(now);
}

QCoro::Task<void> DeploymentMonitor::processNotifications(QList<DeploymentSnapshot> previous,
                                                          QList<DeploymentSnapshot> updated) {
    QPointer<DeploymentMonitor> self(this);
    // The sets only grow, so their sizes tell whether this pass recorded anything to store.
    const qsizetype knownFailures = m_notifiedFailureKeys.size();
    const qsizetype knownSuccesses = m_notifiedSuccessKeys.size();
    const auto persistIfChanged = [&] {
        if (m_notifiedFailureKeys.size() != knownFailures || m_notifiedSuccessKeys.size() != knownSuccesses)
            persistNotifiedStates();
    };
    // The failed and the successful snapshots are visited in the list's order straight from
    // `updated`: copying tens of thousands of them into lists of their own stalled the panel.
    if (!m_hasCompletedLiveRefresh) {
        // What the first fetch finds happened while we were not looking: record, don't announce.
        // With tens of thousands of results, building, merging and sorting the keys takes longer
        // than a frame, so that happens on a worker over copies of the sets.
        m_hasCompletedLiveRefresh = true;
        auto recordKeys = [updated, failureKeys = m_notifiedFailureKeys,
                           successKeys = m_notifiedSuccessKeys]() mutable {
            for (const auto& deployment : std::as_const(updated)) {
                if (DeploymentStates::isFailed(deployment.state))
                    failureKeys.insert(notificationKey(deployment));
                else if (DeploymentStates::isSucceeded(deployment.state))
                    successKeys.insert(notificationKey(deployment));
            }
            return std::make_pair(std::move(failureKeys), std::move(successKeys));
        };
        QFuture<std::pair<QSet<QString>, QSet<QString>>> recording = QtConcurrent::run(std::move(recordKeys));
        std::pair<QSet<QString>, QSet<QString>> keys = co_await recording;
        if (!self)
            co_return;
        // Only this task adds keys before the first pass ends, so the copies are complete.
        m_notifiedFailureKeys = std::move(keys.first);
        m_notifiedSuccessKeys = std::move(keys.second);
        if (m_notifiedFailureKeys.size() != knownFailures || m_notifiedSuccessKeys.size() != knownSuccesses) {
            auto sortKeys = [f = m_notifiedFailureKeys, s = m_notifiedSuccessKeys] {
                return std::make_pair(sorted(f), sorted(s));
            };
            QFuture<std::pair<QStringList, QStringList>> sorting = QtConcurrent::run(std::move(sortKeys));
            std::pair<QStringList, QStringList> lists = co_await sorting;
            if (!self)
                co_return;
            m_defaults.setInBackground(QString::fromLatin1(notifiedFailuresKey), lists.first);
            m_defaults.setInBackground(QString::fromLatin1(notifiedSuccessesKey), lists.second);
        }
        co_return;
    }

    QHash<QString, DeploymentState> previousStates;
    previousStates.reserve(previous.size());
    for (const auto& deployment : std::as_const(previous))
        previousStates.insert(deployment.id, deployment.state);

    if (m_defaults.boolValue(QString::fromLatin1(notificationsEnabledKey))) {
        for (const auto& deployment : std::as_const(updated)) {
            if (!DeploymentStates::isFailed(deployment.state))
                continue;
            const auto before = previousStates.constFind(deployment.id);
            if (before != previousStates.cend() && DeploymentStates::isFailed(*before))
                continue;
            const QString key = notificationKey(deployment);
            if (m_notifiedFailureKeys.contains(key))
                continue;
            try {
                co_await m_notifier.notifyFailure(deployment);
            } catch (...) {
                // Recorded anyway: a post that failed once is not retried every pass.
            }
            if (!self)
                co_return;
            m_notifiedFailureKeys.insert(key);
        }
    }

    if (m_defaults.boolValue(QString::fromLatin1(successNotificationsEnabledKey))) {
        for (const auto& deployment : std::as_const(updated)) {
            if (!DeploymentStates::isSucceeded(deployment.state))
                continue;
            const auto before = previousStates.constFind(deployment.id);
            if (before != previousStates.cend() && DeploymentStates::isSucceeded(*before))
                continue;
            const QString key = notificationKey(deployment);
            if (m_notifiedSuccessKeys.contains(key))
                continue;
            try {
                co_await m_notifier.notifySuccess(deployment);
            } catch (...) {
            }
            if (!self)
                co_return;
            m_notifiedSuccessKeys.insert(key);
        }
    }

    persistIfChanged();
}

QString DeploymentMonitor::notificationKey(const DeploymentSnapshot& deployment) {
    return deployment.id + QLatin1Char(':') + DeploymentStates::rawValue(deployment.state);
}

void DeploymentMonitor::persistNotifiedStates() {
    // Tens of thousands of keys take the INI writer longer than a frame.
    m_defaults.setInBackground(QString::fromLatin1(notifiedFailuresKey), sorted(m_notifiedFailureKeys));
    m_defaults.setInBackground(QString::fromLatin1(notifiedSuccessesKey), sorted(m_notifiedSuccessKeys));
}

// At tens of thousands of snapshots the lists and their strings no longer fit the CPU cache, so
// the list work below touches each snapshot as few times as it can: no string is copied or hashed
// where a pointer or a precomputed key will do, and no list is built that is not returned.

namespace {

// Ahead of the snapshot being worked on, so that several are on their way from memory at once.
constexpr std::size_t prefetchDistance = 16;

// What merged decides per repository, remembered by the address of its ID's characters: the
// snapshots of one repository share that string, so most of them cost neither a string hash nor
// a read of the characters. Equal addresses and lengths mean equal IDs; anything else is asked
// of the sets.
class RepositoryDecisions {
public:
    RepositoryDecisions(const QSet<QString>& replacing, const QSet<QString>& succeeded, bool dropUnmonitored)
        : m_replacing(replacing), m_succeeded(succeeded), m_dropUnmonitored(dropUnmonitored), m_slots(64) {}

    bool keeps(const QString& repositoryNodeID) {
        const QChar* characters = repositoryNodeID.constData();
        const qsizetype size = repositoryNodeID.size();
        if (characters == nullptr)
            return decide(repositoryNodeID);
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = slotOf(characters, mask);; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.characters == characters && slot.size == size)
                return slot.keeps;
            if (slot.characters != nullptr)
                continue;
            const bool keeps = decide(repositoryNodeID);
            // Strings that are not shared would only fill it: it stops growing at a bound.
            if ((m_used + 1) * 2 > m_slots.size()) {
                if (m_slots.size() >= maxSlots)
                    return keeps;
                grow();
                mask = m_slots.size() - 1;
                i = slotOf(characters, mask);
                while (m_slots[i].characters != nullptr)
                    i = (i + 1) & mask;
            }
            m_slots[i] = Slot{characters, size, keeps};
            ++m_used;
            return keeps;
        }
    }

private:
    static constexpr std::size_t maxSlots = std::size_t(1) << 15;
    struct Slot {
        const QChar* characters = nullptr;
        qsizetype size = 0;
        bool keeps = false;
    };

    static std::size_t slotOf(const QChar* characters, std::size_t mask) {
        return std::size_t((quint64(quintptr(characters)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }

    void grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.characters == nullptr)
                continue;
            std::size_t i = slotOf(slot.characters, mask);
            while (m_slots[i].characters != nullptr)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    bool decide(const QString& repositoryNodeID) const {
        // A full refresh replaces every monitored repository, so outside that set means
        // switched off or no longer reachable.
        const bool listed = m_replacing.contains(repositoryNodeID);
        const bool replaced = listed && m_succeeded.contains(repositoryNodeID);
        return !replaced && (listed || !m_dropUnmonitored);
    }

    const QSet<QString>& m_replacing;
    const QSet<QString>& m_succeeded;
    const bool m_dropUnmonitored;
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace

QList<DeploymentSnapshot> DeploymentMonitor::merged(const QList<DeploymentSnapshot>& current,
                                                    QList<DeploymentSnapshot> fetched,
                                                    const QSet<QString>& replacingRepositoryIDs,
                                                    const QSet<QString>& succeededRepositoryIDs,
                                                    bool dropUnmonitored) {
    // Often the repositories alone decide: a full refresh on a good listing where every account
    // answered keeps nothing of the current list, a pass where none did keeps all of it.
    std::optional<bool> keepsAll;
    if (replacingRepositoryIDs.size() <= current.size()) {
        const auto succeeded = [&](const QString& id) { return succeededRepositoryIDs.contains(id); };
        if (dropUnmonitored &&
            std::all_of(replacingRepositoryIDs.cbegin(), replacingRepositoryIDs.cend(), succeeded))
            keepsAll = false;
        else if (!dropUnmonitored &&
                 std::none_of(replacingRepositoryIDs.cbegin(), replacingRepositoryIDs.cend(), succeeded))
            keepsAll = true;
    }
    if (keepsAll == false || current.isEmpty())
        return fetched;
    if (keepsAll == true) {
        if (fetched.isEmpty())
            return current;
        QList<DeploymentSnapshot> list;
        list.reserve(current.size() + fetched.size());
        list.append(current);
        list.append(std::move(fetched));
        return list;
    }

    RepositoryDecisions decisions(replacingRepositoryIDs, succeededRepositoryIDs, dropUnmonitored);
    std::vector<bool> keep(std::size_t(current.size()));
    qsizetype keptCount = 0;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (i + qsizetype(prefetchDistance) < current.size())
            __builtin_prefetch(&current[i + qsizetype(prefetchDistance)].repositoryNodeID);
        if (decisions.keeps(current[i].repositoryNodeID)) {
            keep[std::size_t(i)] = true;
            ++keptCount;
        }
    }
    if (keptCount == 0)
        return fetched;
    if (keptCount == current.size() && fetched.isEmpty())
        return current;
    QList<DeploymentSnapshot> list;
    list.reserve(keptCount + fetched.size());
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (keep[std::size_t(i)])
            list.append(current[i]);
    }
    list.append(std::move(fetched));
    return list;
}

namespace {

void prefetchSnapshot(const DeploymentSnapshot* snapshot) {
    const char* bytes = reinterpret_cast<const char*>(snapshot);
    for (std::size_t offset = 0; offset < sizeof(DeploymentSnapshot); offset += 64)
        __builtin_prefetch(bytes + offset, 1);
    __builtin_prefetch(bytes + sizeof(DeploymentSnapshot) - 1, 1);
}

// A kept snapshot while the list is scanned (bits: its date's), and then while it is sorted
// (bits: a key that orders newest first).
struct Entry {
    quint64 bits;
    quint32 index;
    quint32 active;
};

double dateOf(const Entry& entry) {
    double seconds;
    std::memcpy(&seconds, &entry.bits, sizeof seconds);
    return seconds;
}

quint64 bitsOf(double seconds) {
    quint64 bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    return bits;
}

// An unsigned integer that sorts newest first; 0 and -0 are the same date. Not for NaN.
quint64 newestFirstKey(double seconds) {
    quint64 bits = bitsOf(seconds + 0.0);
    bits = (bits >> 63) ? ~bits : bits | (quint64(1) << 63); // now ascending with the date
    return ~bits;
}

// Ascending by key, equal keys in the order given. Large runs go through a radix sort over the
// digits in which the keys differ: dates a few days apart differ in about twenty bits, two passes.
// `scratch` holds at least as many entries as [first, last).
void sortByKey(Entry* first, Entry* last, Entry* scratch) {
    const auto count = std::size_t(last - first);
    if (count < 512) {
        std::stable_sort(first, last, [](const Entry& a, const Entry& b) { return a.bits < b.bits; });
        return;
    }
    constexpr int digitBits = 11;
    constexpr quint64 digitMask = (quint64(1) << digitBits) - 1;
    quint64 varying = 0;
    for (const Entry* e = first; e != last; ++e)
        varying |= e->bits ^ first->bits;
    std::vector<quint32> starts(std::size_t(1) << digitBits);
    Entry* from = first;
    Entry* to = scratch;
    for (int shift = 0; shift < 64; shift += digitBits) {
        if (((varying >> shift) & digitMask) == 0)
            continue;
        std::fill(starts.begin(), starts.end(), 0);
        for (std::size_t i = 0; i < count; ++i)
            ++starts[(from[i].bits >> shift) & digitMask];
        quint32 sum = 0;
        for (quint32& start : starts)
            sum += std::exchange(start, sum);
        for (std::size_t i = 0; i < count; ++i)
            to[starts[(from[i].bits >> shift) & digitMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + count, first);
}

// Where the snapshots filteredAndSorted keeps are, in their published order: active first, then
// newest first, and on equal times the ID seen first. `from` is a permutation of the list's
// positions: the first `kept` are those, the rest the dropped ones in list order.
struct KeptOrder {
    std::vector<quint32> from;
    std::size_t kept = 0;
};

KeptOrder keptOrder(const QList<DeploymentSnapshot>& deployments, Date now) {
    const Date completedLimit = now - DeploymentMonitor::completedWindow;
    const Date activeLimit = now - DeploymentMonitor::activeWindow;
    const auto count = std::size_t(deployments.size());
    Q_ASSERT(count <= std::numeric_limits<quint32>::max());
    const DeploymentSnapshot* snapshots = deployments.constData();

    // First the snapshots the windows keep, with their IDs' hashes: the iterations do not depend
    // on each other, so the reads of several IDs overlap.
    std::vector<Entry> kept;
    kept.reserve(count);
    std::vector<std::size_t> hashes;
    hashes.reserve(count);
    const std::size_t seed = QHashSeed::globalSeed();
    bool anyNaN = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + prefetchDistance < count)
            __builtin_prefetch(snapshots[i + prefetchDistance].id.constData());
        const DeploymentSnapshot& deployment = snapshots[i];
        if (deployment.state == DeploymentState::inactive)
            continue;
        const bool active = DeploymentStates::isActive(deployment.state);
        if (deployment.updatedAt < (active ? activeLimit : completedLimit))
            continue;
        const double updatedAt = deployment.updatedAt.timeIntervalSinceReferenceDate();
        anyNaN |= std::isnan(updatedAt);
        kept.push_back(Entry{bitsOf(updatedAt), quint32(i), active});
        hashes.push_back(qHash(QStringView(deployment.id), seed));
    }

    // Then one per distinct ID, in order of its first appearance, compacted where it stands; a
    // strictly newer duplicate takes over the first one's place. Open addressing over the hashes:
    // no key is copied (each copy would write the string's reference count), and only a full
    // hash match reads a second ID.
    struct Slot {
        quint32 hash;
        quint32 keptPlusOne; // 0: empty
    };
    std::size_t capacity = 16;
    while (capacity < kept.size() + kept.size() / 2)
        capacity *= 2;
    std::vector<Slot> table(capacity, Slot{0, 0});
    const std::size_t mask = capacity - 1;
    std::size_t distinct = 0;
    std::size_t activeCount = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Entry candidate = kept[k];
        const std::size_t fullHash = hashes[k];
        const auto hash = quint32(fullHash ^ (fullHash >> 32));
        for (std::size_t s = fullHash & mask;; s = (s + 1) & mask) {
            Slot& slot = table[s];
            if (slot.keptPlusOne == 0) {
                slot = Slot{hash, quint32(distinct + 1)};
                kept[distinct++] = candidate;
                activeCount += candidate.active;
                break;
            }
            Entry& other = kept[slot.keptPlusOne - 1];
            if (slot.hash == hash && snapshots[other.index].id == snapshots[candidate.index].id) {
                if (dateOf(candidate) > dateOf(other)) {
                    activeCount += std::size_t(candidate.active) - other.active;
                    other = candidate;
                }
                break;
            }
        }
    }
    kept.resize(distinct);

    KeptOrder order;
    order.kept = kept.size();
    order.from.resize(count);
    if (anyNaN) {
        // A NaN date orders nothing consistently: keep exactly what a stable sort of `kept` gives.
        std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
            if (a.active != b.active)
                return a.active > b.active;
            return dateOf(a) > dateOf(b);
        });
        for (std::size_t i = 0; i < kept.size(); ++i)
            order.from[i] = kept[i].index;
    } else {
        // The same order as that stable sort: the active ones first, each group by key; both keep
        // the order of first appearance among equal keys.
        std::vector<Entry> sorted(kept.size());
        std::size_t nextActive = 0;
        std::size_t nextCompleted = activeCount;
        for (const Entry& entry : kept)
            sorted[entry.active ? nextActive++ : nextCompleted++] =
                Entry{newestFirstKey(dateOf(entry)), entry.index, entry.active};
        sortByKey(sorted.data(), sorted.data() + activeCount, kept.data());
        sortByKey(sorted.data() + activeCount, sorted.data() + sorted.size(), kept.data());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            order.from[i] = sorted[i].index;
    }

    std::vector<bool> isKept(count);
    for (std::size_t i = 0; i < order.kept; ++i)
        isKept[order.from[i]] = true;
    std::size_t tail = order.kept;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isKept[i])
            order.from[tail++] = quint32(i);
    }
    return order;
}

} // namespace

QList<DeploymentSnapshot> DeploymentMonitor::filteredAndSorted(const QList<DeploymentSnapshot>& deployments,
                                                               Date now) {
    const KeptOrder order = keptOrder(deployments, now);
    QList<DeploymentSnapshot> result;
    result.reserve(qsizetype(order.kept));
    for (std::size_t i = 0; i < order.kept; ++i)
        result.append(deployments.at(order.from[i]));
    return result;
}

QList<DeploymentSnapshot> DeploymentMonitor::filteredAndSorted(QList<DeploymentSnapshot>&& deployments,
                                                               Date now) {
    if (!deployments.isDetached()) // someone else holds it: it must not change
        return filteredAndSorted(std::as_const(deployments), now);
    const KeptOrder order = keptOrder(deployments, now);
    const auto kept = qsizetype(order.kept);
    // A list with far more room than it keeps would hold that memory for as long as it is
    // published (Qt's own growth leaves up to twice the size): it gets a list of its own.
    if (deployments.capacity() > 4 * kept + 64) {
        QList<DeploymentSnapshot> result;
        result.reserve(kept);
        for (qsizetype i = 0; i < kept; ++i)
            result.append(std::move(deployments[order.from[std::size_t(i)]]));
        return result;
    }

    // Otherwise the snapshots are put in order where they are, which spares a list of fresh pages:
    // place p takes the snapshot at from[p], and the dropped ones, behind the kept ones, are cut
    // off at the end. Following each cycle of that permutation moves every snapshot once.
    const std::vector<quint32>& from = order.from;
    const auto count = std::size_t(deployments.size());
    std::vector<bool> placed(count);
    DeploymentSnapshot* snapshots = deployments.data();
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || from[start] == start)
            continue;
        std::size_t ahead = start;
        for (std::size_t k = 0; k < prefetchDistance && (k == 0 || ahead != start); ++k) {
            ahead = from[ahead];
            prefetchSnapshot(&snapshots[ahead]);
        }
        DeploymentSnapshot first = std::move(snapshots[start]);
        std::size_t place = start;
        for (;;) {
            placed[place] = true;
            const std::size_t source = from[place];
            if (ahead != start) {
                ahead = from[ahead];
                prefetchSnapshot(&snapshots[ahead]);
            }
            if (source == start) {
                snapshots[place] = std::move(first);
                break;
            }
            snapshots[place] = std::move(snapshots[source]);
            place = source;
        }
    }
    deployments.resize(kept);
    return std::move(deployments);
}

void DeploymentMonitor::setDeployments(QList<DeploymentSnapshot> deployments) {
    m_deployments = std::move(deployments);
    Q_EMIT deploymentsChanged();
}

void DeploymentMonitor::setState(DeploymentMonitorState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
