#pragma once
// The stores wired as the app wires them, over one real network session against the simulated
// GitHub on 127.0.0.1, with preferences and the cache in a temporary directory and time injected.

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentMonitor.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakeCredentialStore.h"
#include "Support/FakeDeploymentServices.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"

#include "GitHubSimulator.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace reliability {

inline constexpr double startUnix = 1'790'000'000;

class AppWiring {
public:
    // timeout: the session's transfer time-out (0: the requests' own 60 s). directory: where the
    // temporary files go (empty: the system's temporary directory).
    explicit AppWiring(std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                       const QString& directory = {})
        : dir((directory.isEmpty() ? QDir::tempPath() : directory) + QStringLiteral("/vantrel-XXXXXX")),
          http(timeout) {
        sim.setClock([this] { return clock.now().timeIntervalSince1970(); });
        client.clientID = QStringLiteral("Iv1.simulator");
        client.session = &http;
        client.clock = &clock;
        client.sleeper = &sleeper;
    }

    // Loads the world, signs in every (id, login) with its seeded tokens and builds the stores.
    // Returns false with a gtest failure recorded when the simulator refuses.
    bool start(const QJsonObject& scenario, const QList<GitHubAccount>& accounts,
               const QHash<QString, sim::IssuedTokens>& tokens) {
        EXPECT_TRUE(dir.isValid());
        if (!sim.listen()) {
            ADD_FAILURE() << "the simulator could not listen";
            return false;
        }
        client.apiURL = sim.apiURL();
        client.loginURL = Url::appendingPath(sim.webURL(), QStringLiteral("login"));
        QString error;
        if (!sim.loadScenario(scenario, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        for (const GitHubAccount& account : accounts)
            putCredential(account.id, tokens.value(account.login), clock.now() + 28800);

        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Vantrel.conf")));
        defaults->set(QStringLiteral("github.accounts"),
                      GitHubAccount::encodeList(accounts, Url::origin(client.apiURL)));
        cache =
            std::make_unique<JSONDeploymentCache>(dir.filePath(QStringLiteral("Vantrel/deployments.json")));
        auth = std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard);
        installations = std::make_unique<InstallationStore>(client, *defaults);
        monitor = std::make_unique<DeploymentMonitor>(client, *cache, notifier, *defaults);
        return true;
    }

    void putCredential(qint64 accountID, const sim::IssuedTokens& tokens, Date expiresAt) {
        GitHubCredential credential;
        credential.accessToken = tokens.accessToken;
        credential.expiresAt = expiresAt;
        credential.refreshToken = tokens.refreshToken;
        credentials.put(accountID, credential);
    }

    // One polling pass at the clock's time.
    void pass() { test::runTask(monitor->tick(*auth, *installations, clock.now())); }

    std::optional<DeploymentCachePayload> cached() { return cache->load(); }

    // Members in construction order: the simulator and the session outlive every store.
    QTemporaryDir dir;
    test::ManualClock clock{Date::fromUnix(startUnix)};
    test::FakeSleeper sleeper{&clock};
    sim::GitHubSimulator sim;
    SocketHttpSession http;
    GitHubClient client;
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    test::FakeDeploymentNotifier notifier;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<JSONDeploymentCache> cache;
    std::unique_ptr<AuthenticationStore> auth;
    std::unique_ptr<InstallationStore> installations;
    std::unique_ptr<DeploymentMonitor> monitor;
};

} // namespace reliability
