/*
 * Drives the simulator through its HTTP control endpoints and checks the effect from another side:
 * on the web and API addresses, or by asking the simulator object directly. Each test starts with
 * a freshly loaded small scenario and two clients, one for the web address and one for the control
 * address. The scripted session is one long chain in which later steps use the token, deployment
 * and request log left by earlier ones, so its order matters. The other tests cover pausing,
 * replacing the scenario and refused calls.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

class SimControlApi : public ::testing::Test {
public:
    void SetUp() override {
        QString error;
        // The repository and the installation belong to sam; alt is a plain second user, so the
        // session can sign in as one account and read sam's deployment as the other.
        ASSERT_TRUE(sim.loadScenario(QJsonDocument::fromJson(R"({"clientId": "Iv1.test",
            "users": [{"id": 3, "login": "sam"}, {"id": 4, "login": "alt"}],
            "repositories": [{"full_name": "sam/site"}],
            "installations": [{"account": "sam"}]})")
                                         .object(),
                                     &error))
            << error.toStdString();
        // A failed ASSERT here leaves both client pointers null; gtest then skips the test body,
        // so no test dereferences them.
        ASSERT_TRUE(sim.listen());
        web = std::make_unique<Client>(sim.webURL());
        control = std::make_unique<Client>(sim.controlURL());
    }

    // Posts a JSON object and returns the parsed answer. The status is checked with EXPECT, so a
    // mismatch is reported but the caller still runs on with whatever body came back.
    QJsonObject call(const QString& endpoint, const QJsonObject& body = {}, int expectedStatus = 200) {
        const Reply reply =
            control->post(endpoint, QJsonDocument(body).toJson(), {{"Content-Type", "application/json"}});
        EXPECT_EQ(reply.status, expectedStatus) << endpoint.toStdString() << ": " << reply.body.toStdString();
        return reply.json();
    }

    // Returns the token or the error object alike and leaves the status unchecked; callers look up
    // the field they expect.
    QJsonObject poll(const QString& deviceCode) {
        return web
            ->postForm("login/oauth/access_token",
                       {{"client_id", "Iv1.test"},
                        {"device_code", deviceCode},
                        {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}})
            .json();
    }

    sim::GitHubSimulator sim;
    std::unique_ptr<Client> web;
    std::unique_ptr<Client> control;
};

TEST_F(SimControlApi, ScriptedSession) {
    const QJsonObject index = control->get("").json();
    EXPECT_EQ(index.value("api").toString(), sim.apiURL().toString());
    EXPECT_TRUE(index.value("endpoints").toArray().contains("GET /_sim/pending"));

    const QJsonObject code = web->postForm("login/device/code", {{"client_id", "Iv1.test"}}).json();
    const QString userCode = code.value("user_code").toString();
    EXPECT_EQ(control->get("pending").json().value("pending").toArray(), QJsonArray{userCode});
    // Approving as alt decides whose token the following poll collects, which GET user then
    // confirms.
    call("approve", {{"userCode", userCode}, {"login", "alt"}});
    const QString token = poll(code.value("device_code").toString()).value("access_token").toString();
    Client api(sim.apiURL());
    EXPECT_EQ(api.getWithToken("user", token).json().value("login").toString(), "alt");
    EXPECT_TRUE(control->get("secrets").json().value("secrets").toArray().contains(token));

    const qint64 id =
        call("deployments", {{"repository", "sam/site"}, {"environment", "docs"}}).value("id").toInteger();
    // A missing id reads as 0, so this stops the test before a state is posted for no deployment.
    ASSERT_GT(id, 0);
    // The state goes in as lower-case "failure" and must come out of GraphQL as "FAILURE".
    call("deployment-state", {{"id", id}, {"state", "failure"}, {"description", "Broken link"}});
    const QString node = sim.repositoryNodeId("sam/site");
    // Read with a token of sam's, so that this query does not count against alt, whose points are
    // checked below.
    const QJsonObject deployment = api.graphql(sim.issueTokens("sam").accessToken, {node})
                                       .json()["data"]["nodes"][0]["deployments"]["nodes"][0]
                                       .toObject();
    EXPECT_EQ(deployment.value("environment").toString(), "docs");
    EXPECT_EQ(deployment.value("latestStatus")["state"].toString(), "FAILURE");
    EXPECT_EQ(deployment.value("latestStatus")["description"].toString(), "Broken link");

    // The first GraphQL query made as alt: one point used, 4999 left.
    EXPECT_EQ(api.graphql(token, {node}).status, 200);
    const QJsonObject stats = control->get("stats?login=alt").json();
    EXPECT_EQ(stats.value("graphQLPointsUsed").toInt(), 1);
    EXPECT_EQ(stats.value("graphQLRemaining").toInt(), 4999);
    EXPECT_EQ(stats.value("coreRemaining").toInt(), 4999) << "one GET /user so far";
    call("rate-limit", {{"login", "alt"}, {"remaining", 0}});
    EXPECT_EQ(api.graphql(token, {node}).json()["errors"][0]["type"].toString(), "RATE_LIMITED");

    // The prefix is matched against the whole request path, so it includes "/api". The fault must
    // not outlast the next request: the second GET of the same path, after the revocation, expects
    // 401 and not 502.
    call("fault",
         {{"pathPrefix", "/api/user"}, {"status", 502}, {"headers", QJsonObject{{"retry-after", "1"}}}});
    const Reply faulty = api.getWithToken("user", token);
    EXPECT_EQ(faulty.status, 502);
    EXPECT_EQ(faulty.header("retry-after"), "1");

    call("revoke", {{"accessToken", token}});
    EXPECT_EQ(api.getWithToken("user", token).status, 401);

    const QJsonArray recorded = control->get("requests").json().value("requests").toArray();
    ASSERT_FALSE(recorded.isEmpty());
    for (const QJsonValue& request : recorded)
        EXPECT_FALSE(request["path"].toString().startsWith("/_sim")) << "control calls are not recorded";
    // The index was fetched before the device code, yet the code request comes first in the log.
    EXPECT_EQ(recorded[0]["path"].toString(), "/login/device/code");
    EXPECT_EQ(recorded[0]["form"][0].toArray(), (QJsonArray{"client_id", "Iv1.test"}));
    EXPECT_EQ(control->sendCustom("requests", "DELETE").status, 200);
    EXPECT_TRUE(sim.requests().isEmpty());
}

TEST_F(SimControlApi, PauseAndResumeOverHttp) {
    call("pause");
    EXPECT_TRUE(sim.isPaused());
    EXPECT_FALSE(web->get("login/device", {}, 150).finished);
    // Resuming goes over HTTP too, so the control side has to keep answering while the web side is
    // paused.
    call("resume");
    EXPECT_FALSE(sim.isPaused());
    EXPECT_EQ(web->get("login/device").status, 200);
}

TEST_F(SimControlApi, ReplacesTheScenario) {
    // A misspelt key is refused by name with 422 instead of being ignored.
    const QJsonObject refused = call("scenario", {{"users", QJsonArray{QJsonObject{{"logn", "typo"}}}}}, 422);
    EXPECT_TRUE(refused.value("error").toString().contains("logn"))
        << refused.value("error").toString().toStdString();
    EXPECT_FALSE(sim.repositoryNodeId("sam/site").isEmpty())
        << "a refused scenario leaves the world as it was";

    // An accepted scenario replaces the world and does not add to it: sam/site is gone, and the
    // new user can be issued tokens although no id was given.
    call("scenario", {{"users", QJsonArray{QJsonObject{{"login", "new"}}}}});
    EXPECT_TRUE(sim.repositoryNodeId("sam/site").isEmpty());
    EXPECT_FALSE(call("tokens", {{"login", "new"}}).value("accessToken").toString().isEmpty());
}

TEST_F(SimControlApi, RefusesWhatItCannotDo) {
    struct Case {
        const char* endpoint;
        QByteArray body;
        int status;
    };
    // Unknown codes, tokens, repositories, ids, logins and endpoints give 404; a body that does
    // not parse gives 400. Bodies are raw bytes because call() could not send broken JSON.
    const Case cases[] = {
        {"approve", R"({"userCode": "NONE-NONE"})", 404},
        {"deny", R"({"userCode": "NONE-NONE"})", 404},
        {"revoke", R"({"accessToken": "ghu_unknown"})", 404},
        {"deployments", R"({"repository": "nobody/nothing"})", 404},
        {"deployment-state", R"({"id": 424242, "state": "SUCCESS"})", 404},
        {"tokens", R"({"login": "ghost"})", 404},
        {"approve", "not json", 400},
        {"no-such-endpoint", "{}", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const Reply reply = control->post(c.endpoint, c.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_FALSE(reply.json().value("ok").toBool());
        // A missing "ok" also reads as false, so the error text is what shows that the refusal was
        // explained.
        EXPECT_FALSE(reply.json().value("error").toString().isEmpty());
    }
}

} // namespace
