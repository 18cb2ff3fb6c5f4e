#include "GitHub/InstallationStore.h"
#include "GitHub/AuthenticationStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakeCredentialStore.h"
#include "Support/FakeHttpSession.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"

#include "GitHubSimulator.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using State = InstallationLoadingState;

// Malformed text gives an empty object rather than an error, so a typo in a scenario shows up
// later, in loadScenario() or in the expectations.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The simulated GitHub on 127.0.0.1, a real network session, and the account store in front of it.
class InstallationStoreTest : public ::testing::Test {
public:
    // The client receives plain pointers to fixture members, which outlive the test body. Its URLs
    // are taken after listen(), from a server that is already up. The scripted tests point
    // client.session elsewhere before they build either store.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Vantrel.conf")));
        // The simulator reads the fixture's clock through this callback, so advancing the clock
        // moves time for client and server together.
        sim.setClock([this] { return clock.now().timeIntervalSince1970(); });
        ASSERT_TRUE(sim.listen());
        client.clientID = QStringLiteral("Iv1.simulator");
        client.session = &http;
        client.apiURL = sim.apiURL();
        client.loginURL = Url::appendingPath(sim.webURL(), QStringLiteral("login"));
        client.clock = &clock;
        client.sleeper = &sleeper;
    }

    // The assertion ends this helper, not the calling test: a rejected scenario shows as this
    // message, followed by whatever the test then finds.
    void load(const QJsonObject& scenario) {
        QString error;
        ASSERT_TRUE(sim.loadScenario(scenario, &error)) << error.toStdString();
    }

    // Signs the user in as an earlier session of the app would have left it.
    void signIn(qint64 id, const QString& login) {
        // The simulator issues the tokens itself, so it recognises them when the client sends
        // them. The order of signIn() calls becomes the order of the accounts, which decides who
        // owns shared repositories and how error lines are ordered.
        const sim::IssuedTokens tokens = sim.issueTokens(login);
        GitHubCredential credential;
        credential.accessToken = tokens.accessToken;
        // The expiry lies ahead of the fixture's clock, so the token is still current when a
        // listing starts.
        credential.expiresAt = clock.now() + 28800;
        credential.refreshToken = tokens.refreshToken;
        credentials.put(id, credential);
        accounts.append(GitHubAccount{id, login, std::nullopt});
    }

    // Call this after the last signIn(): it encodes the accounts gathered so far, and a later
    // addition would not be in the settings. The list is written with the origin of client.apiURL,
    // so that URL has to be set first, which SetUp() does.
    std::unique_ptr<AuthenticationStore> makeAccounts() {
        defaults->set(QStringLiteral("github.accounts"),
                      GitHubAccount::encodeList(accounts, Url::origin(client.apiURL)));
        return std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard);
    }

    // Order and duplicates are kept, so comparing the result checks sorting and deduplication as
    // well as content.
    static QStringList repositoryNames(const QList<RepositoryRecord>& records) {
        QStringList names;
        for (const auto& r : records)
            names.append(r.repository.nameWithOwner);
        return names;
    }

    // An ID joins identity and installation: installation 4002 seen by user 1001 is "1001:4002".
    // The same installation can therefore appear once for each identity.
    static QStringList installationIDs(const InstallationStore& store) {
        QStringList ids;
        for (const auto& r : store.installations())
            ids.append(r.id());
        return ids;
    }

    // Reads the bytes on disk instead of asking for known keys, so text stored under an unexpected
    // key is found too. A file that cannot be opened reads as empty.
    QByteArray settingsText() const {
        QFile file(defaults->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList stored(const char* key) const { return defaults->stringArray(QString::fromLatin1(key)); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::ManualClock clock{Date::fromUnix(1'790'000'000)};
    test::FakeSleeper sleeper{&clock};
    sim::GitHubSimulator sim;
    SocketHttpSession http;
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    QList<GitHubAccount> accounts;
    GitHubClient client;
};

// ada and bob both see acme's installation; bob also has his own.
const char* const sharedWorld = R"({
    "clientId": "Iv1.simulator",
    "users": [{"id": 1001, "login": "ada"}, {"id": 1002, "login": "bob"}],
    "organizations": [{"id": 2001, "login": "acme"}],
    "repositories": [{"id": 3001, "full_name": "acme/web"}, {"id": 3002, "full_name": "acme/api"},
                     {"id": 3003, "full_name": "bob/tool"}],
    "installations": [{"id": 4002, "account": "acme", "users": ["ada", "bob"]},
                      {"id": 4003, "account": "bob"}]
})";

// The first refresh fills the lists so that the second, run without any account, has something to
// empty.
TEST_F(InstallationStoreTest, NoIdentitiesEmptiesTheListsAndKeepsTheLastRefresh) {
    load(parse(sharedWorld));
    signIn(1001, QStringLiteral("ada"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    EXPECT_EQ(store.state(), State::disconnected());

    test::runTask(store.refresh(*auth));
    ASSERT_EQ(store.state(), State::ready());
    const std::optional<Date> refreshedAt = store.lastRefreshedAt();
    EXPECT_EQ(refreshedAt, clock.now());
    ASSERT_FALSE(store.repositories().isEmpty());

    auth->remove(1001);
    // Moving the clock makes a rewritten refresh time differ from the remembered one; without it
    // the check on lastRefreshedAt() would prove nothing.
    clock.advance(60);
    // Drops the requests of the first refresh, so the final check covers the second one alone.
    sim.clearRequests();
    QList<State> states;
    QObject::connect(&store, &InstallationStore::stateChanged, [&] { states.append(store.state()); });
    test::runTask(store.refresh(*auth));
    EXPECT_EQ(states, QList<State>{State::disconnected()}); // never loading
    EXPECT_TRUE(store.installations().isEmpty());
    EXPECT_TRUE(store.repositories().isEmpty());
    EXPECT_TRUE(store.monitoredRepositories().isEmpty());
    EXPECT_TRUE(store.lastListedIdentities().isEmpty());
    EXPECT_EQ(store.lastRefreshedAt(), refreshedAt);
    EXPECT_TRUE(sim.requests().isEmpty());
}

// Uses one installation with 150 repositories, more than a page of 100 holds, and one with three.
// Both the paging and the merging of two installations into one sorted list are covered, 153
// entries in all.
TEST_F(InstallationStoreTest, ListsEveryPageAndSortsByFullName) {
    QJsonArray repositories;
    QJsonArray ownNames;
    // Listed in reverse so that the order seen is GitHub's, not already sorted.
    for (int i = 149; i >= 0; --i) {
        // Padding to three digits, as in ada/r007, makes text order equal numeric order, so the
        // expected list can be built by counting up.
        const QString name = QStringLiteral("ada/r%1").arg(i, 3, 10, QLatin1Char('0'));
        repositories.append(QJsonObject{{"full_name", name}});
        ownNames.append(name);
    }
    // Mixed case tells the sort rules apart: by character code Beta and Zeta would come before
    // alpha, while ignoring case gives alpha, Beta, Zeta.
    for (const char* name : {"acme/Zeta", "acme/alpha", "acme/Beta"})
        repositories.append(QJsonObject{{"full_name", name}});
    QJsonObject scenario = parse(R"({"clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}], "organizations": [{"id": 2001, "login": "acme"}]})");
    scenario.insert("repositories", repositories);
    // ada's installation is listed first although acme sorts before it, so the listing order and
    // the order in the store can be told apart.
    scenario.insert("installations",
                    QJsonArray{QJsonObject{{"id", 4001}, {"account", "ada"}, {"repositories", ownNames}},
                               QJsonObject{{"id", 4002}, {"account", "acme"}}});
    load(scenario);
    signIn(1001, QStringLiteral("ada"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    // Observers that react to the state must find the new lists already in place.
    QStringList published;
    QObject::connect(&store, &InstallationStore::installationsChanged,
                     [&] { published.append("installations"); });
    QObject::connect(&store, &InstallationStore::repositoriesChanged,
                     [&] { published.append("repositories"); });
    QObject::connect(&store, &InstallationStore::lastRefreshedAtChanged,
                     [&] { published.append("lastRefreshedAt"); });
    // The repository count is read inside the signal handler, so "ready with 153" proves that the
    // list was complete when the state changed, not merely after refresh() had ended.
    QObject::connect(&store, &InstallationStore::stateChanged, [&] {
        published.append(store.state() == State::loading()
                             ? QStringLiteral("loading")
                             : QStringLiteral("ready with %1").arg(store.repositories().size()));
    });

    test::runTask(store.refresh(*auth));
    EXPECT_EQ(published,
              (QStringList{"loading", "installations", "repositories", "lastRefreshedAt", "ready with 153"}));
    EXPECT_EQ(store.state(), State::ready());
    EXPECT_EQ(installationIDs(store), (QStringList{"1001:4002", "1001:4001"})); // acme before ada
    ASSERT_EQ(store.repositories().size(), 153);
    QStringList expected{"acme/alpha", "acme/Beta", "acme/Zeta"};
    for (int i = 0; i < 150; ++i)
        expected.append(QStringLiteral("ada/r%1").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(repositoryNames(store.repositories()), expected);
    EXPECT_EQ(repositoryNames(store.monitoredRepositories()), expected);

    const RepositoryRecord& first = store.repositories().first();
    EXPECT_EQ(first.identityID, 1001);
    EXPECT_EQ(first.installationID, 4002);
    EXPECT_EQ(first.installationAccount.login, u"acme");
    // The last entry is ada/r149, which came from the other installation: each record keeps its
    // own source after the merge.
    EXPECT_EQ(store.repositories().last().installationID, 4001);

    QStringList repositoryPages;
    for (const auto& r : sim.requests())
        if (r.path.endsWith("/repositories"))
            repositoryPages.append(QString::fromUtf8(r.path + '?' + r.query));
    // Requests follow GitHub's listing order, not the sorted one. The 150 repositories of 4001
    // need page 1 with 100 and page 2 with 50; the three of 4002 fit on one page, so no second
    // page is asked for.
    EXPECT_EQ(repositoryPages,
              (QStringList{"/api/user/installations/4001/repositories?per_page=100&page=1",
                           "/api/user/installations/4001/repositories?per_page=100&page=2",
                           "/api/user/installations/4002/repositories?per_page=100&page=1"}));
}

// Both users see installation 4002. Its repositories must appear once, under ada, who signed in
// first, while both installation records remain.
TEST_F(InstallationStoreTest, SharedInstallationListsRepositoriesOnceUnderTheEarlierIdentity) {
    load(parse(sharedWorld));
    signIn(1001, QStringLiteral("ada"));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));

    ASSERT_EQ(store.state(), State::ready());
    // The two records of 4002 share the login acme, so they stay in session order, ahead of bob's
    // own installation.
    EXPECT_EQ(installationIDs(store), (QStringList{"1001:4002", "1002:4002", "1002:4003"}));
    EXPECT_EQ(repositoryNames(store.repositories()), (QStringList{"acme/api", "acme/web", "bob/tool"}));
    for (const auto& r : store.repositories())
        EXPECT_EQ(r.identityID, r.installationID == 4002 ? 1001 : 1002)
            << r.repository.nameWithOwner.toStdString();
    EXPECT_EQ(store.lastListedIdentities(), (QSet<qint64>{1001, 1002}));

    // The other identity's record of the same installation does not bring them back.
    QSignalSpy changed(&store, &InstallationStore::installationsChanged);
    store.setInstallation(QStringLiteral("1001:4002"), false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(repositoryNames(store.monitoredRepositories()), QStringList{"bob/tool"});
    // The stored ID carries the identity, so switching off ada's record leaves bob's record of the
    // same installation enabled. The repositories still drop out, because they are held under
    // ada's record.
    EXPECT_EQ(stored("github.disabledInstallations"), QStringList{"1001:4002"});

    // Disabled state survives the next listing.
    test::runTask(store.refresh(*auth));
    EXPECT_FALSE(store.installations()[0].isEnabled);
    EXPECT_TRUE(store.installations()[1].isEnabled);
    EXPECT_EQ(repositoryNames(store.monitoredRepositories()), QStringList{"bob/tool"});

    // Looks for every token the simulator has issued in the raw settings text, whatever key it
    // might be stored under.
    const QByteArray text = settingsText();
    for (const QString& secret : sim.issuedSecrets())
        EXPECT_FALSE(text.contains(secret.toUtf8())) << "a secret reached the settings file";
}

// An exclusion is keyed on the repository's node ID, not on the identity or installation that
// reached it. It therefore has to hold when another user becomes the one who lists the repository.
TEST_F(InstallationStoreTest, ExclusionFollowsTheRepositoryAcrossIdentities) {
    load(parse(sharedWorld));
    signIn(1001, QStringLiteral("ada"));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));
    const QString api = sim.repositoryNodeId(QStringLiteral("acme/api"));
    // acme/api sorts first of the three, which is why index 0 is used here and again after ada has
    // gone.
    ASSERT_EQ(store.repositories()[0].repository.nodeID, api);

    store.setRepository(api, false);
    store.setRepository(QStringLiteral("not-a-node"), false); // unknown: nothing changes
    EXPECT_EQ(stored("github.excludedRepositories"), QStringList{api});
    EXPECT_EQ(repositoryNames(store.monitoredRepositories()), (QStringList{"acme/web", "bob/tool"}));

    // Now only bob reaches acme/api; it stays excluded.
    auth->remove(1001);
    test::runTask(store.refresh(*auth));
    ASSERT_EQ(store.repositories()[0].repository.nodeID, api);
    EXPECT_EQ(store.repositories()[0].identityID, 1002);
    EXPECT_FALSE(store.repositories()[0].isIncluded);
    EXPECT_EQ(repositoryNames(store.monitoredRepositories()), (QStringList{"acme/web", "bob/tool"}));
}

// bob alone sees all three repositories, two through acme's installation and one through his own,
// so no second sign-in is needed.
TEST_F(InstallationStoreTest, SetAllRepositoriesStoresTheWholeExclusionList) {
    load(parse(sharedWorld));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));
    ASSERT_EQ(store.repositories().size(), 3);

    store.setAllRepositories(false);
    QStringList all;
    for (const auto& r : store.repositories())
        all.append(r.repository.nodeID);
    // Every loaded node ID is stored, in the order of the store's list.
    EXPECT_EQ(stored("github.excludedRepositories"), all);
    EXPECT_TRUE(store.monitoredRepositories().isEmpty());

    store.setAllRepositories(true);
    EXPECT_TRUE(stored("github.excludedRepositories").isEmpty());
    EXPECT_EQ(store.monitoredRepositories().size(), 3);
    // Including everything again must also remove the IDs from the file, not just from what the
    // store reports.
    const QByteArray text = settingsText();
    for (const QString& nodeID : all)
        EXPECT_FALSE(text.contains(nodeID.toUtf8()));
}

