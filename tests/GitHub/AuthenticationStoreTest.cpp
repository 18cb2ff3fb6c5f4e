/*
 * Runs the account store through connecting, refreshing, restoring and removing GitHub accounts,
 * mostly without a network or real waiting. Requests go from the store through GitHubClient to a
 * fake session, which hands them to a scripted GitHub that pops prepared answers and counts what
 * it was asked; two tests use a simulator over real sockets instead. The fixture owns the clock,
 * keyring, settings, clipboard and workspace that the store works on, and the tests look at those
 * as well as at the store. Accounts, credentials and client settings have to be in place before a
 * store is built, because its constructor restores the saved list.
 */
#include "GitHub/AuthenticationStore.h"
#include "GitHub/AppConfiguration.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/DesktopWorkspace.h"

#include "Support/FakeCredentialStore.h"
#include "Support/FakeHttpSession.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"

#include "GitHubSimulator.h"

#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Status = GitHubSessionStatus;

// The .test domain is reserved, so a request that slipped past the fakes would reach no real host.
const QUrl apiBase(QStringLiteral("https://api.github.test/"));
const QUrl loginBase(QStringLiteral("https://github.test/login"));

QByteArray userJson(qint64 id, const QString& login) {
    return QString::fromUtf8(
               R"({"id":%1,"login":"%2","avatar_url":"https://avatars.test/u/%1","type":"User"})")
        .arg(id)
        .arg(login)
        .toUtf8();
}

// Both tokens go in as they are, without JSON escaping, so a caller can pass a JSON escape such as
// \r and have the parser turn it into the control character. The access token lasts 28800 s, that
// is 8 hours, far beyond the refresh margin.
QByteArray tokenJson(const QString& access, const QString& refresh) {
    return QString::fromUtf8(R"({"access_token":"%1","expires_in":28800,"refresh_token":"%2",)"
                             R"("refresh_token_expires_in":15897600,"token_type":"bearer"})")
        .arg(access, refresh)
        .toUtf8();
}

// GitHub's device and token endpoints and "user", scripted per test.
struct ScriptedGitHub {
    // Numbers the tokens across users, so that two sign-ins of the same user get different tokens
    // and a test can tell which one was kept.
    int userCounter = 0;
    // The interval of 5 is what the recorded sleeps of 5.0 seconds come from. Tests replace the
    // whole body when they need another code or another page.
    QByteArray deviceBody =
        R"({"device_code":"dc-secret-1","user_code":"WDJB-MJHT",)"
        R"("verification_uri":"https://github.test/login/device","expires_in":900,"interval":5})";
    int deviceStatus = 200;
    // Answers to the device-grant polls; once used up, "authorization_pending".
    std::deque<QByteArray> polls;
    // Answers to refresh grants, in order; an int is an HTTP status without body.
    std::deque<std::variant<QByteArray, int>> refreshes;
    // Keyed by access token. A token that is not in here is answered with 401, so a test that
    // hands out tokens by itself has to add the user too.
    QHash<QString, QByteArray> usersByToken;
    // Any value other than 200 is the answer for all tokens, known ones included.
    int userStatus = 200;

    int deviceRequests = 0;
    int pollRequests = 0;
    int refreshRequests = 0;
    QStringList refreshTokensSent;

    // Picks the answer by path alone. The counters go up before an answer is chosen, so refused
    // requests are counted too.
    test::FakeAnswer operator()(const HttpRequest& request) {
        const QString path = request.url.path();
        if (path == u"/login/device/code") {
            ++deviceRequests;
            return test::jsonResponse(deviceStatus, deviceBody);
        }
        if (path == u"/login/oauth/access_token") {
            // Polls and refreshes share one endpoint; the grant_type in the form body tells them
            // apart. Whatever is not a refresh counts as a poll.
            const QUrlQuery form(QString::fromUtf8(request.body));
            if (form.queryItemValue(QStringLiteral("grant_type")) == u"refresh_token") {
                ++refreshRequests;
                refreshTokensSent.append(form.queryItemValue(QStringLiteral("refresh_token")));
                // A refresh that no test prepared is refused. The refusal comes with status 200
                // and the error in the body, so the client has to read the body to notice it.
                if (refreshes.empty())
                    return test::jsonResponse(200, R"({"error":"bad_refresh_token"})");
                // Copied before the pop, since front() is a reference into the deque and
                // pop_front() destroys what it refers to.
                auto next = refreshes.front();
                refreshes.pop_front();
                if (auto* status = std::get_if<int>(&next))
                    return test::jsonResponse(*status, {});
                return test::jsonResponse(200, std::get<QByteArray>(next));
            }
            ++pollRequests;
            // With the script used up the attempt stays open, so a test can authorise it later,
            // while the store is already polling.
            if (polls.empty())
                return test::jsonResponse(200, R"({"error":"authorization_pending"})");
            const QByteArray body = polls.front();
            polls.pop_front();
            return test::jsonResponse(200, body);
        }
        if (path == u"/user") {
            // The first header is used without looking at its name, so the client has to send its
            // authorization first. mid(7) cuts off the seven characters of "Bearer ".
            const QByteArray auth = request.headers.isEmpty() ? QByteArray() : request.headers.first().second;
            const QString token = QString::fromUtf8(auth.mid(7));
            // An unknown token gives 401 while userStatus is 200; otherwise userStatus wins, even
            // for a token that was just issued.
            if (userStatus != 200 || !usersByToken.contains(token))
                return test::jsonResponse(userStatus == 200 ? 401 : userStatus,
                                          R"({"message":"Bad credentials"})");
            return test::jsonResponse(200, usersByToken.value(token));
        }
        return test::jsonResponse(404, R"({"message":"Not Found"})");
    }

    // The next connection authorises as this user on its first poll.
    void authoriseAs(qint64 id, const QString& login) {
        // The counter is raised here and reused for the refresh token, so the pair matches: the
        // first call with id 42 gives ghu_access_42_1 and ghr_refresh_42_1. The access token is
        // also entered in usersByToken, because the store asks for the user right after it gets
        // the token.
        const QString access = QStringLiteral("ghu_access_%1_%2").arg(id).arg(++userCounter);
        polls.push_back(tokenJson(access, QStringLiteral("ghr_refresh_%1_%2").arg(id).arg(userCounter)));
        usersByToken.insert(access, userJson(id, login));
    }
};

// Sleeps until the attempt is cancelled, so a test can act while the flow waits between polls.
class ParkingSleeper final : public Sleeper {
public:
    // Never returns normally: it ends in CancellationError, or in logic_error when no token was
    // passed.
    QCoro::Task<void> sleep(double seconds, CancellationToken* token) override {
        ++sleeps;
        Q_UNUSED(seconds);
        if (!token)
            throw std::logic_error("the device flow must sleep with a token");
        // Has to come before the await. A token cancelled earlier has already sent its signal, and
        // waiting for it again would park the coroutine for good.
        token->throwIfCancelled();
        co_await qCoro(token, &CancellationToken::cancelled);
        throw CancellationError();
    }
    // Lets a test wait until the flow has really reached its pause before it acts.
    int sleeps = 0;
};

// Each test gets a fresh fixture, and with it an empty settings directory and keyring. Stores are
// locals of the tests, so they are destroyed before the members they were built from.
class AuthenticationStoreTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Vantrel.conf")));
        // The handler goes through this to the member on each request. A test can therefore assign
        // a new ScriptedGitHub to github in the middle and the next request is answered from the
        // new script.
        http.setHandler([this](const HttpRequest& r) { return github(r); });
        client.clientID = QStringLiteral("Iv1.test");
        client.session = &http;
        client.apiURL = apiBase;
        client.loginURL = loginBase;
        client.clock = &clock;
        client.sleeper = &sleeper;
    }

    // Reads the saved accounts and their credentials while constructing, so storeAccounts() and
    // credentials.put() have to come first. Changes to client are made before this call as well.
    std::unique_ptr<AuthenticationStore> makeStore() {
        return std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard);
    }

    // expiresIn counts from the manual clock, not from real time: 299 means one second inside the
    // 300-second margin, a negative value is already past, and nullopt leaves the credential
    // without an expiry.
    GitHubCredential credential(const QString& access, std::optional<double> expiresIn,
                                QString refresh = QStringLiteral("ghr_stored")) const {
        GitHubCredential c;
        c.accessToken = access;
        if (expiresIn)
            c.expiresAt = clock.now() + *expiresIn;
        c.refreshToken = refresh;
        return c;
    }

    // The list is written together with the origin of client.apiURL, so a test that points the
    // client at another server sets that URL first.
    void storeAccounts(const QList<GitHubAccount>& accounts) {
        defaults->set(QStringLiteral("github.accounts"),
                      GitHubAccount::encodeList(accounts, Url::origin(client.apiURL)));
    }

    // A missing list and a saved empty one both come back as an empty list. Tests that care about
    // the difference read the raw data under the key.
    QList<GitHubAccount> persistedAccounts() const {
        const auto data = defaults->data(QStringLiteral("github.accounts"));
        return data ? GitHubAccount::decodeList(*data) : QList<GitHubAccount>{};
    }

    // Keeps the store's own order, so comparing with a list checks the sorting too.
    static QStringList logins(const AuthenticationStore& store) {
        QStringList out;
        for (const auto& s : store.sessions())
            out.append(s.account.login);
        return out;
    }

    // nullopt means there is no session with this id, which is how a removed account is told from
    // one that needs reconnecting.
    static std::optional<Status> statusOf(const AuthenticationStore& store, qint64 id) {
        for (const auto& s : store.sessions())
            if (s.account.id == id)
                return s.status;
        return std::nullopt;
    }

    // The user is authorised before the start, so the first poll succeeds. True means that the
    // attempt ended within the wait, not that it succeeded; callers check the sessions afterwards.
    bool connectAs(AuthenticationStore& store, qint64 id, const QString& login) {
        github.authoriseAs(id, login);
        store.startConnecting();
        return test::waitUntil([&] { return !store.hasConnectionTask(); });
    }

    // Reads the file itself rather than asking UserDefaults, to see what is really on disk. A file
    // that can't be opened gives empty text, so a search for secrets means something only once the
    // expected key has been found.
    QByteArray settingsText() const {
        QFile file(defaults->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    // Declared ahead of the sleeper, which is given its address. Members are built in order and
    // destroyed in reverse, so the clock is there for the sleeper's whole life.
    test::ManualClock clock;
    test::FakeSleeper sleeper{&clock};
    test::FakeHttpSession http;
    ScriptedGitHub github;
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    GitHubClient client;
};

// One pending answer and then a token make the flow go round its sleep and poll loop twice.
TEST_F(AuthenticationStoreTest, ConnectsThroughTheDeviceFlow) {
    auto store = makeStore();
    github.polls.push_back(R"({"error":"authorization_pending"})");
    github.authoriseAs(42, QStringLiteral("octo"));
    QList<Status> states;
    // What the user sees while the code is shown.
    std::optional<DeviceAuthorization> shown;
    // Connected before the start, because the first state change is signalled while
    // startConnecting() is still running. The pending authorization is copied in the slot, as it
    // is gone again once the attempt ends.
    QObject::connect(store.get(), &AuthenticationStore::connectionStateChanged, [&] {
        states.append(store->connectionState());
        if (store->connectionState() == Status::awaitingAuthorization)
            shown = store->pendingAuthorization();
    });

    store->startConnecting();
    // No event loop has run yet: the state is set before startConnecting() returns, so the
    // interface can show the attempt at once.
    EXPECT_EQ(store->connectionState(), Status::requestingCode);
    EXPECT_TRUE(store->hasConnectionTask());
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
    EXPECT_EQ(store->connectionState(), Status::connected);
    EXPECT_FALSE(store->pendingAuthorization());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(github.pollRequests, 2);
    // Two polls and two sleeps: the flow waits the interval before the first poll too, not just
    // between polls.
    EXPECT_EQ(sleeper.sleeps(), (QList<double>{5.0, 5.0}));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->userCode, u"WDJB-MJHT");
    EXPECT_EQ(pasteboard.texts, QStringList{QStringLiteral("WDJB-MJHT")});
    // The verification page comes first, and the page for installing the app once the sign-in is
    // through.
    ASSERT_EQ(workspace.opened.size(), 2);
    EXPECT_EQ(workspace.opened[0], QUrl(QStringLiteral("https://github.test/login/device")));
    EXPECT_EQ(workspace.opened[1], AppConfiguration::installationURL());

    ASSERT_EQ(store->sessions().size(), 1);
    const GitHubAccountSession& session = store->sessions()[0];
    EXPECT_EQ(session.account,
              (GitHubAccount{42, QStringLiteral("octo"), QUrl(QStringLiteral("https://avatars.test/u/42"))}));
    EXPECT_EQ(session.status, Status::connected);
    ASSERT_TRUE(credentials.peek(42));
    EXPECT_EQ(credentials.peek(42)->accessToken, u"ghu_access_42_1");
    EXPECT_EQ(persistedAccounts(), QList<GitHubAccount>{session.account});

    EXPECT_EQ(states,
              (QList<Status>{Status::requestingCode, Status::awaitingAuthorization, Status::connected}));

    // Secrets live in the credential store only.
    const QByteArray text = settingsText();
    // Shows first that the file was read and holds the account list. Without this the search for
    // secrets would also pass on an empty text.
    EXPECT_TRUE(text.contains("github.accounts"));
    for (const char* secret : {"ghu_access_42_1", "ghr_refresh_42_1", "dc-secret-1"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

// The second call comes before the event loop has run, so the store must already count the first
// attempt as running when startConnecting() returns. One device request shows that no second flow
// was begun.
TEST_F(AuthenticationStoreTest, SecondStartWhileRunningIsIgnored) {
    auto store = makeStore();
    github.authoriseAs(1, QStringLiteral("one"));
    store->startConnecting();
    store->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
    EXPECT_EQ(github.deviceRequests, 1);
    EXPECT_EQ(store->sessions().size(), 1);
}

// Each case breaks the sign-in at a later point than a bad configuration or the same point in
// another way, then checks that no session, credential or saved list remains and that a new
// attempt can succeed.
TEST_F(AuthenticationStoreTest, FailedAttemptsLeaveNothingBehind) {
    struct Case {
        const char* name;
        // Runs before the store is built, so it may change the client as well as the script and
        // the keyring.
        std::function<void(AuthenticationStoreTest&)> arrange;
        const char* message;
        int deviceRequests;
    };
    const Case cases[] = {
        {"empty client ID", [](AuthenticationStoreTest& t) { t.client.clientID.clear(); },
         "Vantrel\u2019s GitHub App client ID is missing.", 0},
        {"denied",
         [](AuthenticationStoreTest& t) { t.github.polls.push_back(R"({"error":"access_denied"})"); },
         "GitHub authorization was cancelled.", 1},
        {"expired",
         [](AuthenticationStoreTest& t) { t.github.polls.push_back(R"({"error":"expired_token"})"); },
         "The GitHub authorization code expired.", 1},
        {"device code HTTP failure", [](AuthenticationStoreTest& t) { t.github.deviceStatus = 503; },
         "GitHub returned HTTP 503.", 1},
        {"user HTTP failure",
         [](AuthenticationStoreTest& t) {
             // The token is granted and known, so the attempt gets past the polls; userStatus then
             // makes the request for the user fail.
             t.github.authoriseAs(7, QStringLiteral("seven"));
             t.github.userStatus = 500;
         },
         "GitHub returned HTTP 500.", 1},
        {"credential save fails",
         [](AuthenticationStoreTest& t) {
             // All requests succeed here and the keyring refuses at the end. The account must not
             // show up in the sessions or the saved list without its credential.
             t.github.authoriseAs(7, QStringLiteral("seven"));
             t.credentials.failSave = true;
         },
         "The keyring is locked.", 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second attempt below saves account 8. A new file for each case, failure-1.conf and
        // so on, keeps the next store from restoring it. The store of the previous round is
        // already destroyed when defaults is replaced.
        defaults =
            std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("failure-%1.conf").arg(++index)));
        github = ScriptedGitHub{};
        credentials = test::FakeCredentialStore{};
        // The first case clears the client ID, and the client is shared by all rounds.
        client.clientID = QStringLiteral("Iv1.test");
        c.arrange(*this);
        auto store = makeStore();

        store->startConnecting();
        ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
        EXPECT_EQ(store->connectionState(), Status::reconnectRequired);
        EXPECT_EQ(store->errorMessage(), std::optional<QString>(QString::fromUtf8(c.message)));
        EXPECT_FALSE(store->pendingAuthorization());
        EXPECT_TRUE(store->sessions().isEmpty());
        EXPECT_FALSE(credentials.contains(7));
        // The key must be absent altogether; a saved empty list would mean that the failed attempt
        // had written something.
        EXPECT_FALSE(defaults->data(QStringLiteral("github.accounts")));
        // Zero for the empty client ID: that case is refused before any request is sent.
        EXPECT_EQ(github.deviceRequests, c.deviceRequests);
        // Without a client ID the second attempt would fail in the same way, so that case ends
        // here.
        if (client.clientID.isEmpty())
            continue;

        // The next attempt clears the message as it starts.
        github = ScriptedGitHub{};
        // The new script above clears the HTTP failures, but the keyring has its own switch.
        credentials.failSave = false;
        github.authoriseAs(8, QStringLiteral("eight"));
        store->startConnecting();
        // Checked before the event loop runs, so it is the start that clears the message and not
        // the later success.
        EXPECT_FALSE(store->errorMessage());
        ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
        EXPECT_EQ(store->connectionState(), Status::connected);
    }
}

// The accounts are connected out of order, so the expected lists show that each one is put in its
// sorted place.
TEST_F(AuthenticationStoreTest, SessionsSortByLoginAndReconnectKeepsOrder) {
    auto store = makeStore();
    ASSERT_TRUE(connectAs(*store, 2, QStringLiteral("bob")));
    ASSERT_TRUE(connectAs(*store, 1, QStringLiteral("Alice")));
    ASSERT_TRUE(connectAs(*store, 3, QStringLiteral("carol")));
    EXPECT_EQ(logins(*store), (QStringList{"Alice", "bob", "carol"}));

    // A login comparing equal to an existing one goes after it.
    ASSERT_TRUE(connectAs(*store, 4, QStringLiteral("ALICE")));
    // Plain character order would put "ALICE" before "Alice". The order here shows that case is
    // ignored and that the later of two equals goes behind.
    EXPECT_EQ(logins(*store), (QStringList{"Alice", "ALICE", "bob", "carol"}));

    // Reconnecting an id the store already has must replace its session, not add a second one.
    store->updateStatus(Status::reconnectRequired, 2);
    ASSERT_TRUE(connectAs(*store, 2, QStringLiteral("bob")));
    EXPECT_EQ(logins(*store), (QStringList{"Alice", "ALICE", "bob", "carol"}));
    EXPECT_EQ(statusOf(*store, 2), Status::connected);
    // The number is that of the fifth call to authoriseAs(): bob, Alice, carol, ALICE and bob
    // again. Account 2 held ghu_access_2_1 before.
    EXPECT_EQ(credentials.peek(2)->accessToken, u"ghu_access_2_5"); // overwritten by the new attempt

    QStringList persisted;
    for (const auto& a : persistedAccounts())
        persisted.append(a.login);
    // The saved list has to follow the sorted order, since a restore takes it as it stands.
    EXPECT_EQ(persisted, logins(*store));
}

TEST_F(AuthenticationStoreTest, CancelBetweenPollsDisconnectsWithoutMessage) {
    // Declared before the store, so that it is still there when the store is destroyed.
    ParkingSleeper parking;
    client.sleeper = &parking;
    auto store = makeStore();
    store->startConnecting();
    // By now the code is shown and the flow is parked in its first sleep, before any poll has been
    // sent.
    ASSERT_TRUE(test::waitUntil([&] { return parking.sleeps == 1; }));
    EXPECT_EQ(store->connectionState(), Status::awaitingAuthorization);

    store->cancelConnection();
    // These hold as soon as cancelConnection() returns; the store doesn't wait for the coroutine
    // to finish.
    EXPECT_EQ(store->connectionState(), Status::disconnected);
    EXPECT_FALSE(store->pendingAuthorization());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->hasConnectionTask());

    // Gives the cancelled coroutine its turn, should it still have work to do. Its
    // CancellationError must neither change the state nor show up as a message.
    QCoreApplication::processEvents();
    EXPECT_EQ(store->connectionState(), Status::disconnected);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(github.pollRequests, 0);
    EXPECT_TRUE(store->sessions().isEmpty());
}

// A poll request parked in flight until the attempt is cancelled; it then fails the way a dropped
// connection might, not with CancellationError.
class AbortedPollSession final : public HttpSession {
public:
    explicit AbortedPollSession(test::FakeHttpSession& inner) : m_inner(inner) {}
    // Holds back just the requests for an access token that come with a cancellation token. The
    // rest, such as the one for the device code, goes on to the inner session, so the flow gets as
    // far as its first poll.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token) override {
        if (!request.url.path().endsWith(u"access_token") || !token)
            co_return co_await m_inner.send(std::move(request), token);
        // Raised before the await, so a test that sees 1 knows that the poll is waiting and
        // cancelling will hit it there.
        ++inFlight;
        co_await qCoro(token, &CancellationToken::cancelled);
        throw TransportError(TransportError::Kind::cancelled, 5, QStringLiteral("Operation canceled"));
    }
    int inFlight = 0;

private:
    test::FakeHttpSession& m_inner;
};

