#include "Deployments/DeploymentMonitor.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "Deployments/DeploymentClient.h"
#include "Deployments/DeploymentList.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/NetworkWatcher.h"
#include "Platform/Core/SleepWatcher.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether the new published list holds other snapshots than the current one. Their order may
// differ only among snapshots that tie on both sort keys, which the sort leaves to the input order;
// that is no change the user or the cache needs to see. IDs are unique in a published list.
// Every snapshot that came back unchanged is replaced by the current one's copy, which shares
// its texts and URLs: the refresh's own copies go with it, so the list the app keeps between
// refreshes stays where it was in the heap instead of moving into each refresh's fresh memory.
bool keepUnchanged(QList<DeploymentSnapshot>& updated, const QList<DeploymentSnapshot>& current) {
    bool changed = updated.size() != current.size();
    QHash<QStringView, const DeploymentSnapshot*> byID; // built at the first snapshot out of place
    for (qsizetype i = 0; i < updated.size(); ++i) {
        const DeploymentSnapshot* known = nullptr;
        if (i < current.size() && current[i].id == updated[i].id) {
            known = &current[i];
        } else {
            if (byID.isEmpty()) {
                byID.reserve(current.size());
                for (const auto& deployment : current)
                    byID.insert(QStringView(deployment.id), &deployment);
            }
            known = byID.value(QStringView(updated[i].id));
        }
        if (known && *known == updated[i])
            updated[i] = *known;
        else
            changed = true;
    }
    return changed;
}

} // namespace

DeploymentMonitor::DeploymentMonitor(GitHubClient client, DeploymentCaching& cache,
                                     DeploymentNotifying& notifier, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_cache(cache), m_notifier(notifier),
      m_defaults(defaults) {
    loadNotifiedStates();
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
        if (token->isCancelled() || !monitor || !authenticationStore || !installationStore)
            co_return;
        // Ticks that would do nothing are slept through. The pause keeps to the 5 s grid from
        // where it began: when something a tick looks at changes meanwhile, it is planned again
        // from there, so a tick that acts comes exactly when it would have.
        const Date pauseStart = clock->now();
        int pauses = monitor->pausesUntilTickActs(*authenticationStore, *installationStore, pauseStart);
        double slept = 0;
        for (;;) {
            // A pause of its own, which waking up, the network coming back or a change ends early.
            LaterPtr<CancellationToken> pause(new CancellationToken());
            QObject::connect(token.get(), &CancellationToken::cancelled, pause.get(),
                             &CancellationToken::cancel);
            monitor->m_pause = pause.get();
            monitor->m_replanRequested = false;
            try {
                co_await sleeper->sleep(pauses * DeploymentMonitor::pollingPause - slept, pause.get());
                break;
            } catch (...) {
                if (token->isCancelled())
                    co_return;
            }
            if (!monitor || !authenticationStore || !installationStore)
                co_return;
            if (!monitor->m_replanRequested || monitor->m_fullRefreshDue)
                break; // tick at once
            slept = clock->now() - pauseStart;
            // At least the first pause: a wall clock set back must not plan one in the past.
            const int next = std::max(1, int(std::floor(slept / DeploymentMonitor::pollingPause)) + 1);
            pauses = monitor->pausesUntilTickActs(*authenticationStore, *installationStore, pauseStart, next);
        }
        if (monitor)
            monitor->m_pause = nullptr;
    }
}

bool DeploymentMonitor::anyRunning() const {
    return std::any_of(m_deployments.cbegin(), m_deployments.cend(),
                       [](const auto& d) { return DeploymentStates::isActive(d.state); });
}

int DeploymentMonitor::pausesUntilTickActs(const AuthenticationStore& authenticationStore,
                                           const InstallationStore& installationStore, Date from,
                                           int first) const {
    // What tick decides, asked of each coming tick in turn. Asleep, the machine runs no timers
    // anyway, and waking up ends the pause: it is planned as if awake.
    if (authenticationStore.sessions().isEmpty())
        return m_state.kind() == DeploymentMonitorState::Kind::disconnected ? std::max(first, maxIdlePauses)
                                                                            : first;
    if (m_fullRefreshDue || m_state.kind() == DeploymentMonitorState::Kind::disconnected ||
        !m_lastFullRefreshAt)
        return first;
    if (anyRunning())
        return first;
    const RepositoryCounts counts = repositoryCounts(installationStore);
    for (int pauses = first; pauses < maxIdlePauses; ++pauses) {
        const Date at = from + pauses * pollingPause;
        if (installationsDue(authenticationStore, installationStore, at) ||
            at - *m_lastFullRefreshAt >= fullRefreshIntervalOf(schedules(counts, at)))
            return pauses;
    }
    return std::max(first, maxIdlePauses);
}

void DeploymentMonitor::replanPause() {
    if (!m_pause)
        return;
    m_replanRequested = true;
    m_pause->cancel();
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
    // What a tick looks at: a change while the loop sleeps through idle ticks may bring the next
    // one that acts closer.
    for (auto signal : {&DeploymentMonitor::deploymentsChanged, &DeploymentMonitor::stateChanged,
                        &DeploymentMonitor::isRefreshingChanged})
        connect(this, signal, this, &DeploymentMonitor::replanPause);
    connect(&authenticationStore, &AuthenticationStore::sessionsChanged, this,
            &DeploymentMonitor::replanPause);
    for (auto signal : {&InstallationStore::installationsChanged, &InstallationStore::repositoriesChanged,
                        &InstallationStore::stateChanged, &InstallationStore::lastRefreshedAtChanged})
        connect(&installationStore, signal, this, &DeploymentMonitor::replanPause);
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
        if (anyRunning())
            co_await refreshActive(authenticationStore, installationStore, now);
        co_return;
    }
    co_await refreshAll(authenticationStore, installationStore, now);
}

QHash<qint64, RefreshSchedule> DeploymentMonitor::schedules(const InstallationStore& installationStore,
                                                            Date now) const {
    return schedules(repositoryCounts(installationStore), now);
}

DeploymentMonitor::RepositoryCounts
DeploymentMonitor::repositoryCounts(const InstallationStore& installationStore) const {
    QSet<QString> running;
    for (const auto& deployment : m_deployments) {
        if (DeploymentStates::isActive(deployment.state))
            running.insert(deployment.repositoryNodeID);
    }
    RepositoryCounts counts;
    for (const auto& record : installationStore.monitoredRepositories()) {
        auto& [repositories, active] = counts[record.identityID];
        ++repositories;
        active += running.contains(record.repository.nodeID);
    }
    return counts;
}

QHash<qint64, RefreshSchedule> DeploymentMonitor::schedules(const RepositoryCounts& counts, Date now) const {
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
        QList<DeploymentSnapshot> updated = DeploymentList::filteredAndSorted(
            DeploymentList::merged(current, std::move(fetched), replacing, succeeded, dropUnmonitored), now);
        const bool changed = keepUnchanged(updated, current);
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
        // An unreadable cache is as good as none: the first refresh replaces it.
        qCWarning(lcCache).noquote() << "Could not read the deployment cache:"
                                     << errorDescription(std::current_exception());
        return;
    }
    if (!payload)
        return;
    m_cacheSavedAt = payload->savedAt;
    setDeployments(DeploymentList::filteredAndSorted(std::move(payload->deployments), m_client.clock->now()));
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

void DeploymentMonitor::setDeployments(QList<DeploymentSnapshot> deployments) {
    m_deployments = std::move(deployments);
    Q_EMIT deploymentsChanged();
}

void DeploymentMonitor::setState(DeploymentMonitorState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