// A switch applies only to an ID in the loaded list. An unknown one must cause no signal, no
// change to the records and no write.
TEST_F(InstallationStoreTest, UnknownInstallationIDWritesNothing) {
    load(parse(sharedWorld));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));
    const auto before = store.installations();

    QSignalSpy changed(&store, &InstallationStore::installationsChanged);
    store.setInstallation(QStringLiteral("1001:4002"), false); // ada's record, not loaded
    // The bare installation number is not an ID either, although bob does have installation 4003;
    // his record is "1002:4003".
    store.setInstallation(QStringLiteral("4003"), false);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.installations(), before);
    // Searches for the key's name instead of reading its value, because a missing key and an empty
    // list would look alike when read.
    EXPECT_FALSE(settingsText().contains("disabledInstallations"));
}

// Two identities fail in different ways while a third succeeds. The good results are published all
// the same, and the state carries one "login: message" line for each failure.
TEST_F(InstallationStoreTest, FailingIdentitiesBecomeStaleLinesInSessionOrder) {
    load(parse(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}, {"id": 1002, "login": "bob"}, {"id": 1003, "login": "cy"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "bob/tool"},
                         {"id": 3003, "full_name": "cy/app"}],
        "installations": [{"id": 4001, "account": "ada"}, {"id": 4002, "account": "bob"},
                          {"id": 4003, "account": "cy"}],
        "tokens": [{"login": "bob", "accessToken": "ghu_bob_old", "refreshToken": "ghr_bob_old",
                    "expiresIn": -60, "refreshTokenExpiresIn": -1}]
    })"));
    signIn(1001, QStringLiteral("ada"));
    // bob is set up by hand because his tokens must match the ones scripted in the scenario. His
    // access token has expired and his refresh token no longer works either, so he fails before
    // any listing request can succeed.
    GitHubCredential expired;
    expired.accessToken = QStringLiteral("ghu_bob_old");
    expired.expiresAt = clock.now() - 60;
    expired.refreshToken = QStringLiteral("ghr_bob_old");
    credentials.put(1002, expired);
    accounts.append(GitHubAccount{1002, QStringLiteral("bob"), std::nullopt});
    signIn(1003, QStringLiteral("cy"));
    auto auth = makeAccounts();
    // cy's token is revoked on GitHub's side.
    ASSERT_TRUE(sim.revokeToken(credentials.peek(1003)->accessToken));

    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));
    EXPECT_EQ(store.state(), State::stale(QStringLiteral("bob: GitHub did not return an access token.\n"
                                                         "cy: GitHub returned HTTP 401.")));
    EXPECT_EQ(installationIDs(store), QStringList{"1001:4001"});
    EXPECT_EQ(repositoryNames(store.repositories()), QStringList{"ada/site"});
    // Identities that were tried count as listed even when they failed; lastSucceededIdentities()
    // is the narrower set.
    EXPECT_EQ(store.lastListedIdentities(), (QSet<qint64>{1001, 1002, 1003}));
    // A partly failed refresh still moves the refresh time.
    EXPECT_EQ(store.lastRefreshedAt(), clock.now());

    // Only the credential failure marks the session; a rejected request leaves it alone.
    const auto statusOf = [&](qint64 id) {
        // An unknown ID gives disconnected, which neither expectation below accepts, so a session
        // missing from the list fails the test.
        for (const auto& s : auth->sessions())
            if (s.account.id == id)
                return s.status;
        return GitHubSessionStatus::disconnected;
    };
    EXPECT_EQ(statusOf(1002), GitHubSessionStatus::reconnectRequired);
    EXPECT_EQ(statusOf(1003), GitHubSessionStatus::connected);
}

