/*
 * Loads JSON scenarios into the simulator and checks the error text a bad one produces or the
 * world a good one builds. Tests of good scenarios look at that world from outside: they load,
 * call listen(), build a Client from the simulator's URL and read the JSON answers. Where times or
 * repeatability matter, a fixed clock is set before the load. Each test builds its own simulator,
 * so no world or token passes from one test to the next.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"
#include "Support/RunTask.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

// A typo in a test's own JSON is reported here together with the text. EXPECT does not stop the
// test, so the caller then goes on with an empty object, which is also what a top-level array
// would give without any report.
QJsonObject parse(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << json;
    return document.object();
}

// The cast drops fractions of a second and Qt::UTC makes the text end in Z, so the result can be
// compared as a plain string with the timestamps in the answers.
QString iso(double unixSeconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(unixSeconds), Qt::UTC).toString(Qt::ISODate);
}

// Each row holds a scenario that must be refused and a piece of text the error must contain.
// Mostly that is the path to the bad value with zero-based indexes, so users[0] is the first user.
TEST(SimScenario, RejectionsNameThePlace) {
    struct Case {
        const char* scenario;
        const char* mentions;
    };
    // Rows about installations, deployments and tokens declare user a first, so that the lookup of
    // the owner succeeds and the intended mistake is the one reported. The pair a and A shows that
    // logins are compared without regard to case, and 2.5 that an interval must be a whole number.
    const Case cases[] = {
        {R"({"user": []})", "unknown key 'user'"},
        {R"({"users": [{"login": "a", "avatarUrl": null}]})", "users[0]: unknown key 'avatarUrl'"},
        {R"({"users": [{"login": ""}]})", "users[0].login"},
        {R"({"users": [{"login": "a"}, {"login": "A"}]})", "declared twice"},
        {R"({"repositories": [{"full_name": "ghost/repo"}]})", "owner 'ghost'"},
        {R"({"users": [{"login": "a"}], "repositories": [{"full_name": "a"}]})", "repositories[0].full_name"},
        {R"({"users": [{"login": "a"}], "installations": [{"account": "a", "repositories": ["a/none"]}]})",
         "installations[0].repositories[0]"},
        {R"({"users": [{"login": "a"}], "installations": [{"account": "a", "repository_selection": "some"}]})",
         "repository_selection"},
        {R"({"users": [{"login": "a"}], "deployments": [{"repository": "a/none"}]})",
         "deployments[0].repository"},
        {R"({"users": [{"login": "a"}], "repositories": [{"full_name": "a/r"}],
            "deployments": [{"repository": "a/r", "statuses": [{"description": "no state"}]}]})",
         "deployments[0].statuses[0].state"},
        {R"({"users": [{"login": "a"}], "repositories": [{"full_name": "a/r"}],
            "deployments": [{"repository": "a/r", "createdAt": "yesterday"}]})",
         "deployments[0].createdAt"},
        {R"({"users": [{"login": "a"}], "tokens": [{"login": "a"}]})", "tokens[0].accessToken"},
        {R"({"deviceFlow": {"login": "nobody"}})", "deviceFlow.login"},
        {R"({"deviceFlow": {"interval": 2.5}})", "deviceFlow.interval"},
        {R"({"generate": {"users": -1}})", "generate.users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // A new simulator for each row keeps a user or repository from one scenario from
        // satisfying a reference in the next.
        sim::GitHubSimulator sim;
        QString error;
        EXPECT_FALSE(sim.loadScenario(parse(c.scenario), &error));
        // Matching a fragment leaves the rest of the wording free to change while still pinning
        // the place that is named.
        EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
    }
}

// A number in a time field is an offset in seconds from the simulator's clock, and a string is an
// absolute time. Both forms are mixed here in one repository.
TEST(SimScenario, RelativeAndAbsoluteTimes) {
    sim::GitHubSimulator sim;
    const double now = 1'790'000'000;
    // With a clock that stands still, -3600 means exactly now - 3600 however long the requests
    // take, so the checks below can ask for equality instead of a tolerance.
    sim.setClock([&] { return now; });
    QString error;
    ASSERT_TRUE(sim.loadScenario(parse(R"({
        "users": [{"login": "u"}],
        "repositories": [{"full_name": "u/r", "private": false}],
        "tokens": [{"login": "u", "accessToken": "ghu_u"}],
        "deployments": [
            {"repository": "u/r", "createdAt": -3600, "updatedAt": -60,
             "statuses": [{"state": "QUEUED", "createdAt": -3500}]},
            {"repository": "u/r", "createdAt": "2026-01-02T03:04:05Z",
             "statuses": [{"state": "SUCCESS"}, {"state": "INACTIVE"}]}
        ]})"),
                                 &error))
        << error.toStdString();
    ASSERT_TRUE(sim.listen());
    Client api(sim.apiURL());
    // Indexing a missing key gives an undefined value and toArray() then gives an empty array, so
    // a failed request or an error answer shows up in the size check that follows.
    const QJsonArray deployments = api.graphql("ghu_u", {sim.repositoryNodeId("u/r")})
                                       .json()["data"]["nodes"][0]["deployments"]["nodes"]
                                       .toArray();
    ASSERT_EQ(deployments.size(), 2);
    // The query sorts by creation time, newest first. One hour before the clock is later than the
    // absolute time in the other deployment, so the relative one is at index 0.
    EXPECT_EQ(deployments[0]["createdAt"].toString(), iso(now - 3600));
    EXPECT_EQ(deployments[0]["updatedAt"].toString(), iso(now - 60));
    // The status carries its own time: -3500 comes from the status entry, not the -60 of the
    // deployment around it.
    EXPECT_EQ(deployments[0]["latestStatus"]["updatedAt"].toString(), iso(now - 3500));
    EXPECT_EQ(deployments[1]["createdAt"].toString(), "2026-01-02T03:04:05Z");
    EXPECT_EQ(deployments[1]["latestStatus"]["state"].toString(), "INACTIVE")
        << "statuses are listed newest last";
    // The scenario gives this deployment no state of its own, so the value has to follow from its
    // newest status.
    EXPECT_EQ(deployments[1]["state"].toString(), "INACTIVE");
}

// Loads the same generate block twice into one simulator and compares the answers byte for byte.
// The block describes 2 x 3 x 4 = 24 repositories with 3 deployments each.
TEST(SimScenario, GeneratedWorldIsDeterministic) {
    const QJsonObject scenario = parse(R"({"generate": {"users": 2, "installationsPerUser": 3,
        "repositoriesPerInstallation": 4, "deploymentsPerRepository": 3}})");
    sim::GitHubSimulator sim;
    // Generated times may depend on the clock, so it is frozen to keep two loads at different
    // moments comparable.
    sim.setClock([] { return 1'790'000'000.0; });
    ASSERT_TRUE(sim.loadScenario(scenario));
    ASSERT_TRUE(sim.listen());
    Client api(sim.apiURL());
    // The numbers in the name are the user, the installation and the repository, here 2, 3 and 4.
    // These are the highest values the block allows, so a counter that stops one short would leave
    // this name unknown.
    const QString repository = sim.repositoryNodeId("sim-org2-3/service-004");
    ASSERT_FALSE(repository.isEmpty());
    const QByteArray first = api.graphql(sim.issueTokens("sim-user2").accessToken, {repository}).body;
    // The second query reuses the node id from the first load, so ids have to be stable as well as
    // contents. The token is issued anew because loading a scenario discards the earlier ones. The
    // rateLimit block is part of the compared body too.
    ASSERT_TRUE(sim.loadScenario(scenario));
    const QByteArray second = api.graphql(sim.issueTokens("sim-user2").accessToken, {repository}).body;
    EXPECT_EQ(first, second);
    EXPECT_EQ(QJsonDocument::fromJson(first)["data"]["nodes"][0]["deployments"]["nodes"].toArray().size(), 3);

    const QJsonObject listing =
        api.getWithToken("user/installations", sim.issueTokens("sim-user1").accessToken).json();
    EXPECT_EQ(listing.value("total_count").toInt(), 3);
    const QJsonArray installations = listing.value("installations").toArray();
    // A user's first installation is on the user's own account and the second on an organization,
    // numbered by user and then by installation.
    EXPECT_EQ(installations[0]["account"]["login"].toString(), "sim-user1");
    EXPECT_EQ(installations[1]["account"]["login"].toString(), "sim-org1-2");
    EXPECT_EQ(installations[1]["account"]["type"].toString(), "Organization");
}

// Walks each scenario file through the path a real client takes: sign in by device flow, list
// installations, list their repositories, then query deployments for all of them at once.
TEST(SimScenario, ShippedScenariosLoadAndServe) {
    for (const char* name : {"basic.json", "demo.json"}) {
        SCOPED_TRACE(name);
        sim::GitHubSimulator sim;
        QString error;
        // GITHUB_SIM_SCENARIOS has to be a string literal, because it is joined to the slash at
        // compile time. ASSERT leaves the whole test, so a failure in the first file means the
        // second is not tried.
        ASSERT_TRUE(sim.loadScenarioFile(QStringLiteral(GITHUB_SIM_SCENARIOS "/") + name, &error))
            << error.toStdString();
        ASSERT_TRUE(sim.listen());
        Client web(sim.webURL());
        const QJsonObject code = web.postForm("login/device/code", {{"client_id", "Iv1.simulator"}}).json();
        // Approving before the token request lets a single poll succeed; the test has no loop for
        // an authorization that is still pending.
        ASSERT_TRUE(sim.approveDevice(code.value("user_code").toString()));
        const QString token = web.postForm("login/oauth/access_token",
                                           {{"client_id", "Iv1.simulator"},
                                            {"device_code", code.value("device_code").toString()},
                                            {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}})
                                  .json()
                                  .value("access_token")
                                  .toString();
        Client api(sim.apiURL());
        const QJsonArray installations =
            api.getWithToken("user/installations", token).json().value("installations").toArray();
        EXPECT_GE(installations.size(), 2);
        QStringList ids;
        for (const QJsonValue& installation : installations) {
            // toInteger() keeps the full 64-bit id. One page of up to 100 repositories is
            // requested and no further page is followed, so a scenario with larger installations
            // would be covered in part.
            const QString path = "user/installations/" + QString::number(installation["id"].toInteger()) +
                                 "/repositories?per_page=100";
            for (const QJsonValue& repository :
                 api.getWithToken(path, token).json().value("repositories").toArray())
                ids << repository["node_id"].toString();
        }
        const QJsonObject answer = api.graphql(token, ids).json();
        EXPECT_FALSE(answer.contains("errors")) << QJsonDocument(answer).toJson().toStdString();
        // The answer must have one node for each id sent. The check above for an errors key
        // catches ids that were listed but could not be resolved.
        EXPECT_EQ(answer["data"]["nodes"].toArray().size(), ids.size());
    }
}

TEST(SimScenario, FileErrors) {
    sim::GitHubSimulator sim;
    QString error;
    EXPECT_FALSE(sim.loadScenarioFile("/nonexistent/scenario.json", &error));
    // The path has to be in the message, since the caller may have taken it from a setting or a
    // command line.
    EXPECT_TRUE(error.contains("/nonexistent/scenario.json"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("broken.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The array is opened and never closed, so the parser fails partway in. The message must then
    // give both the file name and the offset. Closing the file first makes sure the bytes are on
    // disk before the load reads them.
    file.write("{\"users\": [}");
    file.close();
    EXPECT_FALSE(sim.loadScenarioFile(file.fileName(), &error));
    EXPECT_TRUE(error.contains("broken.json")) << error.toStdString();
    EXPECT_TRUE(error.contains("offset")) << error.toStdString();
}

TEST(SimScenario, AutoProgressMovesDeploymentsToResults) {
    sim::GitHubSimulator sim;
    QString error;
    // A fast timer: the demo's four seconds would make this test slow for nothing.
    ASSERT_TRUE(sim.loadScenario(parse(R"({"users": [{"login": "d"}],
        "repositories": [{"full_name": "d/one"}, {"full_name": "d/two"}],
        "installations": [{"account": "d"}],
        "tokens": [{"login": "d", "accessToken": "ghu_d"}],
        "autoProgress": {"everySeconds": 0.01, "seed": 3}})"),
                                 &error))
        << error.toStdString();
    ASSERT_TRUE(sim.listen());
    Client api(sim.apiURL());
    const QStringList ids{sim.repositoryNodeId("d/one"), sim.repositoryNodeId("d/two")};
    // Both collections grow across polls. A state that lasts only a moment stays in seen once a
    // poll has met it, and finished gains an entry each time a poll sees a completed deployment.
    QSet<QString> seen;
    QStringList finished;
    // No clock is set here because progress runs on a real timer. Each graphql() call spins the
    // event loop, which gives that timer its chance to fire between polls.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QJsonArray nodes = api.graphql("ghu_d", ids).json()["data"]["nodes"].toArray();
            for (const QJsonValue& node : nodes) {
                for (const QJsonValue& deployment : node["deployments"]["nodes"].toArray()) {
                    const QString state = deployment["latestStatus"]["state"].toString();
                    seen.insert(state);
                    // A result counts once it also has a log URL, so the wait covers the link as
                    // well as the final state.
                    if ((state == "SUCCESS" || state == "FAILURE") &&
                        !deployment["latestStatus"]["logUrl"].toString().isEmpty())
                        finished << deployment["id"].toString();
                }
            }
            return seen.contains("QUEUED") && seen.contains("IN_PROGRESS") && finished.size() >= 3;
        },
        10000))
        << QStringList(seen.values()).join(',').toStdString();
    // WAITING is not part of the wait condition. It must have turned up in some poll by the time
    // the other states and three results were seen.
    EXPECT_TRUE(seen.contains("WAITING"));
}

} // namespace
