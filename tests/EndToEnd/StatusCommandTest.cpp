// `vantrel status` as a bar or a script runs it: beside a running vantrel, over the session bus;
// from the saved list when none runs; and --watch until its reader goes away.

#include "EndToEnd/VantrelProcess.h"

#include "Deployments/DeploymentCache.h"
#include "Support/ScenarioWithTokens.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_statusAda0000000000000000000000000"),
    QStringLiteral("ghr_statusAda000000000000000000000000000000000000000000000000000000000000000")};

QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.status",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -7200,
           "statuses": [{"state": "SUCCESS", "createdAt": -7000}]},
          {"id": 5002, "repository": "ada/api", "environment": "staging", "createdAt": -60,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -50}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

struct StatusRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

StatusRun status(const QProcessEnvironment& env, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(e2e::vantrelBinary(), QStringList{QStringLiteral("status")} + arguments);
    // The running instance answers from this thread's simulator only for GitHub, not for us.
    EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QJsonObject object(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return document.object();
}

} // namespace

class StatusCommandTest : public e2e::ProcessFixture {
protected:
    QJsonObject scenario() const override { return world(); }
};

TEST_F(StatusCommandTest, WithoutAnInstanceItReadsTheSavedListOrSaysThereIsNothing) {
    e2e::VantrelProcess app(*session, sim, QStringLiteral("Iv1.status"));
    StatusRun run = status(app.environment(), {});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("Vantrel is not running, and no deployments are saved."))
        << run.err.toStdString();

    DeploymentSnapshot d;
    d.id = QStringLiteral("D1");
    d.repositoryNodeID = QStringLiteral("R1");
    d.repositoryName = QStringLiteral("ada/api");
    d.repositoryURL = QUrl(QStringLiteral("https://github.com/ada/api"));
    d.environment = QStringLiteral("production");
    d.commitOID = QStringLiteral("abcdef0123");
    d.state = DeploymentState::failure;
    d.createdAt = Date::now() - 300;
    d.updatedAt = Date::now() - 200;
    JSONDeploymentCache(app.cachePath()).save(DeploymentCachePayload{{d}, Date::now() - 100});

    run = status(app.environment(), {QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject json = object(run.out.trimmed());
    EXPECT_EQ(json.value("source").toString(), QStringLiteral("saved"));
    EXPECT_EQ(json.value("state").toString(), QStringLiteral("stale"));
    EXPECT_EQ(json.value("failedCount").toInt(), 1);
    EXPECT_TRUE(json.value("savedAt").toString().endsWith(u'Z'));
    EXPECT_EQ(json.value("deployments").toArray().at(0).toObject().value("url").toString(),
              QStringLiteral("https://github.com/ada/api/deployments"));

    // A broken file is said so, not taken for an empty list.
    QFile file(app.cachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{}");
    file.close();
    run = status(app.environment(), {});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("saved deployments cannot be read")) << run.err.toStdString();
}

TEST_F(StatusCommandTest, BesideARunningInstanceItReportsLiveAndWatchesUntilTheReaderLeaves) {
    e2e::VantrelProcess app(*session, sim, QStringLiteral("Iv1.status"));
    app.seedAccount(adaID, QStringLiteral("ada"), adaTokens);
    ASSERT_TRUE(app.start(app.environment()));

    StatusRun run;
    // Once its first refresh is in: the running deployment shows.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            run = status(app.environment(), {});
            return run.out.startsWith("Deployment in progress");
        },
        30000))
        << run.out.toStdString() << run.err.toStdString() << app.standardError().toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Deployment in progress: 1 active\n");

    run = status(app.environment(), {QStringLiteral("--json")});
    const QJsonObject json = object(run.out.trimmed());
    EXPECT_EQ(json.value("source").toString(), QStringLiteral("live"));
    EXPECT_EQ(json.value("state").toString(), QStringLiteral("ready"));
    EXPECT_EQ(json.value("activeCount").toInt(), 1);
    EXPECT_FALSE(json.contains("savedAt"));
    EXPECT_EQ(json.value("deployments").toArray().size(), 2);

    // As a bar reads it: through a pipe whose reader leaves after two lines.
    QProcess watch;
    watch.setProcessEnvironment(app.environment());
    watch.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("set -o pipefail; \"$0\" status --watch --waybar | sed -u 2q"),
                 e2e::vantrelBinary()});
    QByteArray lines;
    const auto readLines = [&] {
        lines += watch.readAllStandardOutput();
        return lines.count('\n');
    };
    ASSERT_TRUE(test::waitUntil([&] { return readLines() >= 1; }, 20000))
        << watch.readAllStandardError().toStdString();
    EXPECT_EQ(object(lines.left(lines.indexOf('\n'))).value("alt").toString(), QStringLiteral("active"));

    // The deployment fails: the instance announces it, and one more line follows.
    ASSERT_TRUE(sim.setDeploymentState(5002, QStringLiteral("failure"), QString()));
    ASSERT_TRUE(test::waitUntil([&] { return readLines() >= 2; }, 30000));
    const QByteArray second = lines.split('\n').value(1);
    EXPECT_EQ(object(second).value("alt").toString(), QStringLiteral("failed")) << second.toStdString();
    EXPECT_EQ(object(second).value("text").toString(), QStringLiteral("GitHub deployments: 1 failed"));

    // The reader is gone: so is the watcher, without waiting for a next change to write.
    EXPECT_TRUE(test::waitUntil([&] { return watch.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();

    EXPECT_EQ(app.terminate(), 0) << app.standardError().toStdString();
}