// ada has installations 4001, 4002 and 4003, and the repository request for 4002 fails. Her
// listing must stop there without losing what came before it and without holding up bob.
TEST_F(InstallationStoreTest, RepositoryListingFailureSkipsTheRestOfThatIdentity) {
    load(parse(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}, {"id": 1002, "login": "bob"}],
        "organizations": [{"id": 2001, "login": "one"}, {"id": 2002, "login": "two"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "one/x"},
                         {"id": 3003, "full_name": "two/y"}, {"id": 3004, "full_name": "bob/tool"}],
        "installations": [{"id": 4001, "account": "ada"}, {"id": 4002, "account": "one", "users": ["ada"]},
                          {"id": 4003, "account": "two", "users": ["ada"]}, {"id": 4004, "account": "bob"}]
    })"));
    signIn(1001, QStringLiteral("ada"));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    sim::Fault fault;
    // The prefix names one installation's repository listing, so the installation list itself and
    // the other repository requests are answered normally.
    fault.pathPrefix = "/api/user/installations/4002/repositories";
    fault.status = 404;
    sim.injectFault(fault);

    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));
    EXPECT_EQ(store.state(), State::stale(QStringLiteral("ada: GitHub returned HTTP 404.")));
    // ada's first installation keeps its repositories, the failing one keeps its record, the third is not
    // listed.
    EXPECT_EQ(installationIDs(store), (QStringList{"1001:4001", "1002:4004", "1001:4002"}));
    // one/x is absent because its request failed and two/y because it was not reached; bob/tool
    // shows that the next identity was still listed.
    EXPECT_EQ(repositoryNames(store.repositories()), (QStringList{"ada/site", "bob/tool"}));
    // Checks the requests as well as the result: the repositories of 4003 must not even be asked
    // for.
    for (const auto& r : sim.requests())
        EXPECT_FALSE(r.path.contains("/4003/")) << r.path.toStdString();
}