// A TransportError normally ends an attempt with a message. After cancelConnection() the same
// error must count as part of the cancelling: the state is disconnected, not reconnectRequired,
// and no message appears.
TEST_F(AuthenticationStoreTest, CancelDuringRequestInFlightCountsAsCancellation) {
    AbortedPollSession session(http);
    client.session = &session;
    auto store = makeStore();
    store->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return session.inFlight == 1; }));

    store->cancelConnection();
    QCoreApplication::processEvents();
    EXPECT_EQ(store->connectionState(), Status::disconnected);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->hasConnectionTask());
}

TEST_F(AuthenticationStoreTest, CancelledAttemptDoesNotDisturbTheNextOne) {
    auto store = makeStore();
    store->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return store->connectionState() == Status::awaitingAuthorization; }));

    // The old task is now inside a sleep that ends on the next turn of the event loop.
    store->cancelConnection();
    // A different code for the second attempt, so the checks below can tell whose authorization
    // the store is showing.
    github.deviceBody =
        R"({"device_code":"dc-2","user_code":"SECOND-1",)"
        R"("verification_uri":"https://github.test/login/device","expires_in":900,"interval":5})";
    store->startConnecting();
    // Connected after the start, so requestingCode has already been signalled and is not in the
    // list. Anything beyond the one expected state would come from the old task.
    QList<Status> seen;
    QObject::connect(store.get(), &AuthenticationStore::connectionStateChanged,
                     [&] { seen.append(store->connectionState()); });

    ASSERT_TRUE(test::waitUntil([&] { return store->connectionState() == Status::awaitingAuthorization; }));
    // One more turn, in case the old task ends only after the new code has arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QList<Status>{Status::awaitingAuthorization});
    EXPECT_EQ(store->connectionState(), Status::awaitingAuthorization);
    ASSERT_TRUE(store->pendingAuthorization());
    EXPECT_EQ(store->pendingAuthorization()->userCode, u"SECOND-1");
    EXPECT_TRUE(store->hasConnectionTask());

    // Still one attempt at a time: the old task's end did not free the slot.
    store->startConnecting();
    // Authorised this late on purpose: until now the polls were answered as pending, which kept
    // the second attempt running through the checks above.
    github.authoriseAs(5, QStringLiteral("five"));
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
    EXPECT_EQ(store->connectionState(), Status::connected);
    // One request for each attempt that really began; the third call to startConnecting() added
    // none.
    EXPECT_EQ(github.deviceRequests, 2);
}

