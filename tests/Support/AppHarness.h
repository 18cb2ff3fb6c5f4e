#pragma once
// The whole app as VantrelApp wires it, in a sandbox of the test's own: private XDG folders and
// runtime dir, a unique application id (so keyring items and the single-instance socket never
// collide), the simulated GitHub behind the real network session, a notification server on a
// private bus with the keyring, and injected time that moves one polling pass at a time.
// Header-only: it needs the shell library, which only the tests that include it link.

#include "App/VantrelApp.h"
#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentMonitor.h"
#include "GitHub/CredentialStore.h"
#include "GitHub/GitHubModels.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/PrivateSession.h"
#include "Support/RunTask.h"
#include "Support/SteppedSleeper.h"
#include "Support/TestNotificationServer.h"

#include "GitHubSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace test {

inline constexpr double harnessStartUnix = 1'790'000'000;

class AppHarness {
public:
    AppHarness() {
        sim.setClock([this] { return clock.now().timeIntervalSince1970(); });
    }

    ~AppHarness() {
        app.reset();
        // The cancelled loops resume from the event loop; let them end before the sleeper goes.
        waitUntil([this] { return sleeper.sleeping() == 0; }, 2000);
        for (const char* name : environmentNames)
            qunsetenv(name);
    }

    // Points this process at the sandbox and the simulator. False (with the reason in
    // skipReason) when the private session cannot run here; a broken sandbox fails the test.
    bool setUp(const QJsonObject& scenario) {
        QString error;
        session = processSession(&error);
        if (!session) {
            skipReason = error;
            return false;
        }
        EXPECT_TRUE(dir.isValid());
        QDir root(dir.path());
        for (const char* sub : {"config", "data", "cache", "runtime"})
            root.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Short: the single-instance socket path must fit the 108 bytes of a Unix socket address.
        const QByteArray testName = QByteArray(info->test_suite_name()) + '.' + info->name();
        appId = QStringLiteral("io.github.vantrel.T%1.p%2").arg(qHash(testName), 0, 16).arg(::getpid());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toUtf8());
        qputenv("VANTREL_APP_ID", appId.toUtf8());

        if (!sim.listen()) {
            ADD_FAILURE() << "the simulator could not listen";
            return false;
        }
        if (!sim.loadScenario(scenario, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        qputenv("VANTREL_GITHUB_API_URL", sim.apiURL().toString().toUtf8());
        qputenv("VANTREL_GITHUB_WEB_URL", sim.webURL().toString().toUtf8());
        qputenv("GITHUB_CLIENT_ID", scenario.value(QStringLiteral("clientId")).toString().toUtf8());

        notifications = std::make_unique<TestNotificationServer>(session->bus().connection());
        if (!notifications->registerOnBus()) {
            ADD_FAILURE() << "could not own org.freedesktop.Notifications on the private bus";
            return false;
        }
        return true;
    }

    VantrelEnvironment environment() {
        VantrelEnvironment env;
        env.clock = &clock;
        env.sleeper = &sleeper;
        env.bus = session->bus().connection();
        env.workspace = &workspace;
        env.pasteboard = &pasteboard;
        env.httpTimeout = std::chrono::seconds(10);
        return env;
    }

    VantrelApp& launch() {
        app = std::make_unique<VantrelApp>(environment());
        return *app;
    }

    // An account as a previous run left it: in the account list and in the keyring.
    void seedAccount(qint64 id, const QString& login, const sim::IssuedTokens& tokens, double expiresIn) {
        UserDefaults defaults(UserDefaults::standardFilePath());
        QList<GitHubAccount> accounts = seededAccounts;
        accounts.append(GitHubAccount{id, login, std::nullopt});
        seededAccounts = accounts;
        defaults.set(QStringLiteral("github.accounts"), GitHubAccount::encodeList(accounts, origin()));
        GitHubCredential credential;
        credential.accessToken = tokens.accessToken;
        credential.expiresAt = clock.now() + expiresIn;
        credential.refreshToken = tokens.refreshToken;
        credential.refreshTokenExpiresAt = clock.now() + 15897600;
        keyring().save(credential, id);
    }

    // What the app binds its accounts and keyring items to: the simulator's API.
    QString origin() const { return Url::origin(sim.apiURL()); }
    KeychainCredentialStore keyring() const { return KeychainCredentialStore({}, origin()); }

    // Waits until the polling loop has finished its pass and sleeps again.
    bool passEnded(int watchdogMs = 20000) {
        return waitUntil(
            [this] { return sleeper.startedSinceWake() > 0 && !app->deploymentMonitor().isRefreshing(); },
            watchdogMs);
    }
    // Wakes every pause and waits for the next pass to end.
    bool nextPass(int watchdogMs = 20000) {
        // A pause cut short to be planned again is not a pass: let it settle first.
        if (!waitUntil([this] { return sleeper.cancelling() == 0; }, watchdogMs))
            return false;
        const int before = sleeper.wakes();
        sleeper.wakeAll(DeploymentMonitor::pollingPause);
        return sleeper.wakes() == before + 1 && passEnded(watchdogMs);
    }

    int graphQLRequests(const QString& accessToken = {}) const {
        int n = 0;
        for (const sim::RecordedRequest& r : sim.requests())
            n += r.path == "/api/graphql" &&
                 (accessToken.isEmpty() || r.header("Authorization") == "Bearer " + accessToken.toUtf8());
        return n;
    }

    QString cachePath() const { return JSONDeploymentCache::defaultFilePath(); }
    QString settingsPath() const { return UserDefaults::standardFilePath(); }

    static constexpr const char* environmentNames[] = {
        "XDG_CONFIG_HOME", "XDG_DATA_HOME",          "XDG_CACHE_HOME",         "XDG_RUNTIME_DIR",
        "VANTREL_APP_ID",  "VANTREL_GITHUB_API_URL", "VANTREL_GITHUB_WEB_URL", "GITHUB_CLIENT_ID"};

    // Members in construction order: the simulator, time and fakes outlive the app.
    QTemporaryDir dir;
    ManualClock clock{Date::fromUnix(harnessStartUnix)};
    SteppedSleeper sleeper{clock};
    sim::GitHubSimulator sim;
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    PrivateSession* session = nullptr;
    std::unique_ptr<TestNotificationServer> notifications;
    QString appId;
    QString skipReason;
    QList<GitHubAccount> seededAccounts;
    std::unique_ptr<VantrelApp> app;
};

} // namespace test