// A failed listing says nothing about which IDs still exist, so the store must not treat it as a
// reason to forget stored choices. The test writes during the failure and again after recovery.
TEST_F(InstallationStoreTest, ChoicesOfAnIdentityThatFailedToListSurviveEveryWrite) {
    load(parse(sharedWorld));
    signIn(1001, QStringLiteral("ada"));
    signIn(1002, QStringLiteral("bob"));
    // Copied before the entry is overwritten, so that bob can be signed in again later in the
    // test.
    const GitHubCredential bob = *credentials.peek(1002);
    // GitHub does not know this token: bob's listing fails.
    credentials.put(
        1002, GitHubCredential{QStringLiteral("ghu_unknown"), std::nullopt, std::nullopt, std::nullopt});
    auto auth = makeAccounts();
    const QString web = sim.repositoryNodeId(QStringLiteral("acme/web"));
    const QString tool = sim.repositoryNodeId(QStringLiteral("bob/tool"));
    // Three kinds of stored ID: 1002:4003 exists on GitHub, 1002:4999 has no installation behind
    // it, and 9999:1 belongs to an identity that is not signed in. After bob's failure the store
    // cannot yet tell the first two apart.
    defaults->set(QStringLiteral("github.disabledInstallations"),
                  QStringList{"1002:4003", "1002:4999", "9999:1"});
    defaults->set(QStringLiteral("github.excludedRepositories"), QStringList{tool, "R_gone"});
    InstallationStore store(client, *defaults);

    test::runTask(store.refresh(*auth));
    ASSERT_EQ(store.state(), State::stale(QStringLiteral("bob: GitHub returned HTTP 401.")));
    ASSERT_EQ(installationIDs(store), QStringList{"1001:4002"});
    EXPECT_EQ(store.lastSucceededIdentities(), QSet<qint64>{1001});

    // While bob cannot be listed, nothing he switched off is forgotten.
    store.setInstallation(QStringLiteral("1001:4002"), false);
    EXPECT_EQ(stored("github.disabledInstallations"),
              (QStringList{"1001:4002", "1002:4003", "1002:4999", "9999:1"}));
    store.setRepository(web, false);
    // web is the new choice. The other two are not in the loaded list, but bob might still have
    // them, so this write carries them along.
    EXPECT_EQ(stored("github.excludedRepositories"), (QStringList{web, tool, "R_gone"}));

    // With the working token back, both identities answer, and the stored IDs can be checked
    // against complete lists.
    credentials.put(1002, bob);
    test::runTask(store.refresh(*auth));
    ASSERT_EQ(store.state(), State::ready());
    EXPECT_EQ(installationIDs(store), (QStringList{"1001:4002", "1002:4002", "1002:4003"}));
    // ada's record of 4002 was switched off above and bob's was not, so the same installation
    // appears once disabled and once enabled.
    EXPECT_FALSE(store.installations()[0].isEnabled);
    EXPECT_TRUE(store.installations()[1].isEnabled);
    EXPECT_FALSE(store.installations()[2].isEnabled) << "bob's choice is back with him";
    QStringList excludedNames;
    for (const auto& r : store.repositories())
        if (!r.isIncluded)
            excludedNames.append(r.repository.nameWithOwner);
    EXPECT_EQ(excludedNames, (QStringList{"acme/web", "bob/tool"}));

    // Only a good listing of its identity lets an ID go: bob's 4999 no longer exists; nobody
    // listed identity 9999; every identity answered, so an unknown node ID goes too.
    store.setInstallation(QStringLiteral("1001:4002"), true);
    EXPECT_EQ(stored("github.disabledInstallations"), (QStringList{"1002:4003", "9999:1"}));
    store.setRepository(web, true);
    EXPECT_EQ(stored("github.excludedRepositories"), QStringList{tool});
}