// Records what the real workspace hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // Has to be a slot, because QDesktopServices calls it by the name given to setUrlHandler().
    void openUrl(const QUrl& url) { urls.append(url); }
};

TEST_F(AuthenticationStoreTest, VerificationPageOnlyOpensForWebSchemes) {
    UrlRecorder recorder;
    // The javascript scheme gets a handler too, so an attempt to open such a link would be
    // recorded here instead of going unnoticed.
    for (const char* scheme : {"javascript", "https", "http"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "openUrl");
    // The raw strings need a delimiter of their own: the link ends in a parenthesis followed by a
    // quote, which would close a plain raw string early.
    github.deviceBody =
        R"json({"device_code":"dc","user_code":"ABCD-EFGH",)json"
        R"json("verification_uri":"javascript:alert(document.cookie)","expires_in":900,"interval":5})json";
    github.authoriseAs(9, QStringLiteral("nine"));
    // Uses the real workspace, since the choice of what may be opened is made there; the fake one
    // would just note down the link.
    auto store = std::make_unique<AuthenticationStore>(client, credentials, *defaults,
                                                       DesktopWorkspace::shared(), pasteboard);
    store->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
    // Handlers are set for the whole process, so they are taken away again before other tests run.
    for (const char* scheme : {"javascript", "https", "http"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    EXPECT_EQ(store->connectionState(), Status::connected);
    // The page isn't opened, but the code is still copied and the sign-in goes on, so the user can
    // enter it by hand.
    EXPECT_EQ(pasteboard.current(), u"ABCD-EFGH");
    // Only the installation page reached the desktop.
    EXPECT_EQ(recorder.urls, QList<QUrl>{AppConfiguration::installationURL()});
}

// A refresh is due when less than 300 seconds remain: 299 refreshes, exactly 300 does not. A
// credential without an expiry is never refreshed on account of its age.
TEST_F(AuthenticationStoreTest, ValidCredentialRefreshesInsideTheMargin) {
    const struct {
        const char* name;
        std::optional<double> expiresIn;
        bool refreshes;
    } cases[] = {
        {"299 s left", 299.0, true},
        {"300 s left", 300.0, false},
        {"already expired", -3600.0, true},
        {"no expiry, however old", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github = ScriptedGitHub{};
        credentials = test::FakeCredentialStore{};
        // Prepared for all the cases, so a refresh that should not happen would succeed and be
        // caught by the count, not hidden behind an error.
        github.refreshes.push_back(tokenJson(QStringLiteral("ghu_new"), QStringLiteral("ghr_new")));
        storeAccounts({GitHubAccount{5, QStringLiteral("five"), std::nullopt}});
        const GitHubCredential stored = credential(QStringLiteral("ghu_old"), c.expiresIn);
        credentials.put(5, stored);
        auto store = makeStore();
        QList<Status> statuses;
        // Account 5 is in the list for the whole test, so the status can be read without checking
        // that it is there.
        QObject::connect(store.get(), &AuthenticationStore::sessionsChanged,
                         [&] { statuses.append(*statusOf(*store, 5)); });

        const GitHubCredential result = test::runTask(store->validCredential(5));
        EXPECT_EQ(github.refreshRequests, c.refreshes ? 1 : 0);
        EXPECT_EQ(statusOf(*store, 5), Status::connected);
        if (c.refreshes) {
            EXPECT_EQ(result.accessToken, u"ghu_new");
            // The expiry is worked out from the client's clock and the lifetime in the answer: now
            // plus 28800 seconds.
            EXPECT_EQ(result.expiresAt, clock.now() + 28800.0);
            EXPECT_EQ(credentials.peek(5), result);
            EXPECT_EQ(github.refreshTokensSent, QStringList{QStringLiteral("ghr_stored")});
            // The account passes through refreshing, so the interface can show it. The cases
            // without a refresh must send no signal at all.
            EXPECT_EQ(statuses, (QList<Status>{Status::refreshing, Status::connected}));
        } else {
            EXPECT_EQ(result, stored);
            EXPECT_TRUE(statuses.isEmpty());
        }
    }
}

// The caller gets the failure as an exception, while the account's status tells the interface
// whether the user has to sign in again. The stored credential stays as it was in all the cases.
TEST_F(AuthenticationStoreTest, ValidCredentialFailures) {
    struct Case {
        const char* name;
        std::function<void(AuthenticationStoreTest&)> arrange;
        const char* message;
        Status status;
    };
    const Case cases[] = {
        {"no stored credential", [](AuthenticationStoreTest&) {}, "GitHub did not return an access token.",
         Status::reconnectRequired},
        {"refresh answer without access_token",
         [](AuthenticationStoreTest& t) {
             // With 10 seconds left the credential is inside the margin, so the call has to
             // refresh and meets the prepared answer. The cases below use the same value for the
             // same reason.
             t.credentials.put(5, t.credential(QStringLiteral("ghu_old"), 10.0));
             t.github.refreshes.push_back(QByteArray(R"({"error":"bad_refresh_token"})"));
         },
         "GitHub did not return an access token.", Status::reconnectRequired},
        {"refresh HTTP failure",
         [](AuthenticationStoreTest& t) {
             t.credentials.put(5, t.credential(QStringLiteral("ghu_old"), 10.0));
             t.github.refreshes.push_back(502);
         },
         "GitHub returned HTTP 502.", Status::reconnectRequired},
        {"no refresh token",
         [](AuthenticationStoreTest& t) {
             // Due for a refresh but with nothing to refresh with, so the account has to be
             // connected again.
             auto c = t.credential(QStringLiteral("ghu_old"), 10.0);
             c.refreshToken.reset();
             t.credentials.put(5, c);
         },
         "This GitHub account needs to be connected again.", Status::reconnectRequired},
        {"saving the new credential fails",
         [](AuthenticationStoreTest& t) {
             // The refresh itself works, but the result can't be kept. The new token is not handed
             // out, and the old credential stays in the keyring.
             t.credentials.put(5, t.credential(QStringLiteral("ghu_old"), 10.0));
             t.github.refreshes.push_back(tokenJson(QStringLiteral("ghu_new"), QStringLiteral("ghr_new")));
             t.credentials.failSave = true;
         },
         "The keyring is locked.", Status::reconnectRequired},
        // A token that would add headers of its own to every request it is sent with.
        {"stored token with CR/LF",
         [](AuthenticationStoreTest& t) {
             // No expiry, so no refresh gets in the way: the stored token itself must be refused
             // before it is used in a header.
             t.credentials.put(5, t.credential(QStringLiteral("ghu_x\r\nX-Injected: yes"), std::nullopt));
         },
         "This GitHub account needs to be connected again.", Status::reconnectRequired},
        {"refreshed token with CR/LF",
         [](AuthenticationStoreTest& t) {
             t.credentials.put(5, t.credential(QStringLiteral("ghu_old"), 10.0));
             // The doubled backslashes leave \r\n as JSON escapes in the answer, and parsing turns
             // them into a real line break inside the token.
             t.github.refreshes.push_back(
                 tokenJson(QStringLiteral("ghu_x\\r\\nX-Injected: yes"), QStringLiteral("ghr_new")));
         },
         "GitHub returned an access token that cannot be used.", Status::reconnectRequired},
        {"load fails",
         [](AuthenticationStoreTest& t) {
             // A keyring that can't be read says nothing about the token, so the account stays
             // connected and a later call may succeed.
             t.credentials.put(5, t.credential(QStringLiteral("ghu_old"), 10.0));
             t.credentials.failLoad = true;
         },
         "The keyring is locked.", Status::connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        github = ScriptedGitHub{};
        credentials = test::FakeCredentialStore{};
        storeAccounts({GitHubAccount{5, QStringLiteral("five"), std::nullopt}});
        // Gives the store a good credential to restore from, so that it starts as connected. The
        // keyring is then emptied in place, and a status of reconnectRequired at the end can only
        // come from the call under test.
        credentials.put(5, credential(QStringLiteral("ghu_restored"), std::nullopt));
        auto store = makeStore();
        ASSERT_EQ(statusOf(*store, 5), Status::connected);
        credentials = test::FakeCredentialStore{};
        c.arrange(*this);
        // Taken after the case is arranged, so it is the state the failed call has to leave alone.
        const auto before = credentials.peek(5);

        try {
            test::runTask(store->validCredential(5));
            ADD_FAILURE() << "expected a failure";
        } catch (const AppError& e) {
            // An exception of another type isn't caught here and fails the test.
            EXPECT_EQ(e.description(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(statusOf(*store, 5), c.status);
        EXPECT_EQ(credentials.peek(5), before); // a failed refresh never replaces the stored credential
        // The message belongs to connecting and removing; a failed refresh is told to its caller
        // alone.
        EXPECT_FALSE(store->errorMessage());
    }
}

// One refresh is prepared. If the second call sent its own, it would be answered with
// bad_refresh_token and fail.
TEST_F(AuthenticationStoreTest, OverlappingRefreshesShareOneRequest) {
    storeAccounts({GitHubAccount{5, QStringLiteral("five"), std::nullopt}});
    // Expires at the very moment the clock shows, so both calls find a refresh due.
    credentials.put(5, credential(QStringLiteral("ghu_old"), 0.0));
    github.refreshes.push_back(tokenJson(QStringLiteral("ghu_new"), QStringLiteral("ghr_new")));
    auto store = makeStore();

    // Tasks start running when they are created, so both calls are under way before either is
    // waited for. Waiting for the first one here would leave nothing to overlap.
    auto first = store->validCredential(5);
    auto second = store->validCredential(5);
    const GitHubCredential a = test::runTask(std::move(first));
    const GitHubCredential b = test::runTask(std::move(second));
    EXPECT_EQ(github.refreshRequests, 1);
    EXPECT_EQ(a.accessToken, u"ghu_new");
    EXPECT_EQ(a, b);
    EXPECT_EQ(credentials.peek(5), a);
    EXPECT_EQ(statusOf(*store, 5), Status::connected);

    // The renewed token is good for hours: no further refresh.
    EXPECT_EQ(test::runTask(store->validCredential(5)), a);
    EXPECT_EQ(github.refreshRequests, 1);
}

// Both callers must get the error of the shared request; neither may be left waiting or start a
// request of its own.
TEST_F(AuthenticationStoreTest, OverlappingRefreshesShareOneFailure) {
    storeAccounts({GitHubAccount{5, QStringLiteral("five"), std::nullopt}});
    credentials.put(5, credential(QStringLiteral("ghu_old"), 0.0));
    github.refreshes.push_back(401);
    auto store = makeStore();

    auto first = store->validCredential(5);
    auto second = store->validCredential(5);
    // Loops over pointers because a task can't be copied and has to be moved into runTask().
    for (auto* task : {&first, &second}) {
        try {
            test::runTask(std::move(*task));
            ADD_FAILURE() << "expected a failure";
        } catch (const GitHubClientError& e) {
            EXPECT_EQ(e, GitHubClientError::requestFailed(401));
        }
    }
    EXPECT_EQ(github.refreshRequests, 1);
    EXPECT_EQ(statusOf(*store, 5), Status::reconnectRequired);

    // The next call after the failure tries again on its own.
    github.refreshes.push_back(tokenJson(QStringLiteral("ghu_new"), QStringLiteral("ghr_new")));
    // The failed refresh is not remembered: the account's status doesn't keep a new call from
    // trying, and success makes it connected again.
    EXPECT_EQ(test::runTask(store->validCredential(5)).accessToken, u"ghu_new");
    EXPECT_EQ(statusOf(*store, 5), Status::connected);
}

TEST_F(AuthenticationStoreTest, ConnectsAgainstTheSimulatedGitHub) {
    // Hides the fixture's scripted github inside this test. It is declared before the store, so it
    // is still listening when the store is destroyed.
    sim::GitHubSimulator github;
    // The simulator and the client read the same manual clock, so both agree on when a code or a
    // token expires.
    github.setClock([this] { return clock.now().timeIntervalSince1970(); });
    ASSERT_TRUE(github.listen());
    QString error;
    ASSERT_TRUE(github.loadScenario(QJsonDocument::fromJson(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}],
        "deviceFlow": {"login": "ada", "interval": 5, "expiresIn": 900}
    })")
                                        .object(),
                                    &error))
        << error.toStdString();
    // Two polls are left pending and the third one is approved. With a sleep before each, that
    // makes the three sleeps of 5 seconds checked below.
    github.setAutoApproveAfterPolls(2, QStringLiteral("ada"));
    // Goes over real sockets to the listening simulator, so the client's requests and the parsing
    // of the answers are covered too.
    SocketHttpSession network;
    client.clientID = QStringLiteral("Iv1.simulator");
    client.session = &network;
    client.apiURL = github.apiURL();
    client.loginURL = Url::appendingPath(github.webURL(), QStringLiteral("login"));
    auto store = makeStore();

    store->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasConnectionTask(); }));
    ASSERT_EQ(store->connectionState(), Status::connected)
        << store->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(logins(*store), QStringList{"ada"});
    EXPECT_EQ(sleeper.sleeps(), (QList<double>{5.0, 5.0, 5.0}));
    // Just the number is checked, because the simulator makes up the code itself.
    ASSERT_EQ(pasteboard.texts.size(), 1);
    EXPECT_EQ(workspace.opened.size(), 2);
    ASSERT_TRUE(credentials.peek(1001));
    // The saved token is used for a real request, to show that it is the one the simulator issued
    // for this account.
    EXPECT_EQ(test::runTask(client.fetchUser(credentials.peek(1001)->accessToken)).id, 1001);

    const QByteArray text = settingsText();
    // Without any issued secrets the loop below would pass without checking anything.
    ASSERT_FALSE(github.issuedSecrets().isEmpty());
    for (const QString& secret : github.issuedSecrets())
        EXPECT_FALSE(text.contains(secret.toUtf8())) << "a token or device code reached the settings file";
}

// GitHub's refresh tokens are single-use: two refreshes of one token would lose the account.
TEST_F(AuthenticationStoreTest, OverlappingRefreshesAgainstSingleUseTokens) {
    sim::GitHubSimulator github;
    github.setClock([this] { return clock.now().timeIntervalSince1970(); });
    ASSERT_TRUE(github.listen());
    QString error;
    // The seeded token has 120 seconds left, less than the 300-second margin, so the first use has
    // to refresh it. The keyring below gets the same tokens and the same expiry.
    ASSERT_TRUE(github.loadScenario(QJsonDocument::fromJson(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}],
        "tokens": [{"login": "ada", "accessToken": "ghu_seed", "refreshToken": "ghr_seed", "expiresIn": 120}]
    })")
                                        .object(),
                                    &error))
        << error.toStdString();
    SocketHttpSession network;
    client.clientID = QStringLiteral("Iv1.simulator");
    client.session = &network;
    client.apiURL = github.apiURL();
    client.loginURL = Url::appendingPath(github.webURL(), QStringLiteral("login"));
    storeAccounts({GitHubAccount{1001, QStringLiteral("ada"), std::nullopt}});
    credentials.put(1001, GitHubCredential{QStringLiteral("ghu_seed"), clock.now() + 120,
                                           QStringLiteral("ghr_seed"), std::nullopt});
    auto store = makeStore();

    // Both calls are started before either is waited for, so they meet while the refresh is still
    // running.
    auto first = store->validCredential(1001);
    auto second = store->validCredential(1001);
    const GitHubCredential a = test::runTask(std::move(first));
    const GitHubCredential b = test::runTask(std::move(second));
    // Counted by the simulator, so this is the number of refreshes that reached the server.
    EXPECT_EQ(github.tokenRefreshCount(), 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.accessToken, u"ghu_seed");
    EXPECT_EQ(statusOf(*store, 1001), Status::connected);
    // The renewed token works, and it is the one kept.
    EXPECT_EQ(test::runTask(client.fetchUser(a.accessToken)).login, u"ada");
    EXPECT_EQ(credentials.peek(1001), a);
}

