/*
 * Signs GitHub accounts in through the device flow, keeps the session list, and hands out access
 * credentials, refreshing them when they near expiry. Tokens live in the credential store, while
 * UserDefaults holds only the account records, each tied to an API origin. startConnecting() runs
 * connectAccount() as a detached task, and an attempt number and cancellation token decide whether
 * that task may still change state. validCredential() lets concurrent callers share one refresh
 * per account through m_pendingRefreshes. Session statuses are read from the credential store at
 * construction or later by restoreStatuses().
 */
#include "GitHub/AuthenticationStore.h"

#include "GitHub/AppConfiguration.h"
#include "Platform/Core/Json.h"
#include "Platform/Core/Pasteboard.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Core/Workspace.h"

#include <QCollator>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The remaining lifetime below which a token is refreshed early, in the client clock's unit. A
// token expiring at 1000 is returned as it is at 700, where 300 remain, and refreshed at 701,
// where 299 remain.
constexpr double refreshMargin = 300.0;

// An exception_ptr reveals its type only by being rethrown. The pointer must not be null, since
// rethrowing a null one is undefined.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// One refresh of one account's credential. Refresh tokens are single-use, so every caller that
// needs a refresh while one runs waits for this one's result instead of sending its own.
struct AuthenticationStore::PendingRefresh {
    // One of credential and error must be set before finish() is called: await_resume() rethrows
    // the error if there is one and otherwise dereferences the credential unchecked.
    std::optional<GitHubCredential> credential;
    std::exception_ptr error;
    bool finished = false;
    // Handles of suspended callers, not owned here; finish() resumes each of them once.
    std::vector<std::coroutine_handle<>> waiters;

    // Resuming runs the waiting coroutines right here, inside the call. The flag is set first so
    // that a newcomer does not suspend after the last wake-up, and the list is moved to a local so
    // that nothing a waiter does can disturb the loop.
    void finish() {
        finished = true;
        const auto resumed = std::move(waiters);
        waiters.clear();
        for (auto handle : resumed)
            handle.resume();
    }

    struct Awaiter {
        // Shared ownership keeps the result alive for a suspended waiter after the entry has left
        // m_pendingRefreshes.
        std::shared_ptr<PendingRefresh> pending;
        bool await_ready() const noexcept { return pending->finished; }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiters.push_back(handle); }
        // Returns a copy, so each waiter gets its own credential, or the same exception as the
        // caller that sent the refresh.
        GitHubCredential await_resume() const {
            if (pending->error)
                std::rethrow_exception(pending->error);
            return *pending->credential;
        }
    };
};

AuthenticationStore::AuthenticationStore(GitHubClient client, CredentialStoring& credentialStore,
                                         UserDefaults& defaults, Workspace& workspace, Pasteboard& pasteboard,
                                         QObject* parent)
    : AuthenticationStore(std::move(client), credentialStore, defaults, workspace, pasteboard,
                          StatusRestore::immediate, parent) {}