// Makes a choice between the start and the end of a listing. When the fresh records replace the
// old ones, they must take the new choice over.
TEST_F(InstallationStoreTest, AChoiceMadeWhileAListingRunsIsNotUndoneByIt) {
    load(parse(sharedWorld));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    // The switches ignore IDs that are not loaded, so a first complete listing is needed before
    // anything can be changed.
    test::runTask(store.refresh(*auth));
    const QString tool = sim.repositoryNodeId(QStringLiteral("bob/tool"));

    // QCoro tasks start at once: refresh() has run up to its first suspension when it returns, so
    // the state is already loading and the calls below fall in the middle of the listing.
    auto listing = store.refresh(*auth);
    ASSERT_EQ(store.state(), State::loading());
    store.setRepository(tool, false);
    store.setInstallation(QStringLiteral("1002:4002"), false);
    test::runTask(std::move(listing));

    ASSERT_EQ(store.state(), State::ready());
    EXPECT_EQ(store.lastListingState(), State::ready());
    // Nothing is left to monitor: acme/api and acme/web go with installation 4002, and bob/tool is
    // excluded by itself.
    EXPECT_TRUE(repositoryNames(store.monitoredRepositories()).isEmpty());
    EXPECT_EQ(stored("github.excludedRepositories"), QStringList{tool});
}