TEST_F(AuthenticationStoreTest, RestoresSessionsFromDefaultsAndCredentials) {
    // One account for each way a restore can go: a readable credential, none at all, one without
    // an access token, and one whose token holds a line break.
    storeAccounts(
        {GitHubAccount{30, QStringLiteral("zed"), std::nullopt},
         GitHubAccount{10, QStringLiteral("amy"), QUrl(QStringLiteral("https://avatars.test/u/10"))},
         GitHubAccount{20, QStringLiteral("unreadable"), std::nullopt},
         GitHubAccount{40, QStringLiteral("injected"), std::nullopt}});
    credentials.put(30, credential(QStringLiteral("ghu_expired"), -86400.0)); // expiry is not checked here
    credentials.putRaw(20, R"({"expiresAt":1})");
    // Inside the raw string \r\n stays a JSON escape, so the text is valid JSON and the line break
    // appears when it is decoded.
    credentials.putRaw(40, R"({"accessToken":"ghu_x\r\nX-Injected: yes"})");
    auto store = makeStore();

    EXPECT_EQ(logins(*store),
              (QStringList{"zed", "amy", "unreadable", "injected"})); // stored order, not sorted
    EXPECT_EQ(statusOf(*store, 30), Status::connected);
    EXPECT_EQ(statusOf(*store, 10), Status::reconnectRequired);
    EXPECT_EQ(statusOf(*store, 20), Status::reconnectRequired);
    EXPECT_EQ(statusOf(*store, 40), Status::reconnectRequired);
    EXPECT_EQ(store->sessions()[1].account.avatarURL, QUrl(QStringLiteral("https://avatars.test/u/10")));
    // Even the expired credential causes no request while restoring; it is renewed when somebody
    // asks for it.
    EXPECT_EQ(github.refreshRequests, 0);
}

