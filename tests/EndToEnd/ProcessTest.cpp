// The vantrel binary itself, as a user's desktop starts it: its command line, and a run against
// the simulated GitHub with an account a previous run left, in real time.

#include "EndToEnd/VantrelProcess.h"

#include "BuildConfig.h"
#include "Deployments/DeploymentCache.h"
#include "Support/ScenarioWithTokens.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_processAda000000000000000000000000"),
    QStringLiteral("ghr_processAda00000000000000000000000000000000000000000000000000000000000000")};

QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.process",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -7200,
           "statuses": [{"state": "SUCCESS", "createdAt": -7000}]},
          {"id": 5002, "repository": "ada/api", "environment": "staging", "createdAt": -60,
           "statuses": [{"state": "IN_PROGRESS", "description": "Rolling out", "createdAt": -50}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

int graphQLRequests(const sim::GitHubSimulator& sim) {
    int n = 0;
    for (const sim::RecordedRequest& r : sim.requests())
        n += r.path == "/api/graphql";
    return n;
}

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    bool display; // offscreen platform given
    int exitCode;
    const char* output; // expected in stdout + stderr
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ProcessCommandLine, AnswersAndExits) {
    const CommandLineCase& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (c.display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(e2e::vantrelBinary(), c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000)) << "still running";
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Vantrel, ProcessCommandLine,
    ::testing::Values(
        CommandLineCase{"Version", {QStringLiteral("--version")}, false, 0, "Vantrel " VANTREL_VERSION},
        CommandLineCase{"Help", {QStringLiteral("--help")}, false, 0, "--settings-page <PAGE>"},
        // Without a display the X11 plugin would abort; the user gets a reason instead.
        CommandLineCase{"NoDisplay", {}, false, 1, "no graphical session"}),
    [](const auto& info) { return std::string(info.param.name); });

class ProcessTest : public e2e::ProcessFixture {
protected:
    QJsonObject scenario() const override { return world(); }
};

TEST_F(ProcessTest, PollsCachesNotifiesAndEndsCleanlyOnSigterm) {
    e2e::VantrelProcess app(*session, sim, QStringLiteral("Iv1.process"));
    app.seedAccount(adaID, QStringLiteral("ada"), adaTokens);
    ASSERT_TRUE(app.start(app.environment()));

    // It lists the installations, polls GraphQL and saves what it found.
    ASSERT_TRUE(test::waitUntil([&] { return graphQLRequests(sim) > 0 || !app.isRunning(); }, 20000))
        << app.standardError().toStdString();
    ASSERT_TRUE(app.isRunning()) << app.standardError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(app.cachePath()); }, 10000));
    const auto cached = JSONDeploymentCache(app.cachePath()).load();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->deployments.size(), 2);

    // A second launch hands its request over and leaves.
    QProcess second;
    second.setProcessEnvironment(app.environment());
    second.start(e2e::vantrelBinary(), {QStringLiteral("--settings-page"), QStringLiteral("general")});
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(app.isRunning());

    // The running deployment fails; the 5-second refresh of running ones announces it.
    ASSERT_TRUE(sim.setDeploymentState(5002, QStringLiteral("failure"), QStringLiteral("Smoke test failed")));
    ASSERT_TRUE(test::waitUntil([&] { return !notifications->calls().isEmpty(); }, 20000))
        << app.standardError().toStdString();
    const auto call = notifications->calls().first();
    EXPECT_EQ(call.summary, QStringLiteral("ada/api failed"));
    EXPECT_EQ(call.appName, QStringLiteral("Vantrel"));
    EXPECT_TRUE(call.body.contains(QStringLiteral("Smoke test failed"))) << call.body.toStdString();

    EXPECT_EQ(app.terminate(), 0) << app.standardError().toStdString();

    // Nothing it printed or wrote carries a token.
    const QStringList secrets = sim.issuedSecrets();
    ASSERT_TRUE(secrets.contains(adaTokens.accessToken));
    const QByteArray printed = app.standardOutput() + app.standardError();
    QByteArray written;
    for (const QString& path : {app.settingsPath(), app.cachePath()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        written += file.readAll();
    }
    EXPECT_GT(written.size(), 300);
    for (const QString& secret : secrets) {
        EXPECT_FALSE(printed.contains(secret.toUtf8())) << "a secret in the output";
        EXPECT_FALSE(written.contains(secret.toUtf8())) << "a secret in a file";
        EXPECT_FALSE((call.summary + call.body).contains(secret)) << "a secret in a notification";
    }
}

} // namespace