// GitHub as documented: pages shorter than per_page with a Link to the next, and an enterprise
// installation without an account.
TEST_F(InstallationStoreTest, ShortPagesAndAnInstallationWithoutAnAccountAreListedWhole) {
    // With one entry a page although 100 are asked for, a short page cannot be taken as the last
    // one; stopping there would lose installation 4002 and one of acme's repositories.
    load(parse(R"({
        "clientId": "Iv1.simulator",
        "restPageSize": 1,
        "users": [{"id": 1001, "login": "ada"}],
        "organizations": [{"id": 2001, "login": "acme"}],
        "repositories": [{"id": 3001, "full_name": "acme/web"}, {"id": 3002, "full_name": "acme/api"},
                         {"id": 3003, "full_name": "ada/site"}],
        "installations": [{"id": 4001, "account": "ada"},
                          {"id": 4002, "account": "acme", "users": ["ada"], "enterprise": true}]
    })"));
    signIn(1001, QStringLiteral("ada"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));

    ASSERT_EQ(store.state(), State::ready());
    EXPECT_EQ(installationIDs(store), (QStringList{"1001:4001", "1001:4002"}));
    // Without an account there is no login to show or sort by, so a name is formed from the
    // installation's number.
    EXPECT_EQ(store.installations()[1].installation.account.login, QStringLiteral("Enterprise 4002"));
    EXPECT_EQ(repositoryNames(store.monitoredRepositories()),
              (QStringList{"acme/api", "acme/web", "ada/site"}));
    int pages = 0;
    for (const auto& r : sim.requests()) {
        // Adds one for each match. The prefix covers both the installation list and the repository
        // lists beneath it.
        pages += r.path.startsWith("/api/user/installations");
        EXPECT_EQ(r.header("User-Agent"), HttpSession::userAgent());
    }
    EXPECT_EQ(pages, 5); // 2 installation pages, then 1 and 2 repository pages
}