// Reading the keyring can wait until after the list is shown. The number of loads tells when it is
// really asked.
TEST_F(AuthenticationStoreTest, DeferredRestoreReadsTheKeyringOnlyWhenAsked) {
    storeAccounts({GitHubAccount{30, QStringLiteral("zed"), std::nullopt},
                   GitHubAccount{10, QStringLiteral("amy"), std::nullopt},
                   GitHubAccount{20, QStringLiteral("unreadable"), std::nullopt}});
    credentials.put(30, credential(QStringLiteral("ghu_zed"), std::nullopt));
    credentials.putRaw(20, R"({"expiresAt":1})");
    auto store = std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard,
                                                       AuthenticationStore::StatusRestore::deferred);
    // The list is back at once, in stored order; the keyring has not been asked yet.
    EXPECT_EQ(logins(*store), (QStringList{"zed", "amy", "unreadable"}));
    EXPECT_EQ(credentials.loads, 0);
    EXPECT_TRUE(store->hasUnrestoredStatuses());

    QSignalSpy spy(store.get(), &AuthenticationStore::sessionsChanged);
    store->restoreStatuses();
    // The same statuses as an immediate restore gives.
    EXPECT_EQ(statusOf(*store, 30), Status::connected);
    EXPECT_EQ(statusOf(*store, 10), Status::reconnectRequired);
    EXPECT_EQ(statusOf(*store, 20), Status::reconnectRequired);
    // One signal for all three accounts, so listeners update once.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(store->hasUnrestoredStatuses());

    // Once only.
    const int loads = credentials.loads;
    store->restoreStatuses();
    EXPECT_EQ(credentials.loads, loads);
    EXPECT_EQ(spy.count(), 1);
}