// Without immediate restoring, the saved accounts are listed as connected without touching the
// credential store; restoreStatuses() then has to be called to replace that assumption with the
// real status.
AuthenticationStore::AuthenticationStore(GitHubClient client, CredentialStoring& credentialStore,
                                         UserDefaults& defaults, Workspace& workspace, Pasteboard& pasteboard,
                                         StatusRestore statusRestore, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_origin(Url::origin(m_client.apiURL)),
      m_credentialStore(credentialStore), m_defaults(defaults), m_workspace(workspace),
      m_pasteboard(pasteboard) {
    restoreAccounts(statusRestore == StatusRestore::immediate);
}

AuthenticationStore::~AuthenticationStore() {
    if (CancellationToken* token = m_connectionToken) {
        // QPointers to the store are still set while this body runs, so a task resumed by cancel()
        // recognises by the attempt number that it must not touch the state.
        ++m_attempt;
        // The running task deletes the token when it ends, which may be after this store is gone.
        token->setParent(nullptr);
        token->cancel();
    }
}

// Does nothing while an attempt is running. The number and the token must be in place before
// runConnection(), because a QCoro task starts at once and connectAccount() reads both in its
// first lines.
void AuthenticationStore::startConnecting() {
    if (m_connectionToken)
        return;
    ++m_attempt;
    auto* token = new CancellationToken(this);
    m_connectionToken = token;
    runConnection(m_attempt, token);
}

// Owns the end of an attempt: it frees the slot for the next startConnecting() and disposes of the
// token, even when the store is already gone.
QCoro::Task<void> AuthenticationStore::runConnection(quint64 attempt, QPointer<CancellationToken> token) {
    QPointer<AuthenticationStore> self(this);
    try {
        co_await connectAccount();
    } catch (...) {
        // connectAccount turns its failures into state; nothing may escape an unawaited task.
    }
    // After a cancellation the slot may already hold a newer attempt's token, which must not be
    // cleared from here.
    if (self && self->isCurrentAttempt(attempt))
        self->m_connectionToken = nullptr;
    if (token)
        token->deleteLater();
}

void AuthenticationStore::cancelConnection() {
    QPointer<CancellationToken> token = m_connectionToken;
    // Detach before cancelling: cancel() can resume the old task at once, and it must already
    // see that it no longer owns the attempt's state.
    ++m_attempt;
    m_connectionToken = nullptr;
    if (token)
        token->cancel();
    // The detached task will no longer write this state, so it is reset here.
    setPendingAuthorization(std::nullopt);
    setConnectionState(GitHubSessionStatus::disconnected);
    setErrorMessage(std::nullopt);
}

// Requests a device code, shows it and opens the verification page, waits for the user's approval,
// then fetches the user and stores the account. Members are used after a wait only once
// checkpoint() has passed, so any new co_await needs its own checkpoint() before the next member
// access.
QCoro::Task<void> AuthenticationStore::connectAccount() {
    const quint64 attempt = m_attempt;
    const QPointer<CancellationToken> token = m_connectionToken;
    const QPointer<AuthenticationStore> self(this);
    // A copy in this frame: the store may go away while a request is in flight.
    const GitHubClient client = m_client;
    const auto ownsAttempt = [&] { return self && self->isCurrentAttempt(attempt); };
    // After each wait: a cancelled or superseded attempt stops before it changes anything.
    const auto checkpoint = [&] {
        if (!ownsAttempt() || (token && token->isCancelled()))
            throw CancellationError();
    };

    std::exception_ptr failure;
    try {
        setErrorMessage(std::nullopt);
        setConnectionState(GitHubSessionStatus::requestingCode);

        const DeviceAuthorization authorization = co_await client.beginDeviceAuthorization();
        checkpoint();
        setPendingAuthorization(authorization);
        setConnectionState(GitHubSessionStatus::awaitingAuthorization);
        copyToPasteboard(authorization.userCode);
        // The URI comes from the network; the workspace opens only http(s).
        m_workspace.open(authorization.verificationURI);

        const GitHubCredential credential =
            co_await client.waitForDeviceAuthorization(authorization, token.data());
        checkpoint();
        const GitHubUser user = co_await client.fetchUser(credential.accessToken);
        checkpoint();

        // The credential is saved before the account is listed: if saving throws, no new session
        // or account record appears without a token behind it.
        m_credentialStore.save(credential, user.id);
        upsert(GitHubAccountSession{GitHubAccount{user.id, user.login, user.avatarURL},
                                    GitHubSessionStatus::connected});
        persistAccounts();
        setPendingAuthorization(std::nullopt);
        setConnectionState(GitHubSessionStatus::connected);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // A superseded attempt leaves quietly, as the state now belongs to cancelConnection(), a
        // newer attempt or nobody. This test must come before the setters below, which need a
        // living store.
        if (!ownsAttempt())
            co_return;
        // An abort of the request in flight is the user's cancellation too, whatever error it surfaced as.
        const bool cancelled = isCancellation(failure) || (token && token->isCancelled());
        setPendingAuthorization(std::nullopt);
        if (cancelled) {
            setConnectionState(GitHubSessionStatus::disconnected);
        } else {
            setConnectionState(GitHubSessionStatus::reconnectRequired);
            setErrorMessage(errorDescription(failure));
        }
        co_return;
    }

    try {
        m_workspace.open(AppConfiguration::installationURL());
    } catch (...) {
        // The account is connected; a page that cannot be formed is no reason to report failure.
    }
}

// The credential is deleted first. If that throws, the account stays listed with an error, so the
// user can try again and no token is left behind for an account that has vanished from the list.
void AuthenticationStore::remove(qint64 accountID) {
    try {
        m_credentialStore.deleteCredential(accountID);
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
        return;
    }
    m_unrestoredStatuses.remove(accountID);
    QList<GitHubAccountSession> remaining = m_sessions;
    remaining.removeIf([accountID](const GitHubAccountSession& s) { return s.account.id == accountID; });
    setSessions(std::move(remaining));
    persistAccounts();
}

// Returns the stored credential while it is fresh enough, joins a refresh already running for the
// account, or starts one. Suppose A and B both ask with an expiring token: A registers the refresh
// and sends it, B finds the entry and suspends. When the answer arrives, A saves it and finish()
// resumes B with the same credential. A missing or unusable credential marks the account as
// needing a reconnect and throws.
QCoro::Task<GitHubCredential> AuthenticationStore::validCredential(qint64 accountID) {
    const std::optional<GitHubCredential> loaded = m_credentialStore.load(accountID);
    if (!loaded) {
        updateStatus(GitHubSessionStatus::reconnectRequired, accountID);
        throw GitHubClientError::missingAccessToken();
    }
    if (!GitHubCredential::isUsableAccessToken(loaded->accessToken)) {
        // A damaged or planted item: sent as it is, it would add headers of its own to the request.
        updateStatus(GitHubSessionStatus::reconnectRequired, accountID);
        throw GitHubClientError::missingRefreshToken();
    }
    const GitHubClient client = m_client;
    // A credential without an expiry is returned as it is and is not refreshed here.
    if (!loaded->expiresAt || *loaded->expiresAt - client.clock->now() >= refreshMargin)
        co_return *loaded;

    if (std::shared_ptr<PendingRefresh> running = m_pendingRefreshes.value(accountID)) {
        PendingRefresh::Awaiter shared{running};
        co_return co_await shared;
    }

    auto pending = std::make_shared<PendingRefresh>();
    // Registered before the status signal and the request, so a caller arriving during either one
    // finds this refresh and does not spend the same refresh token a second time.
    m_pendingRefreshes.insert(accountID, pending);
    const QPointer<AuthenticationStore> self(this);
    updateStatus(GitHubSessionStatus::refreshing, accountID);

    std::exception_ptr failure;
    std::optional<GitHubCredential> refreshed;
    try {
        refreshed = co_await client.refresh(*loaded);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!self) {
        // Nowhere left to save a new credential; the waiters must not hang.
        pending->error = std::make_exception_ptr(CancellationError());
        pending->finish();
        std::rethrow_exception(pending->error);
    }

    // A new credential that cannot be saved counts as a failed refresh: the waiters get the error
    // too, and the account asks for a reconnect.
    if (!failure) {
        try {
            m_credentialStore.save(*refreshed, accountID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The entry goes before the signals and the waiters run, so a call made from one of them loads
    // the stored credential afresh. The comparison makes sure that only this refresh's own entry
    // is removed.
    if (m_pendingRefreshes.value(accountID) == pending)
        m_pendingRefreshes.remove(accountID);

    if (failure) {
        updateStatus(GitHubSessionStatus::reconnectRequired, accountID);
        pending->error = failure;
    } else {
        updateStatus(GitHubSessionStatus::connected, accountID);
        pending->credential = refreshed;
    }
    // Resumed waiters run arbitrary code and might even destroy the store, so after this line only
    // locals are used.
    pending->finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return *refreshed;
}

void AuthenticationStore::restoreAccounts() {
    restoreAccounts(true);
}

// Rebuilds the session list from the saved records that belong to the current API origin. With no
// saved value, or one that cannot be parsed, it returns before changing any member.
void AuthenticationStore::restoreAccounts(bool readStatuses) {
    const std::optional<QByteArray> data = m_defaults.data(QString::fromLatin1(accountsKey));
    if (!data)
        return;
    QList<GitHubAccount> accounts;
    QJsonArray otherOrigins;
    try {
        const QJsonArray records = Json::parseArray(*data);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const Json::ObjectReader record = Json::element(records, i, QString());
            if (GitHubAccount::recordOrigin(record.raw(), record.path()) == m_origin)
                accounts.append(GitHubAccount::fromJson(record.raw(), record.path()));
            else
                otherOrigins.append(record.raw());
        }
    } catch (const std::exception&) {
        // Unreadable: keep what we have and leave the stored value for a later version to read.
        return;
    }
    // Records of other origins are not shown, but persistAccounts() writes them back; dropping
    // them would erase those accounts at the next save.
    m_otherOrigins = std::move(otherOrigins);
    QList<GitHubAccountSession> restored;
    restored.reserve(accounts.size());
    m_unrestoredStatuses.clear();
    for (const GitHubAccount& account : accounts) {
        // Marks the connected status given below as an assumption that restoreStatuses() still has
        // to check.
        if (!readStatuses)
            m_unrestoredStatuses.insert(account.id);
        restored.append(GitHubAccountSession{account, readStatuses ? keyringStatus(account.id)
                                                                   : GitHubSessionStatus::connected});
    }
    setSessions(std::move(restored));
}

// Checks only the accounts still marked as unread. One whose status was set in the meantime, for
// example to refreshing, has lost its mark and keeps the newer status. However many statuses
// differ, listeners get a single signal.
void AuthenticationStore::restoreStatuses() {
    const QSet<qint64> unrestored = std::exchange(m_unrestoredStatuses, {});
    bool changed = false;
    for (GitHubAccountSession& session : m_sessions) {
        if (!unrestored.contains(session.account.id))
            continue;
        const GitHubSessionStatus status = keyringStatus(session.account.id);
        changed = changed || status != session.status;
        session.status = status;
    }
    if (changed)
        Q_EMIT sessionsChanged();
}

// Looks only for a usable token and ignores its expiry, since validCredential() refreshes an
// expired one on demand. A store that throws counts the same as a missing credential.
GitHubSessionStatus AuthenticationStore::keyringStatus(qint64 accountID) {
    try {
        const std::optional<GitHubCredential> credential = m_credentialStore.load(accountID);
        if (credential && GitHubCredential::isUsableAccessToken(credential->accessToken))
            return GitHubSessionStatus::connected;
    } catch (...) {
    }
    return GitHubSessionStatus::reconnectRequired;
}

// Statuses are not written; they are derived again from the credential store after the next start.
void AuthenticationStore::persistAccounts() {
    QList<GitHubAccount> accounts;
    accounts.reserve(m_sessions.size());
    for (const GitHubAccountSession& session : m_sessions)
        accounts.append(session.account);
    m_defaults.set(QString::fromLatin1(accountsKey),
                   GitHubAccount::encodeList(accounts, m_origin, m_otherOrigins));
}

// Replaces a known account in place, so signing in again does not move its row. A new one is
// appended and the list sorted by login regardless of case: adding Bob to alice and Carol puts it
// between them.
void AuthenticationStore::upsert(const GitHubAccountSession& session) {
    m_unrestoredStatuses.remove(session.account.id);
    QList<GitHubAccountSession> updated = m_sessions;
    const auto found = std::find_if(updated.begin(), updated.end(), [&](const GitHubAccountSession& s) {
        return s.account.id == session.account.id;
    });
    if (found != updated.end()) {
        *found = session;
    } else {
        updated.append(session);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(updated.begin(), updated.end(),
                         [&](const GitHubAccountSession& a, const GitHubAccountSession& b) {
                             return collator.compare(a.account.login, b.account.login) < 0;
                         });
    }
    setSessions(std::move(updated));
}

// A status learned from use outranks the pending read, so the account's mark is dropped. An
// unknown ID changes no session and emits nothing.
void AuthenticationStore::updateStatus(GitHubSessionStatus status, qint64 accountID) {
    m_unrestoredStatuses.remove(accountID);
    for (GitHubAccountSession& session : m_sessions) {
        if (session.account.id == accountID) {
            session.status = status;
            Q_EMIT sessionsChanged();
            return;
        }
    }
}

void AuthenticationStore::copyToPasteboard(const QString& text) {
    m_pasteboard.setText(text);
}

// Replaces the whole list before emitting, so a slot that reads the sessions sees the finished
// result.
void AuthenticationStore::setSessions(QList<GitHubAccountSession> sessions) {
    m_sessions = std::move(sessions);
    Q_EMIT sessionsChanged();
}

void AuthenticationStore::setConnectionState(GitHubSessionStatus state) {
    m_connectionState = state;
    Q_EMIT connectionStateChanged();
}

void AuthenticationStore::setPendingAuthorization(std::optional<DeviceAuthorization> authorization) {
    m_pendingAuthorization = std::move(authorization);
    Q_EMIT pendingAuthorizationChanged();
}

void AuthenticationStore::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}