TEST_F(InstallationStoreTest, EqualLoginsKeepTheirListingOrder) {
    // Logins that differ only in case cannot both exist on GitHub, so this one is scripted.
    test::FakeHttpSession scripted;
    // Repository requests are told apart by the end of their path and get an empty list; any other
    // request gets the three installations.
    scripted.setHandler([](const HttpRequest& request) {
        if (request.url.path().endsWith(u"/repositories"))
            return test::FakeAnswer(test::jsonResponse(200, R"({"total_count":0,"repositories":[]})"));
        return test::FakeAnswer(test::jsonResponse(200, R"({"total_count":3,"installations":[
            {"id":1,"account":{"id":11,"login":"beta","type":"Organization"},"repository_selection":"all"},
            {"id":2,"account":{"id":12,"login":"Alpha","type":"Organization"},"repository_selection":"all"},
            {"id":3,"account":{"id":13,"login":"alpha","type":"Organization"},"repository_selection":"all"}]})"));
    });
    client.session = &scripted;
    credentials.put(7,
                    GitHubCredential{QStringLiteral("ghu_seven"), std::nullopt, std::nullopt, std::nullopt});
    accounts.append(GitHubAccount{7, QStringLiteral("seven"), std::nullopt});
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);
    test::runTask(store.refresh(*auth));

    QStringList logins;
    for (const auto& r : store.installations())
        logins.append(r.installation.account.login);
    // beta moves to the end, while Alpha and alpha compare equal without case and stay as listed,
    // 2 before 3. An unstable sort could swap them.
    EXPECT_EQ(logins, (QStringList{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(store.state(), State::ready());
}

// Names in GitHub's order, sorted by the store as the user's collator orders them, in the C
// locale (where ASCII takes a quicker road than other text) and in a locale with rules of its own.
TEST_F(InstallationStoreTest, RepositoriesAreInTheCollatorsOrderInEveryLocale) {
    // Mixes case pairs, digits, punctuation, spaces and letters beyond ASCII. Names such as
    // acme/ab, acme/AB and Acme/ab are equal without case, so their listing order matters as well.
    const QStringList listed{"acme/Zeta", "acme/alpha", "acme/Beta", "acme/beta", "acme/b-c",  "acme/b_c",
                             "acme/bc",   "acme/B1",    "acme/b10",  "acme/b2",   "acme/ábc",  "acme/Ábc",
                             "acme/abd",  "acme/zz",    "acme/äa",   "acme/ab",   "acme/AB",   "acme/~x",
                             "acme/[x",   "acme/ß",     "acme/ss",   "Acme/ab",   "acme/日本", "acme/a.b",
                             "acme/a",    "acme/A",     "acme/a ",   "acme/ab1"};
    QJsonArray repositories;
    for (int i = 0; i < listed.size(); ++i)
        repositories.append(QJsonObject{{"id", 100 + i},
                                        {"node_id", QStringLiteral("R_%1").arg(i)},
                                        {"full_name", listed[i]},
                                        {"html_url", QStringLiteral("https://github.com/acme/r%1").arg(i)},
                                        {"private", false}});
    const QByteArray page =
        QJsonDocument(QJsonObject{{"total_count", repositories.size()}, {"repositories", repositories}})
            .toJson(QJsonDocument::Compact);
    test::FakeHttpSession scripted;
    // The handler keeps page by reference; page is declared before scripted and so outlives it.
    scripted.setHandler([&page](const HttpRequest& request) {
        if (request.url.path().endsWith(u"/repositories"))
            return test::FakeAnswer(test::jsonResponse(200, page));
        return test::FakeAnswer(test::jsonResponse(200, R"({"total_count":1,"installations":[
            {"id":1,"account":{"id":11,"login":"acme","type":"Organization"},"repository_selection":"all"}]})"));
    });
    client.session = &scripted;
    credentials.put(7,
                    GitHubCredential{QStringLiteral("ghu_seven"), std::nullopt, std::nullopt, std::nullopt});
    accounts.append(GitHubAccount{7, QStringLiteral("seven"), std::nullopt});
    auto auth = makeAccounts();

    // A default-constructed QLocale is the current default. It is kept because setDefault() acts
    // on the whole process and would otherwise affect later tests.
    const QLocale original;
    for (const char* name : {"C", "de_DE", "sv_SE"}) {
        SCOPED_TRACE(name);
        // Set before the collator and the store are built, since a QCollator made without a locale
        // takes the default one.
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QStringList expected = listed;
        // The stable sort leaves names the collator calls equal in listing order, so the store has
        // to do the same to match.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        InstallationStore store(client, *defaults);
        test::runTask(store.refresh(*auth));
        EXPECT_EQ(repositoryNames(store.repositories()), expected);
    }
    QLocale::setDefault(original);
}

// Destroys the account store while refresh() is suspended. The task must notice this when it
// resumes and end without using the reference it was given.
TEST_F(InstallationStoreTest, AccountStoreGoneMidRefreshIsNotTouched) {
    load(parse(sharedWorld));
    signIn(1001, QStringLiteral("ada"));
    signIn(1002, QStringLiteral("bob"));
    auto auth = makeAccounts();
    InstallationStore store(client, *defaults);

    sim.setPaused(true);
    auto running = store.refresh(*auth);
    // Waits until a request has arrived at the paused simulator, so the account store goes away
    // during a listing in progress rather than before it.
    ASSERT_TRUE(test::waitUntil([&] { return !sim.requests().isEmpty(); }));
    auth.reset();
    sim.setPaused(false);
    test::runTask(std::move(running));
    // The abandoned refresh publishes nothing: the state stays as it was set at the start, and the
    // lists remain empty.
    EXPECT_EQ(store.state(), State::loading());
    EXPECT_TRUE(store.installations().isEmpty());
}

} // namespace