// No credential is stored for account 1 in these cases, so the keyring's word would be
// reconnectRequired, as the last case shows. The other three must keep what was set in between.
TEST_F(AuthenticationStoreTest, DeferredRestoreLeavesStatusesSetMeanwhile) {
    // What happened between the launch and the keyring read is newer than the keyring's word.
    const struct {
        const char* name;
        std::function<void(AuthenticationStore&)> meanwhile;
        std::optional<Status> expected;
    } cases[] = {
        {"status updated", [](AuthenticationStore& s) { s.updateStatus(Status::refreshing, 1); },
         Status::refreshing},
        {"reconnected",
         [](AuthenticationStore& s) {
             s.upsert(GitHubAccountSession{GitHubAccount{1, QStringLiteral("one"), std::nullopt},
                                           Status::connected});
         },
         Status::connected},
        {"removed", [](AuthenticationStore& s) { s.remove(1); }, std::nullopt},
        {"nothing", [](AuthenticationStore&) {}, Status::reconnectRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccounts({GitHubAccount{1, QStringLiteral("one"), std::nullopt}});
        auto store =
            std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard,
                                                  AuthenticationStore::StatusRestore::deferred);
        // Falls between the constructor and the restore, the gap in which a user or a refresh can
        // change an account.
        c.meanwhile(*store);
        store->restoreStatuses();
        // For the removed account nullopt means that the restore has not brought it back.
        EXPECT_EQ(statusOf(*store, 1), c.expected);
    }

    // A keyring that fails reads as a lost sign-in, as in an immediate restore.
    storeAccounts({GitHubAccount{1, QStringLiteral("one"), std::nullopt}});
    // The credential is there and is good; it is the failing load alone that changes the status.
    credentials.put(1, credential(QStringLiteral("t"), std::nullopt));
    credentials.failLoad = true;
    auto store = std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard,
                                                       AuthenticationStore::StatusRestore::deferred);
    store->restoreStatuses();
    EXPECT_EQ(statusOf(*store, 1), Status::reconnectRequired);
}

