/*
 * Checks the simulator's GraphQL endpoint over real HTTP, with the simulator object living in the
 * test process. The fixture loads a small scenario, starts listening and hands the tests a client.
 * Tests then mix two ways in: requests through the client, and direct calls on the simulator that
 * change deployments, rate limits or the clock between requests. Time comes from a variable the
 * tests set, so timestamps and rate limit windows can be compared exactly. A last test without the
 * fixture loads a large generated world and puts limits on load and answer times.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Whole seconds with a literal Z: a value with milliseconds or a numeric offset does not match.
const QRegularExpression IsoTime("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$");

// Gives the text form expected in answers. The cast drops any fraction of a second, and because
// the time is in UTC, Qt::ISODate ends it with Z.
QString iso(double unixSeconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(unixSeconds), Qt::UTC).toString(Qt::ISODate);
}

// Fills in only the three fields the tests care about and leaves the rest of NewDeployment at its
// defaults. The creation time is not set here: it comes from the simulator's clock when
// addDeployment runs.
sim::NewDeployment deployment(const QString& repository, const QString& environment,
                              const QString& state = QStringLiteral("QUEUED")) {
    sim::NewDeployment wanted;
    wanted.repository = repository;
    wanted.environment = environment;
    wanted.state = state;
    return wanted;
}

// GoogleTest builds a new fixture for each test, so points spent, states changed and clock moves
// in one test do not reach the next. In the scenario, ana can use the installation that grants
// org/app and org/busy, bo has no installation, org/secret is granted to nobody and org/open is
// public.
class SimGraphQL : public ::testing::Test {
public:
    void SetUp() override {
        // The clock must be in place before the scenario is loaded, because negative times in the
        // scenario are offsets from it: -60 becomes start - 60. The lambda reads the member at
        // each call, so assigning to it moves the simulator's time.
        sim.setClock([this] { return now; });
        QString error;
        ASSERT_TRUE(sim.loadScenario(QJsonDocument::fromJson(R"({
                "users": [{"id": 61, "login": "ana"}, {"id": 62, "login": "bo"}],
                "organizations": [{"login": "org"}],
                "repositories": [
                    {"id": 71, "full_name": "org/app"},
                    {"id": 72, "full_name": "org/busy"},
                    {"id": 73, "full_name": "org/secret"},
                    {"id": 74, "full_name": "org/open", "private": false}
                ],
                "installations": [{"id": 81, "account": "org", "repository_selection": "selected",
                                   "repositories": ["org/app", "org/busy"], "users": ["ana"]}],
                "tokens": [{"login": "ana", "accessToken": "ghu_ana"}, {"login": "bo", "accessToken": "ghu_bo"}],
                "deployments": [
                    {"id": 901, "repository": "org/app", "environment": "production", "createdAt": -7200,
                     "commitOid": "1111111111111111111111111111111111111111", "creator": "ana",
                     "statuses": [{"state": "in_progress", "createdAt": -7100},
                                  {"state": "SUCCESS", "description": "Deployed", "createdAt": -7000,
                                   "environmentUrl": "https://app.example.test/"}]},
                    {"id": 902, "repository": "org/app", "environment": "staging", "latestEnvironment": "staging-2",
                     "createdAt": "2026-09-01T10:00:00Z", "creator": null, "state": null},
                    {"id": 903, "repository": "org/app", "environment": "production", "createdAt": -60,
                     "statuses": [{"state": "FAILURE", "description": null, "logUrl": null, "createdAt": -30}]}
                ]
            })")
                                         .object(),
                                     &error))
            << error.toStdString();
        // 25 deployments on one repository: more than a page of 20.
        for (int i = 0; i < 25; ++i) {
            // Moves the clock 100 seconds per deployment, which gives each one its own creation
            // time and makes the order certain. env-0 is created at start - 100000 and env-24 at
            // start - 97600, so all of them lie in the past once the clock is back at start.
            now = start - 100000 + i * 100;
            sim.addDeployment(deployment("org/busy", QStringLiteral("env-%1").arg(i)));
        }
        // Without this the tests would begin with the clock at start - 97600, and expectations
        // built from start would be wrong.
        now = start;
        ASSERT_TRUE(sim.listen());
        // The client needs the address of a listening server, so this has to come after listen().
        api = std::make_unique<Client>(sim.apiURL());
        app = sim.repositoryNodeId("org/app");
    }

    // The node argument is the position of the repository id in the request, since answers keep
    // the order of the ids asked for. A missing key or a null node gives an empty array instead of
    // a crash, so callers check the size before they index.
    QJsonArray deploymentsOf(const QJsonObject& answer, int node) {
        return answer.value("data")["nodes"][node]["deployments"]["nodes"].toArray();
    }

    // 2026-09-21T14:13:20Z. Declaration order matters here: the next member is initialized from
    // this one, and the client is declared after the simulator so that it is destroyed first.
    const double start = 1'790'000'000;
    double now = start;
    sim::GitHubSimulator sim;
    std::unique_ptr<Client> api;
    QString app;
};

TEST_F(SimGraphQL, AnswerShapeWithAnUnknownId) {
    const Reply reply = api->graphql("ghu_ana", {app, "R_doesNotExist", sim.repositoryNodeId("org/busy")});
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.header("Content-Type").startsWith("application/json; charset=utf-8"));
    const QJsonObject answer = reply.json();
    const QJsonArray nodes = answer.value("data")["nodes"].toArray();
    ASSERT_EQ(nodes.size(), 3);
    // An id that cannot be resolved leaves a null in its place, so the third id is still found at
    // index 2. The error below points to the same position through its path.
    EXPECT_TRUE(nodes[1].isNull());
    EXPECT_EQ(nodes[2]["nameWithOwner"].toString(), "org/busy");

    const QJsonArray errors = answer.value("errors").toArray();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0]["type"].toString(), "NOT_FOUND");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(errors[0]["path"].toArray(), (QJsonArray{"nodes", 1}));
    EXPECT_EQ(errors[0]["message"].toString(),
              "Could not resolve to a node with the global id of 'R_doesNotExist'");

    const QJsonObject repository = nodes[0].toObject();
    EXPECT_EQ(repository.value("id").toString(), app);
    EXPECT_EQ(repository.value("nameWithOwner").toString(), "org/app");
    EXPECT_EQ(repository.value("url").toString(), sim.webURL().toString() + "org/app");

    // Newest first: 903 (a minute old), 901 (two hours old), 902 (weeks old, listed between them).
    const QJsonArray deployments = deploymentsOf(answer, 0);
    // The sizes are asserted, not just expected, because the lines below index into the array.
    ASSERT_EQ(deployments.size(), 3);
    const QJsonObject failed = deployments[0].toObject();
    EXPECT_EQ(failed.value("state").toString(), "FAILURE");
    EXPECT_EQ(failed.value("createdAt").toString(), iso(start - 60));
    EXPECT_TRUE(failed.value("latestStatus")["description"].isNull());
    EXPECT_TRUE(failed.value("latestStatus")["logUrl"].isNull());
    EXPECT_EQ(failed.value("latestStatus")["environment"].toString(), "production");

    // Deployment 902 has no status at all, so its state and latestStatus are null. Its
    // latestEnvironment comes from the scenario and differs from its environment, "staging".
    const QJsonObject bare = deployments[2].toObject();
    EXPECT_EQ(bare.value("createdAt").toString(), "2026-09-01T10:00:00Z");
    EXPECT_TRUE(bare.value("state").isNull());
    EXPECT_TRUE(bare.value("creator").isNull());
    EXPECT_TRUE(bare.value("latestStatus").isNull());
    EXPECT_EQ(bare.value("latestEnvironment").toString(), "staging-2");

    // Deployment 901 succeeded and still counts as ACTIVE, although 903 is newer in the same
    // environment: 903 failed, and a failure does not replace a running deployment.
    const QJsonObject live = deployments[1].toObject();
    EXPECT_EQ(live.value("state").toString(), "ACTIVE");
    EXPECT_EQ(live.value("commitOid").toString(), QString(40, '1'));
    EXPECT_EQ(live.value("creator")["login"].toString(), "ana");
    EXPECT_EQ(live.value("environment").toString(), "production");
    const QJsonObject status = live.value("latestStatus").toObject();
    EXPECT_EQ(status.value("state").toString(), "SUCCESS");
    EXPECT_EQ(status.value("description").toString(), "Deployed");
    EXPECT_EQ(status.value("environmentUrl").toString(), "https://app.example.test/");
    // The scenario gives this status no logUrl, so the simulator makes one up under its own web
    // address. Status 903 sets it to null explicitly, and there it stays null.
    EXPECT_TRUE(
        status.value("logUrl").toString().startsWith(sim.webURL().toString() + "org/app/actions/runs/"));
    // The time of the later of the two statuses, 7000 seconds back, not that of the in_progress
    // one at 7100.
    EXPECT_EQ(status.value("updatedAt").toString(), iso(start - 7000));
    for (const char* key : {"id", "createdAt", "updatedAt"})
        EXPECT_FALSE(live.value(key).toString().isEmpty()) << key;
    EXPECT_TRUE(IsoTime.match(live.value("updatedAt").toString()).hasMatch());

    const QJsonObject rateLimit = answer.value("data")["rateLimit"].toObject();
    EXPECT_EQ(rateLimit.value("cost").toInt(), 1);
    // The first query of the window costs one point out of 5000, and the window ends 3600 seconds
    // after the clock's current time.
    EXPECT_EQ(rateLimit.value("remaining").toInt(), 4999);
    EXPECT_EQ(rateLimit.value("resetAt").toString(), iso(start + 3600));
}

TEST_F(SimGraphQL, AtMostFirstAndOrderFollowsTheQuery) {
    const QString busy = sim.repositoryNodeId("org/busy");
    const QJsonArray newest = deploymentsOf(api->graphql("ghu_ana", {busy}).json(), 0);
    // 25 deployments exist and the query asks for 20, so the newest page runs from env-24 down to
    // env-5 and leaves out env-0 to env-4.
    ASSERT_EQ(newest.size(), 20);
    EXPECT_EQ(newest.first()["environment"].toString(), "env-24");
    EXPECT_EQ(newest.last()["environment"].toString(), "env-5");

    // Without direction: DESC GitHub hands out the oldest first.
    QString ascending = DeploymentsQuery;
    // If the text of DeploymentsQuery changes and this string is no longer found, replace() does
    // nothing and the check for env-0 fails. The replacement further down depends on the text in
    // the same way.
    ascending.replace("orderBy: {field: CREATED_AT, direction: DESC}", "orderBy: {field: CREATED_AT}");
    const QJsonArray oldest = deploymentsOf(api->graphql("ghu_ana", {busy}, ascending).json(), 0);
    ASSERT_EQ(oldest.size(), 20);
    EXPECT_EQ(oldest.first()["environment"].toString(), "env-0");

    QString five = DeploymentsQuery;
    five.replace("deployments(first: 20", "deployments(first: 5");
    EXPECT_EQ(deploymentsOf(api->graphql("ghu_ana", {busy}, five).json(), 0).size(), 5);
}

TEST_F(SimGraphQL, VisibilityFollowsInstallations) {
    const QJsonObject answer =
        api->graphql("ghu_bo", {app, sim.repositoryNodeId("org/secret"), sim.repositoryNodeId("org/open")})
            .json();
    const QJsonArray nodes = answer.value("data")["nodes"].toArray();
    // A repository the user may not see is answered just like an unknown id, with a null and an
    // error. org/open is visible without an installation because it is public.
    EXPECT_TRUE(nodes[0].isNull()) << "bo sees no installation that grants org/app";
    EXPECT_TRUE(nodes[1].isNull());
    EXPECT_EQ(nodes[2]["nameWithOwner"].toString(), "org/open");
    EXPECT_EQ(answer.value("errors").toArray().size(), 2);
}

TEST_F(SimGraphQL, StateChangesShowInTheNextAnswer) {
    now = start + 50;
    // States are accepted in lower case here and in addDeployment below, while answers give them
    // in upper case.
    ASSERT_TRUE(sim.setDeploymentState(903, "success", "Fixed"));
    const QJsonArray changed = deploymentsOf(api->graphql("ghu_ana", {app}).json(), 0);
    EXPECT_EQ(changed[0]["state"].toString(), "ACTIVE");
    EXPECT_EQ(changed[0]["updatedAt"].toString(), iso(start + 50));
    EXPECT_EQ(changed[0]["latestStatus"]["description"].toString(), "Fixed");
    // Deployment 901 was ACTIVE until 903 succeeded in production, its own environment. Only one
    // of the two stays active.
    EXPECT_EQ(changed[1]["state"].toString(), "INACTIVE") << "the older production deployment is superseded";
    EXPECT_TRUE(changed[2]["state"].isNull()) << "staging is another environment";

    now = start + 60;
    const qint64 id = sim.addDeployment(deployment("org/app", "preview", "queued"));
    // New ids continue above the highest one in the scenario, so they cannot clash with 901 to
    // 903.
    ASSERT_GT(id, 903);
    const QJsonArray added = deploymentsOf(api->graphql("ghu_ana", {app}).json(), 0);
    EXPECT_EQ(added[0]["environment"].toString(), "preview");
    EXPECT_EQ(added[0]["state"].toString(), "QUEUED");
    EXPECT_EQ(added[0]["createdAt"].toString(), iso(start + 60));
    // Unknown targets are reported through the return value: false for a deployment id that does
    // not exist, 0 for a repository that does not exist.
    EXPECT_FALSE(sim.setDeploymentState(123456, "SUCCESS"));
    EXPECT_EQ(sim.addDeployment(deployment("org/missing", "production")), 0);
}

TEST_F(SimGraphQL, RateLimitFallsThenRefusesThenResets) {
    EXPECT_EQ(api->graphql("ghu_ana", {app}).json().value("data")["rateLimit"]["remaining"].toInt(), 4999);
    const Reply second = api->graphql("ghu_ana", {app});
    EXPECT_EQ(second.json().value("data")["rateLimit"]["remaining"].toInt(), 4998);
    EXPECT_EQ(second.header("x-ratelimit-remaining"), "4998");
    EXPECT_EQ(second.header("x-ratelimit-resource"), "graphql");
    EXPECT_EQ(sim.graphQLPointsUsed("ana"), 2);
    EXPECT_EQ(sim.graphQLPointsUsed("bo"), 0);

    ASSERT_TRUE(sim.setRateLimitRemaining("ana", 1));
    // Uses up the one point left. The query is still answered and reports 0 remaining; only the
    // one after it is refused.
    EXPECT_EQ(api->graphql("ghu_ana", {app}).json().value("data")["rateLimit"]["remaining"].toInt(), 0);
    const Reply limited = api->graphql("ghu_ana", {app});
    // GraphQL reports an exhausted limit in the body with status 200. The REST routes answer 403
    // instead.
    EXPECT_EQ(limited.status, 200);
    EXPECT_EQ(limited.header("x-ratelimit-remaining"), "0");
    const QJsonObject body = limited.json();
    EXPECT_FALSE(body.contains("data"));
    EXPECT_EQ(body.value("errors")[0]["type"].toString(), "RATE_LIMITED");
    EXPECT_EQ(body.value("errors")[0]["message"].toString(), "API rate limit exceeded for user ID 61.");
    // Two queries before the limit was changed and one after it. Neither setRateLimitRemaining nor
    // the refused query adds to the count.
    EXPECT_EQ(sim.graphQLPointsUsed("ana"), 3);
    EXPECT_EQ(api->graphql("ghu_bo", {app}).json().value("data")["rateLimit"]["remaining"].toInt(), 4999)
        << "limits are per user";

    // The window opened by the first query ends at exactly start + 3600, and a query in that very
    // second already gets a full budget of 5000 and spends one point.
    now = start + 3600;
    EXPECT_EQ(api->graphql("ghu_ana", {app}).json().value("data")["rateLimit"]["remaining"].toInt(), 4999);
}

TEST_F(SimGraphQL, RateLimitingOffAnswersNull) {
    sim.setRateLimitingEnabled(false);
    const Reply reply = api->graphql("ghu_ana", {app});
    const QJsonObject data = reply.json().value("data").toObject();
    // The key has to be present with a null value. isNull() alone would not prove that a null was
    // sent, so contains() is checked first.
    ASSERT_TRUE(data.contains("rateLimit"));
    EXPECT_TRUE(data.value("rateLimit").isNull());
    EXPECT_EQ(data.value("nodes").toArray().size(), 1);
    EXPECT_TRUE(reply.header("x-ratelimit-remaining").isNull());
}

TEST_F(SimGraphQL, RequestsItCannotAnswer) {
    // Sent with post() because graphql() takes a token, and this request must carry no
    // Authorization header.
    const Reply anonymous =
        api->post("graphql", R"({"query":"{viewer{login}}"})", {{"Content-Type", "application/json"}});
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(api->graphql("ghu_revoked_or_unknown", {app}).status, 401);

    const Reply other = api->graphql("ghu_ana", {}, "query { viewer { login } }");
    EXPECT_EQ(other.status, 200);
    EXPECT_FALSE(other.json().value("errors")[0]["message"].toString().isEmpty());
    EXPECT_FALSE(other.json().contains("data"));

    // The token is valid here, so the 400 comes from the body and not from authentication.
    const Reply broken = api->post("graphql", "{not json", {{"Authorization", "Bearer ghu_ana"}});
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.json().value("message").toString(), "Problems parsing JSON");

    QStringList many;
    // The same id 101 times: the limit counts ids as sent, without removing duplicates.
    for (int i = 0; i < 101; ++i)
        many << app;
    EXPECT_EQ(api->graphql("ghu_ana", many).json().value("errors")[0]["message"].toString(),
              "You may not provide more than 100 node ids; you provided 101.");
    EXPECT_EQ(sim.graphQLPointsUsed("ana"), 0) << "refused queries cost nothing";
}

TEST_F(SimGraphQL, EnterpriseClientsPostToTheSameEndpoint) {
    // GitHub Enterprise Server keeps GraphQL at /api/graphql beside REST's /api/v3/.
    Client web(sim.webURL());
    EXPECT_EQ(web.graphql("ghu_ana", {app}, DeploymentsQuery, "api/graphql").status, 200);
    EXPECT_EQ(web.graphql("ghu_ana", {app}, DeploymentsQuery, "api/v3/graphql").status, 404);
}

// Loads 5 users with 10 installations of 40 repositories each, 2000 repositories in all, with 20
// deployments per repository. It then times a batch of 20 repositories, which returns 400
// deployments.
TEST(SimGraphQLLoad, GeneratedWorldAnswersBatchesQuickly) {
    sim::GitHubSimulator sim;
    QElapsedTimer timer;
    timer.start();
    QString error;
    ASSERT_TRUE(
        sim.loadScenario(QJsonDocument::fromJson(R"({"generate": {"users": 5, "installationsPerUser": 10,
        "repositoriesPerInstallation": 40, "deploymentsPerRepository": 20}})")
                             .object(),
                         &error))
        << error.toStdString();
    // Taken before listen(), so it covers parsing and generating but no network setup.
    const qint64 loadMs = timer.elapsed();
    ASSERT_TRUE(sim.listen());
    Client api(sim.apiURL());
    const QString token = sim.issueTokens("sim-user5").accessToken;

    const QJsonArray installations =
        api.getWithToken("user/installations?per_page=100", token).json().value("installations").toArray();
    ASSERT_EQ(installations.size(), 10);
    const QString last = installations.last()["account"]["login"].toString();
    QStringList ids;
    // The second half of the last installation's repositories, service-021 to service-040. The
    // number is padded to three digits to match the generated names.
    for (int r = 21; r <= 40; ++r)
        ids << sim.repositoryNodeId(QStringLiteral("%1/service-%2").arg(last).arg(r, 3, 10, QChar('0')));
    // Stops before any timing if a name was not found, since QString() compares equal to any empty
    // id.
    ASSERT_FALSE(ids.contains(QString()));

    std::vector<qint64> micros;
    for (int round = 0; round < 15; ++round) {
        timer.restart();
        const Reply reply = api.graphql(token, ids);
        // Read before the answer is parsed and checked, so those steps stay out of the
        // measurement.
        micros.push_back(timer.nsecsElapsed() / 1000);
        ASSERT_EQ(reply.status, 200);
        const QJsonArray nodes = reply.json().value("data")["nodes"].toArray();
        ASSERT_EQ(nodes.size(), 20);
        for (const QJsonValue& node : nodes)
            ASSERT_EQ(node["deployments"]["nodes"].toArray().size(), 20);
    }
    std::sort(micros.begin(), micros.end());
    // With 15 rounds this is the eighth fastest, so a slow first request or a few stalls do not
    // decide the result.
    const qint64 median = micros[micros.size() / 2];
    std::printf(
        "generated 2000 repositories / 40000 deployments in %lld ms; batch of 20 round trip median %lld us\n",
        static_cast<long long>(loadMs), static_cast<long long>(median));
    // A quadratic scan over 40,000 deployments would miss these by orders of magnitude. ASan
    // builds allocate about ten times slower, and CI machines are shared.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(loadMs, 8000);
    EXPECT_LT(median, 60000);
#else
    EXPECT_LT(loadMs, 1500);
    // The load limit is in milliseconds but this one is in microseconds: 5000 means 5 ms per
    // batch.
    EXPECT_LT(median, 5000);
#endif
}

} // namespace
