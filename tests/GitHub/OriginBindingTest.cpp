// Accounts and their tokens belong to the server that issued them: two simulated GitHubs on two
// ports, one preferences file and the real keyring, as a user who switches servers has them.

#include "GitHub/AuthenticationStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakeHttpSession.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"

#include "GitHubSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr qint64 adaID = 1001;
constexpr qint64 oldID = 7;
const QString oldAccess = QStringLiteral("ghu_unmarked_access");
const QString oldRefresh = QStringLiteral("ghr_unmarked_refresh");

class OriginBindingTest : public ::testing::Test {
protected:
    // One simulated server; the same user ID on both, as two servers may well hand out.
    struct Server {
        sim::GitHubSimulator sim;
        GitHubClient client;
    };

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run under ./x test";
        ASSERT_TRUE(m_dir.isValid());
        m_service = QStringLiteral("io.github.vantrel.Vantrel.test.") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (Server* server : {&a, &b}) {
            server->sim.setClock([this] { return m_clock.now().timeIntervalSince1970(); });
            ASSERT_TRUE(server->sim.listen());
            QString error;
            ASSERT_TRUE(server->sim.loadScenario(QJsonDocument::fromJson(R"({
                "clientId": "Iv1.simulator",
                "users": [{"id": 1001, "login": "ada"}],
                "deviceFlow": {"login": "ada", "interval": 5, "expiresIn": 900}})")
                                                     .object(),
                                                 &error))
                << error.toStdString();
            server->sim.setAutoApproveAfterPolls(1, QStringLiteral("ada"));
            server->client.clientID = QStringLiteral("Iv1.simulator");
            server->client.session = &m_network;
            server->client.apiURL = server->sim.apiURL();
            server->client.loginURL = Url::appendingPath(server->sim.webURL(), QStringLiteral("login"));
            server->client.clock = &m_clock;
            server->client.sleeper = &m_sleeper;
        }
        ASSERT_NE(Url::origin(a.client.apiURL), Url::origin(b.client.apiURL));
    }

    void TearDown() override {
        if (!m_service.isEmpty())
            QProcess::execute(QStringLiteral("secret-tool"),
                              {QStringLiteral("clear"), QStringLiteral("service"), m_service});
    }

    // A launch against one server: the keyring and the account list as the shell builds them.
    struct Launch {
        std::unique_ptr<UserDefaults> defaults;
        std::unique_ptr<KeychainCredentialStore> keyring;
        std::unique_ptr<AuthenticationStore> store;
    };
    Launch launch(const GitHubClient& client) {
        Launch l;
        l.defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("Vantrel.conf")));
        l.keyring = std::make_unique<KeychainCredentialStore>(m_service, Url::origin(client.apiURL));
        l.store =
            std::make_unique<AuthenticationStore>(client, *l.keyring, *l.defaults, m_workspace, m_pasteboard);
        return l;
    }

    static bool connect(AuthenticationStore& store) {
        store.startConnecting();
        return test::waitUntil([&] { return !store.hasConnectionTask(); }) &&
               store.connectionState() == GitHubSessionStatus::connected;
    }

    static QStringList logins(const AuthenticationStore& store) {
        QStringList out;
        for (const auto& session : store.sessions())
            out.append(session.account.login);
        return out;
    }

    // Every byte a server received, to look for another server's secrets in.
    static QByteArray received(const sim::GitHubSimulator& sim) {
        QByteArray all;
        for (const auto& request : sim.requests()) {
            for (const auto& [name, value] : request.headers)
                all += name + ": " + value + "\n";
            all += request.path + "?" + request.query + "\n" + request.body + "\n";
        }
        return all;
    }

    QByteArray accountList() {
        return UserDefaults(m_dir.filePath(QStringLiteral("Vantrel.conf")))
            .data(QStringLiteral("github.accounts"))
            .value_or(QByteArray());
    }

    template <typename Error> static bool fails(QCoro::Task<GitHubCredential> task) {
        try {
            test::runTask(std::move(task));
        } catch (const Error&) {
            return true;
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString m_service;
    test::ManualClock m_clock{Date::fromUnix(1'790'000'000)};
    test::FakeSleeper m_sleeper{&m_clock};
    SocketHttpSession m_network;
    test::FakeWorkspace m_workspace;
    test::FakePasteboard m_pasteboard;
    Server a;
    Server b;
};

TEST_F(OriginBindingTest, ATokenIssuedByOneServerNeverReachesTheOther) {
    {
        Launch first = launch(a.client);
        ASSERT_TRUE(connect(*first.store)) << first.store->errorMessage().value_or(QString()).toStdString();
    }
    const QStringList secretsOfA = a.sim.issuedSecrets();
    ASSERT_FALSE(secretsOfA.isEmpty());

    // Started again against the other server: the account is not there, and asking for its
    // credential sends nothing anywhere.
    {
        Launch other = launch(b.client);
        EXPECT_TRUE(other.store->sessions().isEmpty());
        EXPECT_TRUE(fails<GitHubClientError>(other.store->validCredential(adaID)));
        EXPECT_TRUE(b.sim.requests().isEmpty());

        // The same user connects there too; the first server's record stays as it was.
        ASSERT_TRUE(connect(*other.store));
    }
    const QByteArray onB = received(b.sim);
    for (const QString& secret : secretsOfA)
        EXPECT_FALSE(onB.contains(secret.toUtf8())) << "a secret of the first server reached the second";
    const QJsonArray records = QJsonDocument::fromJson(accountList()).array();
    ASSERT_EQ(records.size(), 2);
    QStringList origins;
    for (const QJsonValue& record : records)
        origins.append(record[u"origin"].toString());
    origins.sort();
    QStringList expected{Url::origin(a.client.apiURL), Url::origin(b.client.apiURL)};
    expected.sort();
    EXPECT_EQ(origins, expected);

    // Back on the first server: its own token, refreshed there and nowhere else.
    Launch again = launch(a.client);
    EXPECT_EQ(logins(*again.store), QStringList{"ada"});
    m_clock.advance(28800);
    const GitHubCredential refreshed = test::runTask(again.store->validCredential(adaID));
    EXPECT_TRUE(a.sim.issuedSecrets().contains(refreshed.accessToken));
    EXPECT_FALSE(b.sim.issuedSecrets().contains(refreshed.accessToken));
    const QByteArray onBAfter = received(b.sim);
    for (const QString& secret : a.sim.issuedSecrets())
        EXPECT_FALSE(onBAfter.contains(secret.toUtf8()));
}

TEST_F(OriginBindingTest, ARecordAndAnItemWithoutOriginBelongToGitHubAndGoToNeitherServer) {
    // As a version before origins left them: a record without "origin" and an item without it,
    // whose token is due for a refresh.
    GitHubCredential old;
    old.accessToken = oldAccess;
    old.expiresAt = m_clock.now() - 60;
    old.refreshToken = oldRefresh;
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=old"), QStringLiteral("service"), m_service,
                QStringLiteral("account"), QString::number(oldID)});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(old.toStoredData());
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished());
    ASSERT_EQ(tool.exitCode(), 0);
    const QByteArray unmarkedRecord = R"({"id":7,"login":"old","avatarURL":"https://avatars.test/7"})";
    UserDefaults(m_dir.filePath(QStringLiteral("Vantrel.conf")))
        .set(QStringLiteral("github.accounts"), QByteArray("[" + unmarkedRecord + "]"));

    for (Server* server : {&a, &b}) {
        Launch l = launch(server->client);
        EXPECT_TRUE(l.store->sessions().isEmpty());
        EXPECT_TRUE(fails<GitHubClientError>(l.store->validCredential(oldID)));
        ASSERT_TRUE(connect(*l.store));
        EXPECT_FALSE(received(server->sim).contains(oldAccess.toUtf8()));
        EXPECT_FALSE(received(server->sim).contains(oldRefresh.toUtf8()));
    }
    // Still in the list as it was, beside the two new records.
    const QJsonArray records = QJsonDocument::fromJson(accountList()).array();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records.last().toObject(), QJsonDocument::fromJson(unmarkedRecord).object());

    // Against GitHub's public API both are that user's account, as before.
    test::FakeHttpSession offline;
    GitHubClient github = a.client;
    github.session = &offline;
    github.apiURL = QUrl(QStringLiteral("https://api.github.com/"));
    Launch atGitHub = launch(github);
    ASSERT_EQ(logins(*atGitHub.store), QStringList{"old"});
    EXPECT_EQ(atGitHub.store->sessions().first().status, GitHubSessionStatus::connected);
    EXPECT_EQ(atGitHub.keyring->load(oldID), old);
}

} // namespace