// A list that can't be read must be neither taken over nor overwritten. The empty array is the one
// case here that reads, and it is a real answer: no accounts.
TEST_F(AuthenticationStoreTest, RestoreIgnoresMissingOrUnreadableLists) {
    const QString key = QStringLiteral("github.accounts");
    const struct {
        const char* name;
        std::optional<QByteArray> stored;
        bool readable;
    } cases[] = {
        {"absent", std::nullopt, false},
        {"empty array", QByteArray("[]"), true},
        {"not JSON", QByteArray("{not json"), false},
        {"wrong shape", QByteArray(R"([{"login":"no id","origin":"https://api.github.test"}])"), false},
        {"origin of the wrong type", QByteArray(R"([{"id":1,"login":"one","origin":5}])"), false},
        {"not an object", QByteArray(R"([7])"), false},
    };
    // Without a value the key is removed, which is not the same as storing empty data.
    const auto storeValue = [&](const std::optional<QByteArray>& value) {
        if (value)
            defaults->set(key, *value);
        else
            defaults->remove(key);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeValue(c.stored);
        EXPECT_TRUE(makeStore()->sessions().isEmpty());
        EXPECT_EQ(defaults->data(key), c.stored); // left as it was

        // A store that already has sessions keeps them unless the list reads.
        storeAccounts({GitHubAccount{1, QStringLiteral("one"), std::nullopt}});
        auto store = makeStore();
        ASSERT_EQ(store->sessions().size(), 1);
        storeValue(c.stored);
        store->restoreAccounts();
        // The empty array replaces the one session, so none remain. In the other cases, the
        // missing list included, the session stays.
        EXPECT_EQ(store->sessions().isEmpty(), c.readable);
    }
}

// A failed deletion leaves the account in place, so the user can try again and no credential is
// left in the keyring without an account to show for it.
TEST_F(AuthenticationStoreTest, RemoveDeletesTheCredentialUnlessDeletionFails) {
    auto store = makeStore();
    ASSERT_TRUE(connectAs(*store, 1, QStringLiteral("alice")));
    ASSERT_TRUE(connectAs(*store, 2, QStringLiteral("bob")));

    credentials.failDelete = true;
    store->remove(1);
    EXPECT_EQ(store->errorMessage(), std::optional<QString>(QStringLiteral("The keyring is locked.")));
    EXPECT_EQ(logins(*store), (QStringList{"alice", "bob"}));
    // The saved list must keep the account as well, or it would vanish at the next start while its
    // credential stayed.
    EXPECT_EQ(persistedAccounts().size(), 2);
    EXPECT_TRUE(credentials.contains(1));

    credentials.failDelete = false;
    store->remove(1);
    store->remove(2);
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_FALSE(credentials.contains(1));
    EXPECT_FALSE(credentials.contains(2));

    // As after a restart: the persisted list is an empty array.
    EXPECT_EQ(defaults->data(QStringLiteral("github.accounts")), QByteArray("[]"));
    // A second reader on the same file sees what was written to disk, not what the first one holds
    // in memory.
    UserDefaults reread(defaults->filePath());
    EXPECT_TRUE(std::make_unique<AuthenticationStore>(client, credentials, reread, workspace, pasteboard)
                    ->sessions()
                    .isEmpty());
}

TEST_F(AuthenticationStoreTest, UpdateStatusNotifiesEvenWhenUnchanged) {
    storeAccounts({GitHubAccount{1, QStringLiteral("one"), std::nullopt}});
    credentials.put(1, credential(QStringLiteral("t"), std::nullopt));
    auto store = makeStore();
    QSignalSpy spy(store.get(), &AuthenticationStore::sessionsChanged);
    // The account is connected already, since its credential was restored. The signal is sent even
    // so, while an id without a session, such as 99, sends none.
    store->updateStatus(Status::connected, 1);
    EXPECT_EQ(spy.count(), 1);
    store->updateStatus(Status::reconnectRequired, 99);
    EXPECT_EQ(spy.count(), 1);
}

} // namespace

#include "AuthenticationStoreTest.moc"
