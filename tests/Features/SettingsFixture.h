#pragma once
// The real stores of the settings window on a simulated GitHub, with fakes for the desktop.

#include "GeneralSettings/GeneralSettingsStore.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/NotificationSettings.h"

#include "GitHubSimulator.h"
#include "Support/FakeCredentialStore.h"
#include "Support/FakeDeploymentServices.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"
#include "Support/ViewTestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace settingstest {

// Three users; ada reaches her own repositories and three organisations'. Repository and owner
// names are picked for the search: "acme" is in an owner, in another owner's login and in a name.
inline const char* const world = R"({
  "clientId": "Iv1.simulator", "appSlug": "vantrel",
  "users": [{"id": 1001, "login": "ada"}, {"id": 1002, "login": "grace"}, {"id": 1003, "login": "linus"}],
  "organizations": [{"id": 2001, "login": "acme"}, {"id": 2002, "login": "BigAcmeCo"},
                    {"id": 2003, "login": "other"}],
  "repositories": [{"id": 3001, "full_name": "ada/blog"}, {"id": 3002, "full_name": "acme/site"},
                   {"id": 3003, "full_name": "BigAcmeCo/app"}, {"id": 3004, "full_name": "other/acmetools"},
                   {"id": 3005, "full_name": "other/misc"}],
  "installations": [{"id": 4001, "account": "ada"},
                    {"id": 4002, "account": "acme", "users": ["ada"]},
                    {"id": 4003, "account": "BigAcmeCo", "users": ["ada"]},
                    {"id": 4004, "account": "other", "users": ["ada"]}],
  "tokens": [{"login": "ada", "accessToken": "ghu_ada"}, {"login": "grace", "accessToken": "ghu_grace"},
             {"login": "linus", "accessToken": "ghu_linus"}],
  "deviceFlow": {"login": "ada", "interval": 5, "expiresIn": 900}
})";

// Waits between device-flow polls until the attempt is cancelled, so a code stays on screen.
class ParkedSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(double, CancellationToken* token) override {
        if (!token)
            co_return;
        token->throwIfCancelled();
        ++waiting;
        co_await qCoro(token, &CancellationToken::cancelled);
        --waiting;
        throw CancellationError();
    }
    // Attempts parked here now; a test waits for none before it ends, so no task outlives it.
    int waiting = 0;
};

class FakeNotificationSettingsOpener final : public NotificationSettingsOpener {
public:
    bool open() override {
        ++opens;
        return available;
    }
    bool isAvailable() const override { return available; }
    int opens = 0;
    bool available = true;
};

struct Account {
    qint64 id;
    QString login;
    QString accessToken; // empty: no credential, so the account restores as reconnect required
    std::optional<QUrl> avatarURL = std::nullopt;
};

class SettingsStores {
public:
    // Loads the world and starts listening; call before makeStores().
    void startSimulator(const char* scenario = world) {
        simulator.setClock([this] { return clock.now().timeIntervalSince1970(); });
        QString error;
        ASSERT_TRUE(simulator.loadScenario(QJsonDocument::fromJson(scenario).object(), &error))
            << error.toStdString();
        ASSERT_TRUE(simulator.listen());
    }

    // Accounts saved by an earlier run, restored when the stores are made.
    void saveAccounts(const QList<Account>& accounts) {
        QList<GitHubAccount> saved;
        for (const Account& account : accounts) {
            saved.append(GitHubAccount{account.id, account.login, account.avatarURL});
            if (!account.accessToken.isEmpty())
                credentials.put(account.id, GitHubCredential{account.accessToken, std::nullopt, std::nullopt,
                                                             std::nullopt});
        }
        defaults.set(QStringLiteral("github.accounts"),
                     GitHubAccount::encodeList(saved, Url::origin(apiURL())));
    }

    // Without a simulator any request fails at once instead of reaching the internet.
    QUrl apiURL() const {
        return simulator.port() != 0 ? simulator.apiURL() : QUrl(QStringLiteral("http://127.0.0.1:1/api/"));
    }

    void makeStores(Sleeper* deviceFlowSleeper = nullptr) {
        GitHubClient client;
        client.clientID = QStringLiteral("Iv1.simulator");
        client.session = &network;
        client.apiURL = apiURL();
        client.loginURL = simulator.port() != 0
                              ? Url::appendingPath(simulator.webURL(), QStringLiteral("login"))
                              : QUrl(QStringLiteral("http://127.0.0.1:1/login"));
        client.clock = &clock;
        client.sleeper = deviceFlowSleeper ? deviceFlowSleeper : &sleeper;
        authentication =
            std::make_unique<AuthenticationStore>(client, credentials, defaults, workspace, pasteboard);
        installations = std::make_unique<InstallationStore>(client, defaults);
        general = std::make_unique<GeneralSettingsStore>(defaults, notifier, loginItem);
    }

    void refreshInstallations() { test::runTask(installations->refresh(*authentication)); }

    QList<QByteArray> requestedPaths() const {
        QList<QByteArray> paths;
        for (const sim::RecordedRequest& request : simulator.requests())
            paths.append(request.path);
        return paths;
    }

    test::ManualClock clock{Date::fromUnix(1'790'000'000)};
    test::FakeSleeper sleeper{&clock};
    sim::GitHubSimulator simulator;
    SocketHttpSession network{std::chrono::milliseconds(10000)};
    QTemporaryDir directory;
    UserDefaults defaults{directory.filePath(QStringLiteral("Vantrel.conf"))};
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    test::FakeLoginItem loginItem;
    test::FakeDeploymentNotifier notifier;
    FakeNotificationSettingsOpener notificationSettings;
    std::unique_ptr<AuthenticationStore> authentication;
    std::unique_ptr<InstallationStore> installations;
    std::unique_ptr<GeneralSettingsStore> general;
};

// The descendant of that type with that text; null when there is none.
template <typename T = QAbstractButton> T* withText(QWidget* root, const QString& text) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->text() == text)
            return widget;
    }
    return nullptr;
}

// Saves a screenshot once posted layout requests have landed, as they would before a paint.
inline QString screenshot(QWidget* widget, const QString& name) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return test::saveScreenshot(widget, name);
}

// Whether the widget would be on screen when its window is.
inline bool shows(QWidget* widget, QWidget* window) {
    return widget && widget->isVisibleTo(window);
}

} // namespace settingstest
