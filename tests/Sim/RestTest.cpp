/*
 * Checks the simulator's REST routes over real HTTP: paging, the fields of each answer, who may
 * see what, authentication, API versions and rate limit headers. The fixture loads a scenario that
 * mixes hand-made accounts with one generated user, starts the server and keeps a token for the
 * generated user. Most tests run a request and compare status, headers and JSON, often from a
 * table of cases. The clock is a variable in the fixture, so the Date header and the reset times
 * have exact expected values.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// The accounts split the work: the generated user owns enough repositories to fill several pages,
// lee can use the corp installation, and max has a valid token but no installation. Each test gets
// a fresh simulator, so a revoked token or an emptied budget stays within its test.
class SimRest : public ::testing::Test {
public:
    void SetUp() override {
        // Reads the member at each call, so a test can let time pass by adding to it.
        sim.setClock([this] { return now; });
        QString error;
        // One generated user whose own installation grants 150 repositories, plus a hand-made
        // organization installation that only one of two users can see.
        ASSERT_TRUE(sim.loadScenario(QJsonDocument::fromJson(R"({
                "users": [{"id": 21, "login": "lee"}, {"id": 22, "login": "max"}],
                "organizations": [{"id": 31, "login": "corp", "avatar_url": null}],
                "repositories": [{"id": 41, "full_name": "corp/tool", "description": "Internal <tool>"}],
                "installations": [{"id": 51, "account": "corp", "repository_selection": "selected",
                                   "repositories": ["corp/tool"], "users": ["lee"]}],
                "tokens": [{"login": "lee", "accessToken": "ghu_lee"}, {"login": "max", "accessToken": "ghu_max"}],
                "generate": {"users": 1, "installationsPerUser": 1, "repositoriesPerInstallation": 150,
                             "deploymentsPerRepository": 0}
            })")
                                         .object(),
                                     &error))
            << error.toStdString();
        ASSERT_TRUE(sim.listen());
        api = std::make_unique<Client>(sim.apiURL());
        // The generated user has no token in the scenario, so one is issued here.
        generatedToken = sim.issueTokens("sim-user1").accessToken;
    }

    // The simulator's clock reads this member, so it is declared before the simulator and outlives
    // it.
    double now = 1'790'000'000;
    sim::GitHubSimulator sim;
    std::unique_ptr<Client> api;
    QString generatedToken;
};

TEST_F(SimRest, RepositoryPages) {
    const Reply installations = api->getWithToken("user/installations", generatedToken);
    ASSERT_EQ(installations.status, 200);
    const QJsonArray list = installations.json().value("installations").toArray();
    ASSERT_EQ(list.size(), 1);
    // The id of the generated installation is not fixed in the scenario, so it is read from the
    // first answer. The path has no leading slash because it is also appended to the API address
    // below.
    const QString base =
        "user/installations/" + QString::number(list[0].toObject().value("id").toInteger()) + "/repositories";

    struct Case {
        const char* query;
        int count;
        const char* firstName;
        bool hasNext;
    };
    // The page size is 30 by default and 100 at most; zero or text falls back to 30, and a page of
    // zero or below counts as the first. With 150 repositories, ?page=5 skips 120 and returns the
    // last 30, so there is no next page. ?per_page=7&page=22 skips 147 and returns the remaining
    // 3, from service-148.
    const Case cases[] = {
        {"?per_page=100", 100, "service-001", true},
        {"?per_page=100&page=2", 50, "service-101", false},
        {"?per_page=100&page=3", 0, nullptr, false},
        {"", 30, "service-001", true},
        {"?page=5", 30, "service-121", false},
        {"?per_page=500", 100, "service-001", true},
        {"?per_page=0&page=0", 30, "service-001", true},
        {"?per_page=abc&page=-2", 30, "service-001", true},
        {"?per_page=7&page=22", 3, "service-148", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Reply reply = api->getWithToken(base + c.query, generatedToken);
        ASSERT_EQ(reply.status, 200);
        const QJsonObject body = reply.json();
        // The total covers the whole list, whatever the page, and stays 150 even on the empty
        // third page.
        EXPECT_EQ(body.value("total_count").toInt(), 150);
        EXPECT_EQ(body.value("repository_selection").toString(), "all");
        const QJsonArray repositories = body.value("repositories").toArray();
        ASSERT_EQ(repositories.size(), c.count);
        // The case past the end has no first name, and its array is empty, so there is nothing to
        // compare.
        if (c.firstName) {
            EXPECT_EQ(repositories[0].toObject().value("name").toString(), c.firstName);
        }
        EXPECT_EQ(reply.header("Link").contains("rel=\"next\""), c.hasNext)
            << reply.header("Link").toStdString();
    }

    const Reply first = api->getWithToken(base + "?per_page=100", generatedToken);
    // The links repeat the caller's per_page and use full addresses. With 150 repositories at 100
    // per page, page 2 is both the next and the last one.
    EXPECT_EQ(first.header("Link"), "<" + sim.apiURL().toString().toUtf8() + base.toUtf8() +
                                        "?per_page=100&page=2>; rel=\"next\", <" +
                                        sim.apiURL().toString().toUtf8() + base.toUtf8() +
                                        "?per_page=100&page=2>; rel=\"last\"");
}

TEST_F(SimRest, ShapesCarryGitHubsExtraFields) {
    const QJsonObject user = api->getWithToken("user", "ghu_lee").json();
    EXPECT_EQ(user.value("login").toString(), "lee");
    EXPECT_EQ(user.value("id").toInteger(), 21);
    EXPECT_EQ(user.value("type").toString(), "User");
    EXPECT_EQ(user.value("html_url").toString(), sim.webURL().toString() + "lee");
    // The scenario gives lee no avatar, so the simulator supplies an address of its own. The
    // organization below sets avatar_url to null, and that null is kept.
    EXPECT_TRUE(user.value("avatar_url").toString().startsWith(sim.webURL().toString()));
    EXPECT_TRUE(user.value("email").isNull());

    const QJsonObject body = api->getWithToken("user/installations", "ghu_lee").json();
    EXPECT_EQ(body.value("total_count").toInt(), 1);
    const QJsonObject installation = body.value("installations").toArray()[0].toObject();
    EXPECT_EQ(installation.value("id").toInteger(), 51);
    EXPECT_EQ(installation.value("repository_selection").toString(), "selected");
    EXPECT_EQ(installation.value("target_type").toString(), "Organization");
    EXPECT_TRUE(installation.value("permissions").isObject());
    EXPECT_TRUE(installation.value("suspended_at").isNull());
    const QJsonObject account = installation.value("account").toObject();
    EXPECT_EQ(account.value("login").toString(), "corp");
    EXPECT_EQ(account.value("type").toString(), "Organization");
    EXPECT_TRUE(account.value("avatar_url").isNull());

    const QJsonObject repositories =
        api->getWithToken("user/installations/51/repositories", "ghu_lee").json();
    const QJsonObject repository = repositories.value("repositories").toArray()[0].toObject();
    EXPECT_EQ(repository.value("full_name").toString(), "corp/tool");
    EXPECT_EQ(repository.value("id").toInteger(), 41);
    // The same id that GraphQL queries take, so a client can list repositories here and ask for
    // their deployments there.
    EXPECT_EQ(repository.value("node_id").toString(), sim.repositoryNodeId("corp/tool"));
    // The scenario does not say whether corp/tool is private, and private is the default.
    EXPECT_TRUE(repository.value("private").toBool());
    EXPECT_EQ(repository.value("html_url").toString(), sim.webURL().toString() + "corp/tool");
    EXPECT_EQ(repository.value("owner").toObject().value("login").toString(), "corp");
    EXPECT_EQ(repository.value("description").toString(), "Internal <tool>");
    EXPECT_TRUE(repository.value("license").isNull());
}

TEST_F(SimRest, InstallationsOthersCannotSee) {
    EXPECT_EQ(api->getWithToken("user/installations", "ghu_max").json().value("total_count").toInt(), 0);
    const Reply hidden = api->getWithToken("user/installations/51/repositories", "ghu_max");
    // An installation that exists but belongs to others gets the same 404 as id 999, which does
    // not exist, so the status does not reveal which ids are in use.
    EXPECT_EQ(hidden.status, 404);
    EXPECT_EQ(hidden.json().value("message").toString(), "Not Found");
    EXPECT_EQ(api->getWithToken("user/installations/999/repositories", "ghu_lee").status, 404);
    // The repository is visible to lee, but the simulator does not serve this route, even though
    // repository objects carry such an address in their url field.
    EXPECT_EQ(api->getWithToken("repos/corp/tool", "ghu_lee").status, 404);
}

TEST_F(SimRest, Authentication) {
    struct Case {
        const char* name;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int status;
        const char* message;
    };
    // Two messages are told apart. A request with no token in a supported scheme "requires
    // authentication", and the Basic header counts as that; a bearer token that is not known gives
    // "Bad credentials".
    const Case cases[] = {
        {"bearer", {{"Authorization", "Bearer ghu_lee"}}, 200, nullptr},
        {"older token scheme", {{"Authorization", "token ghu_lee"}}, 200, nullptr},
        {"none", {}, 401, "Requires authentication"},
        {"unknown", {{"Authorization", "Bearer ghu_nobody"}}, 401, "Bad credentials"},
        {"basic", {{"Authorization", "Basic Z2h1X2xlZQ=="}}, 401, "Requires authentication"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = api->get("user", c.headers);
        EXPECT_EQ(reply.status, c.status);
        if (c.message) {
            EXPECT_EQ(reply.json().value("message").toString(), c.message);
        }
    }
    // Has to come after the table, whose first two cases need this token to work. Afterwards it is
    // answered like a token that never existed.
    ASSERT_TRUE(sim.revokeToken("ghu_lee"));
    const Reply revoked = api->getWithToken("user/installations", "ghu_lee");
    EXPECT_EQ(revoked.status, 401);
    EXPECT_EQ(revoked.json().value("message").toString(), "Bad credentials");
}

TEST_F(SimRest, ApiVersionHeader) {
    struct Case {
        const char* version; // nullptr: no header
        int status;
    };
    // Only two versions are accepted. Another date is refused with 400 just like a word that is no
    // date.
    const Case cases[] = {
        {nullptr, 200}, {"2022-11-28", 200}, {"2026-03-10", 200}, {"2021-01-01", 400}, {"latest", 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "none");
        QList<std::pair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer ghu_lee"}};
        if (c.version)
            headers.push_back({"X-GitHub-Api-Version", c.version});
        const Reply reply = api->get("user", headers);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            // Without a request header the simulator picks 2022-11-28 and says so in its answer.
            EXPECT_EQ(reply.header("x-github-api-version-selected"), c.version ? c.version : "2022-11-28");
        }
    }
}

TEST_F(SimRest, EnterpriseLayoutServesTheSameRoutes) {
    // The same server under a second base path, as GitHub Enterprise Server lays out its REST API.
    Client enterprise(sim.webURL().resolved(QUrl("api/v3/")));
    const Reply reply = enterprise.getWithToken("user/installations/51/repositories", "ghu_lee");
    ASSERT_EQ(reply.status, 200);
    const QJsonObject repository = reply.json().value("repositories").toArray()[0].toObject();
    // Addresses inside the answer follow the base path the request came in on, so a client that
    // follows them stays under api/v3/.
    EXPECT_EQ(repository.value("url").toString(), sim.webURL().toString() + "api/v3/repos/corp/tool");
    EXPECT_EQ(enterprise.getWithToken("user", "ghu_lee").json().value("login").toString(), "lee");
}

TEST_F(SimRest, RateLimitHeadersCountDownPerUser) {
    const Reply first = api->getWithToken("user", "ghu_lee");
    EXPECT_EQ(first.header("x-ratelimit-limit"), "5000");
    EXPECT_EQ(first.header("x-ratelimit-remaining"), "4999");
    EXPECT_EQ(first.header("x-ratelimit-used"), "1");
    EXPECT_EQ(first.header("x-ratelimit-resource"), "core");
    // The cast matters: QByteArray::number on a double would give 1.79e+09 instead of all the
    // digits.
    EXPECT_EQ(first.header("x-ratelimit-reset"), QByteArray::number(qint64(now) + 3600));
    EXPECT_EQ(first.header("Date"), "Mon, 21 Sep 2026 14:13:20 GMT") << "Date follows the injected clock too";
    // A different route lowers the same count, because the budget belongs to the user and not to
    // the route. max still has his own.
    EXPECT_EQ(api->getWithToken("user/installations", "ghu_lee").header("x-ratelimit-remaining"), "4998");
    EXPECT_EQ(api->getWithToken("user", "ghu_max").header("x-ratelimit-remaining"), "4999");

    // Names the "core" budget of the REST routes, which is kept apart from the "graphql" one.
    ASSERT_TRUE(sim.setRateLimitRemaining("lee", 0, "core"));
    const Reply limited = api->getWithToken("user", "ghu_lee");
    EXPECT_EQ(limited.status, 403);
    EXPECT_EQ(limited.header("x-ratelimit-remaining"), "0");
    EXPECT_EQ(limited.json().value("message").toString(), "API rate limit exceeded for user ID 21.");

    // Moves exactly to the announced reset time, where the budget is full again and this request
    // takes the first point.
    now += 3600;
    EXPECT_EQ(api->getWithToken("user", "ghu_lee").header("x-ratelimit-remaining"), "4999");

    sim.setRateLimitingEnabled(false);
    const Reply unlimited = api->getWithToken("user", "ghu_lee");
    EXPECT_EQ(unlimited.status, 200);
    EXPECT_TRUE(unlimited.header("x-ratelimit-remaining").isNull());
}

} // namespace
