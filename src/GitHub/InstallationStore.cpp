/*
 * Lists the installations and repositories that the signed-in accounts can reach, and keeps the
 * user's choice of which to watch. A refresh goes through the accounts one by one, gathers
 * everything in local lists and publishes them together at the end, so a cancelled refresh leaves
 * the previous lists in place. Choices are saved as lists of what is switched off, which makes
 * anything new start switched on. The outcome of the last listing is remembered because it decides
 * which saved choices may be forgotten when the next one is written.
 */
#include "GitHub/InstallationStore.h"

#include "GitHub/AuthenticationStore.h"
#include "Platform/Core/UserDefaults.h"

#include <QCollator>
#include <QPointer>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

QSet<QString> storedSet(const UserDefaults& defaults, const char* key) {
    const QStringList values = defaults.stringArray(QString::fromLatin1(key));
    return QSet<QString>(values.begin(), values.end());
}

// In the C locale the collator compares case-insensitively unit by unit. For ASCII text (every
// GitHub login and repository name) that is the order of the lower-cased bytes, which compare
// many times faster; other text is left to the collator.
std::optional<QByteArray> asciiFolded(QStringView text) {
    // Left uninitialized because each byte is written below before the array is returned; the
    // early return discards it.
    QByteArray folded(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return std::nullopt;
        // "A" is 65 and becomes 65 + 32 = 97, "a"; other characters stay as they are.
        folded[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
    return folded;
}

// Ascending, case-insensitive in the user's locale; equal keys keep their appending order.
template <typename Record, typename Key> void sortStably(QList<Record>& records, Key key) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Reading through a const reference keeps QList from checking, on each access, whether it must
    // detach.
    const QList<Record>& list = records;
    std::vector<std::optional<QByteArray>> folded;
    // Outside the C locale the vector stays empty, which sends each comparison to the collator.
    if (collator.locale().language() == QLocale::C) {
        folded.reserve(std::size_t(list.size()));
        for (const Record& record : list)
            folded.push_back(asciiFolded(key(record)));
    }
    const auto before = [&](qsizetype a, qsizetype b) {
        // Both keys must be ASCII for the fast path; if either holds other characters, that pair
        // goes to the collator.
        if (!folded.empty() && folded[std::size_t(a)] && folded[std::size_t(b)])
            return *folded[std::size_t(a)] < *folded[std::size_t(b)];
        return collator.compare(key(list[a]), key(list[b])) < 0;
    };
    // Indices are sorted, not the records, which are large to move.
    std::vector<qsizetype> order(std::size_t(list.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // For the keys "b", "A", "c" the order 0, 1, 2 becomes 1, 0, 2. A stable sort keeps the
    // indices of equal keys ascending.
    std::stable_sort(order.begin(), order.end(), before);
    QList<Record> sorted;
    sorted.reserve(list.size());
    // Records are moved out only after sorting, since the comparison still reads their keys. Each
    // index occurs once, so no record is moved from twice.
    for (const qsizetype index : order)
        sorted.append(std::move(records[index]));
    records = std::move(sorted);
}

} // namespace

InstallationStore::InstallationStore(GitHubClient client, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_defaults(defaults) {}

QCoro::Task<void> InstallationStore::refresh(AuthenticationStore& authenticationStore,
                                             CancellationToken* token) {
    // The store, the accounts and the token can each be destroyed while this coroutine is
    // suspended, so they are watched through QPointers and checked after waiting.
    const QPointer<InstallationStore> self(this);
    const QPointer<CancellationToken> cancellation(token);
    // A token that was given but has since been destroyed counts as cancelled; without a token
    // nothing cancels the refresh.
    const auto cancelled = [&] { return token && (!cancellation || cancellation->isCancelled()); };
    const QPointer<AuthenticationStore> accounts(&authenticationStore);
    // A copy in this frame: its requests must not depend on the store staying alive.
    const GitHubClient client = m_client;

    // With nobody signed in the lists are emptied, but the saved choices are left untouched.
    // Clearing the succeeded identities also means that no saved installation choice counts as
    // outdated.
    if (accounts->sessions().isEmpty()) {
        m_lastListedIdentities.clear();
        m_lastSucceededIdentities.clear();
        m_lastListingState = InstallationLoadingState::disconnected();
        setInstallations({});
        setRepositories({});
        setState(InstallationLoadingState::disconnected());
        co_return;
    }
    const quint64 number = ++m_refreshesStarted;
    const InstallationLoadingState before = m_state;
    setState(InstallationLoadingState::loading());
    // Unless a later listing has begun meanwhile, which then says how it went.
    const auto giveUp = [&] {
        // The store is checked first, because the counter and the state belong to it.
        if (self && number == m_refreshesStarted)
            setState(before);
    };

    QStringList failures;
    QList<InstallationRecord> installations;
    QList<RepositoryRecord> repositories;
    // Same outcome as scanning the gathered records, without the quadratic cost.
    QSet<QString> listedNodeIDs;
    QSet<qint64> identities;
    QSet<qint64> succeeded;
    // An identity is entered as succeeded before its requests start and is taken out here at its
    // first failure. Each failure adds one line, such as "login: message", to the text of the
    // stale state.
    const auto fail = [&](const GitHubAccountSession& session, const std::exception_ptr& error) {
        failures.append(session.account.login + QStringLiteral(": ") + errorDescription(error));
        succeeded.remove(session.account.id);
    };

    // A copy, so that accounts added or removed during the requests do not disturb the loop.
    const QList<GitHubAccountSession> sessions = accounts->sessions();
    for (const GitHubAccountSession& session : sessions) {
        if (!self || !accounts)
            co_return;
        if (cancelled()) {
            giveUp();
            co_return;
        }
        identities.insert(session.account.id);
        succeeded.insert(session.account.id);

        std::optional<GitHubCredential> credential;
        std::exception_ptr failure;
        try {
            // The one credential obtained here serves all of this account's requests below. If it
            // cannot be had, the account is noted as failed and the next one is tried.
            credential = co_await accounts->validCredential(session.account.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            fail(session, failure);
            continue;
        }

        QList<GitHubInstallation> found;
        try {
            found = co_await client.fetchInstallations(credential->accessToken);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            fail(session, failure);
            continue;
        }

        for (const GitHubInstallation& installation : found) {
            // The requests are not given the token, so a cancellation takes effect between them,
            // not in the middle of one.
            if (cancelled()) {
                giveUp();
                co_return;
            }
            // Added before its repositories are requested, so the installation is still shown when
            // that request fails.
            installations.append(InstallationRecord{session.account.id, installation, true});

            QList<GitHubRepository> listed;
            try {
                listed = co_await client.fetchRepositories(installation.id, credential->accessToken);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // The rest of this identity's installations are skipped; what it gathered stays.
                fail(session, failure);
                break;
            }
            for (const GitHubRepository& repository : listed) {
                // A repository reached more than once is kept once, under the session and
                // installation that listed it first; the order of the sessions thus decides which
                // IDs its record carries.
                if (listedNodeIDs.contains(repository.nodeID))
                    continue;
                listedNodeIDs.insert(repository.nodeID);
                repositories.append(RepositoryRecord{session.account.id, installation.id,
                                                     installation.account, repository, true});
            }
        }
    }
    // Comes before anything that touches a member, as the last request may have outlived the
    // store.
    if (!self)
        co_return;
    if (cancelled()) {
        giveUp();
        co_return;
    }

    // The choices are read once the answers are in, so that one made while the listing was under
    // way is not undone by it.
    const QSet<QString> disabled = storedSet(m_defaults, disabledInstallationsKey);
    const QSet<QString> excluded = storedSet(m_defaults, excludedRepositoriesKey);
    for (InstallationRecord& record : installations)
        record.isEnabled = !disabled.contains(record.id());
    for (RepositoryRecord& record : repositories)
        record.isIncluded = !excluded.contains(record.repository.nodeID);

    sortStably(installations,
               [](const InstallationRecord& r) -> const QString& { return r.installation.account.login; });
    sortStably(repositories,
               [](const RepositoryRecord& r) -> const QString& { return r.repository.nameWithOwner; });

    // These are set before the lists are published: a slot that answers installationsChanged by
    // changing a choice reaches the kept... functions, which read them.
    m_lastListedIdentities = std::move(identities);
    m_lastSucceededIdentities = std::move(succeeded);
    // One failed account makes the listing stale, yet the lists below are still replaced with what
    // the others returned.
    m_lastListingState = failures.isEmpty()
                             ? InstallationLoadingState::ready()
                             : InstallationLoadingState::stale(failures.join(QLatin1Char('\n')));
    setInstallations(std::move(installations));
    setRepositories(std::move(repositories));
    m_lastRefreshedAt = client.clock->now();
    Q_EMIT lastRefreshedAtChanged();
    // The state changes last, so whoever waits for it finds both lists and the refresh time
    // already in place.
    setState(m_lastListingState);
}

// Returns the saved IDs that are not listed now but must survive the next save. Say "7:42" and
// "8:5" are saved, neither is listed, and the last listing reached identity 7 but not 8. Then
// "7:42" is dropped, as its installation is gone, and "8:5" is kept, as its absence proves
// nothing.
QStringList InstallationStore::keptDisabledInstallations() const {
    // An ID reads "identity:installation"; the identity's last listing decides whether it still
    // stands for something the user switched off.
    QSet<QString> held;
    for (const InstallationRecord& record : m_installations)
        held.insert(record.id());
    QStringList kept;
    for (const QString& id : m_defaults.stringArray(QString::fromLatin1(disabledInstallationsKey))) {
        bool ok = false;
        // When the part before the colon is not a number, ok stays false and the ID is kept.
        const qint64 identity = QStringView(id).left(id.indexOf(u':')).toLongLong(&ok);
        // IDs that are held are left out because the caller writes those itself, from their
        // current switch; the last test removes duplicates.
        if (!held.contains(id) && !(ok && m_lastSucceededIdentities.contains(identity)) && !kept.contains(id))
            kept.append(id);
    }
    return kept;
}

// Returns the saved exclusions of repositories that are not listed now, or nothing after a
// complete listing. If one account of two failed, the listing is stale and each unlisted exclusion
// is kept, whichever account it came from.
QStringList InstallationStore::keptExcludedRepositories() const {
    // A node ID names no identity: only a listing that reached every identity may forget one.
    if (m_lastListingState.kind() == InstallationLoadingState::Kind::ready)
        return {};
    QSet<QString> held;
    for (const RepositoryRecord& record : m_repositories)
        held.insert(record.repository.nodeID);
    QStringList kept;
    for (const QString& id : m_defaults.stringArray(QString::fromLatin1(excludedRepositoriesKey))) {
        if (!held.contains(id) && !kept.contains(id))
            kept.append(id);
    }
    return kept;
}

// An ID that is not in the list is ignored: nothing is signalled and nothing is saved.
void InstallationStore::setInstallation(const QString& id, bool enabled) {
    const auto found = std::find_if(m_installations.begin(), m_installations.end(),
                                    [&](const InstallationRecord& r) { return r.id() == id; });
    if (found == m_installations.end())
        return;
    found->isEnabled = enabled;
    // Slots connected directly run before the choice is saved, so one that reads the defaults here
    // still sees the old list. The iterator is not used after this point, since a slot may change
    // the list.
    Q_EMIT installationsChanged();

    QStringList disabled;
    for (const InstallationRecord& record : std::as_const(m_installations)) {
        if (!record.isEnabled)
            disabled.append(record.id());
    }
    // The saved list is replaced as a whole, so choices for installations not shown now have to be
    // added back or they would be lost.
    disabled.append(keptDisabledInstallations());
    m_defaults.set(QString::fromLatin1(disabledInstallationsKey), disabled);
}

void InstallationStore::setRepository(const QString& nodeID, bool included) {
    // A refresh lists each node ID once, so the first match is the only one.
    const auto found = std::find_if(m_repositories.begin(), m_repositories.end(),
                                    [&](const RepositoryRecord& r) { return r.repository.nodeID == nodeID; });
    if (found == m_repositories.end())
        return;
    found->isIncluded = included;
    Q_EMIT repositoriesChanged();
    persistRepositoryExclusions();
}

// Also sets repositories whose installation is switched off. Saved exclusions of repositories not
// listed now are unaffected by the new value and go through keptExcludedRepositories as usual.
void InstallationStore::setAllRepositories(bool included) {
    for (RepositoryRecord& record : m_repositories)
        record.isIncluded = included;
    Q_EMIT repositoriesChanged();
    persistRepositoryExclusions();
}

// Rebuilds the saved list from the current switches, so the records must be changed before this is
// called.
void InstallationStore::persistRepositoryExclusions() {
    QStringList excluded;
    for (const RepositoryRecord& record : std::as_const(m_repositories)) {
        if (!record.isIncluded)
            excluded.append(record.repository.nodeID);
    }
    excluded.append(keptExcludedRepositories());
    m_defaults.set(QString::fromLatin1(excludedRepositoriesKey), excluded);
}

// A repository is watched when both its own switch and its installation's are on: with "7:42"
// disabled, none of the repositories recorded under 7 and 42 appear, though their own choices are
// kept. The result follows the order of the repository list.
QList<RepositoryRecord> InstallationStore::monitoredRepositories() const {
    QSet<QString> enabled;
    for (const InstallationRecord& record : m_installations) {
        if (record.isEnabled)
            enabled.insert(record.id());
    }
    QList<RepositoryRecord> monitored;
    for (const RepositoryRecord& record : m_repositories) {
        if (record.isIncluded &&
            enabled.contains(InstallationRecord::makeID(record.identityID, record.installationID)))
            monitored.append(record);
    }
    return monitored;
}

// Signals even when the new list equals the old one, as do the two setters below.
void InstallationStore::setInstallations(QList<InstallationRecord> installations) {
    m_installations = std::move(installations);
    Q_EMIT installationsChanged();
}

void InstallationStore::setRepositories(QList<RepositoryRecord> repositories) {
    m_repositories = std::move(repositories);
    Q_EMIT repositoriesChanged();
}

void InstallationStore::setState(InstallationLoadingState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
