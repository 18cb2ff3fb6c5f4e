/*
 * Checks the life of access and refresh tokens: rotation, expiry, revocation and what a new
 * scenario does to them. The fixture seeds one user with an expiring pair and a lone access token,
 * and tests move time by changing a number the simulator's clock reads. Tokens are exchanged
 * through the web client and tried out through the API client, so a token's state is judged by the
 * HTTP status it gets. The simulator's own counters and secret list are then compared with what
 * happened over the wire.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

class SimTokens : public ::testing::Test {
public:
    void SetUp() override {
        // The lambda reads the member at each call, so adding to now ages all tokens at once
        // without any waiting.
        sim.setClock([this] { return now; });
        resetWorld();
        ASSERT_TRUE(sim.listen());
        web = std::make_unique<Client>(sim.webURL());
        api = std::make_unique<Client>(sim.apiURL());
    }

    // Rewinds the clock before loading, so the seeded tokens start their lifetimes at the same
    // moment each time. The load replaces the world, which makes spent or revoked tokens usable
    // again, while the server and both clients carry on. ghu_forever has no refresh token and for
    // that reason does not expire.
    void resetWorld() {
        now = 1'790'000'000;
        QString error;
        ASSERT_TRUE(sim.loadScenario(QJsonDocument::fromJson(R"({
                "clientId": "Iv1.test",
                "users": [{"id": 7, "login": "kim"}],
                "tokens": [{"login": "kim", "accessToken": "ghu_seeded", "refreshToken": "ghr_seeded"},
                           {"login": "kim", "accessToken": "ghu_forever"}]
            })")
                                         .object(),
                                     &error))
            << error.toStdString();
    }

    // The endpoint answers 200 for a refused refresh as well and puts the reason in the error key.
    // Callers must therefore look at the keys and not rely on the status.
    QJsonObject refresh(const QString& refreshToken, const QString& clientId = "Iv1.test") {
        const Reply reply = web->postForm(
            "login/oauth/access_token",
            {{"client_id", clientId}, {"grant_type", "refresh_token"}, {"refresh_token", refreshToken}});
        EXPECT_EQ(reply.status, 200);
        return reply.json();
    }

    int userStatus(const QString& accessToken) { return api->getWithToken("user", accessToken).status; }

    double now = 1'790'000'000;
    // Declared after now, which its clock reads, and before the clients, so members are destroyed
    // in the order clients, simulator, clock value.
    sim::GitHubSimulator sim;
    std::unique_ptr<Client> web;
    std::unique_ptr<Client> api;
};

// Follows a chain of two rotations, with a reuse of the first refresh token in between that has to
// fail without side effects.
TEST_F(SimTokens, RefreshRotatesBothTokensAndTheOldOnesDie) {
    EXPECT_EQ(userStatus("ghu_seeded"), 200);
    const QJsonObject first = refresh("ghr_seeded");
    const QString access = first.value("access_token").toString();
    const QString refreshToken = first.value("refresh_token").toString();
    ASSERT_TRUE(access.startsWith("ghu_"));
    ASSERT_TRUE(refreshToken.startsWith("ghr_"));
    // 28800 seconds are 8 hours for the access token and 15897600 are 184 days for the refresh
    // token. The expiry tests below step to these same limits.
    EXPECT_EQ(first.value("expires_in").toInt(), 28800);
    EXPECT_EQ(first.value("refresh_token_expires_in").toInt(), 15897600);

    EXPECT_EQ(userStatus("ghu_seeded"), 401);
    EXPECT_EQ(userStatus(access), 200);

    // The overlap that loses accounts: a second refresh with the already used token.
    const QJsonObject reused = refresh("ghr_seeded");
    EXPECT_EQ(reused.value("error").toString(), "bad_refresh_token");
    EXPECT_EQ(reused.value("error_description").toString(),
              "The refresh token passed is incorrect or expired.");
    EXPECT_FALSE(reused.contains("access_token"));
    EXPECT_EQ(userStatus(access), 200) << "a rejected refresh must not take the current grant with it";

    // The current refresh token still works after the rejected attempt, and using it ends the
    // access token that went with it.
    const QJsonObject second = refresh(refreshToken);
    EXPECT_TRUE(second.value("access_token").toString().startsWith("ghu_"));
    EXPECT_EQ(userStatus(access), 401);
    // Two refreshes succeeded and one was refused; the refused one is not counted.
    EXPECT_EQ(sim.tokenRefreshCount(), 2);
    // The list keeps secrets that are no longer valid and those that came from the scenario, so a
    // test can search logs or files for any of them.
    const QStringList secrets = sim.issuedSecrets();
    for (const QString& secret : {QStringLiteral("ghu_seeded"), QStringLiteral("ghr_seeded"), access,
                                  refreshToken, second.value("refresh_token").toString()})
        EXPECT_TRUE(secrets.contains(secret)) << secret.toStdString();
}

TEST_F(SimTokens, RefreshRejections) {
    struct Case {
        const char* name;
        std::function<QString(SimTokens&)> prepare; // returns the refresh token to send
        const char* clientId;
        const char* error;
    };
    // The expired row ages the token by exactly 15897600 seconds, which is already too old. The
    // revoked row ends the access token and expects its refresh token to go with it. In the last
    // row the token is good and the client id alone is wrong, which gives a different error.
    const Case cases[] = {
        {"unknown", [](SimTokens&) { return QStringLiteral("ghr_unknown"); }, "Iv1.test",
         "bad_refresh_token"},
        {"expired",
         [](SimTokens& t) {
             t.now += 15897600;
             return QStringLiteral("ghr_seeded");
         },
         "Iv1.test", "bad_refresh_token"},
        {"revoked grant",
         [](SimTokens& t) {
             EXPECT_TRUE(t.sim.revokeToken("ghu_seeded"));
             return QStringLiteral("ghr_seeded");
         },
         "Iv1.test", "bad_refresh_token"},
        {"other client", [](SimTokens&) { return QStringLiteral("ghr_seeded"); }, "Iv1.other",
         "incorrect_client_credentials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetWorld(); // the cases spend or break the seeded grant
        // prepare runs while the arguments are evaluated, so its change to the clock or the grant
        // is in place before the request is sent.
        EXPECT_EQ(refresh(c.prepare(*this), c.clientId).value("error").toString(), c.error);
    }
    EXPECT_EQ(sim.tokenRefreshCount(), 0);
}

TEST_F(SimTokens, JustBeforeExpiryStillRefreshes) {
    // One second short of the limit, 15897599, is still valid. Together with the expired row above
    // this pins the exact boundary.
    now += 15897600 - 1;
    EXPECT_TRUE(refresh("ghr_seeded").value("access_token").toString().startsWith("ghu_"));
}

TEST_F(SimTokens, AccessTokenLifetimeAndForcedEnds) {
    EXPECT_EQ(userStatus("ghu_seeded"), 200);
    // At an age of 28799 seconds the token is accepted, and one second later, at 28800, it is
    // refused.
    now += 28799;
    EXPECT_EQ(userStatus("ghu_seeded"), 200);
    now += 1;
    const Reply expired = api->getWithToken("user", "ghu_seeded");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json().value("message").toString(), "Bad credentials");
    EXPECT_TRUE(expired.json().contains("documentation_url"));
    EXPECT_EQ(userStatus("ghu_forever"), 200) << "a token without a refresh token does not expire";

    // An expired access token is what refresh is for; a revoked one ends the grant.
    resetWorld();
    ASSERT_TRUE(sim.expireAccessToken("ghu_seeded"));
    EXPECT_EQ(userStatus("ghu_seeded"), 401);
    EXPECT_TRUE(refresh("ghr_seeded").contains("access_token"));

    // This token has a grant of its own, so the refresh just made did not touch it. Revoking a
    // token that was never issued reports false.
    ASSERT_TRUE(sim.revokeToken("ghu_forever"));
    EXPECT_EQ(userStatus("ghu_forever"), 401);
    EXPECT_FALSE(sim.revokeToken("ghu_never_issued"));
}

// Replaces the fixture's world while the server keeps running. Zero polls before automatic
// approval means the first token request succeeds without a call to approveDevice().
TEST_F(SimTokens, NonExpiringTokensComeWithoutRefreshToken) {
    QString error;
    ASSERT_TRUE(
        sim.loadScenario(QJsonDocument::fromJson(R"({"clientId": "Iv1.test", "users": [{"login": "kim"}],
        "tokenLifetimes": {"expiring": false}, "deviceFlow": {"autoApproveAfterPolls": 0}})")
                             .object(),
                         &error))
        << error.toStdString();
    const QString deviceCode = web->postForm("login/device/code", {{"client_id", "Iv1.test"}})
                                   .json()
                                   .value("device_code")
                                   .toString();
    const QJsonObject token = web->postForm("login/oauth/access_token",
                                            {{"client_id", "Iv1.test"},
                                             {"device_code", deviceCode},
                                             {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}})
                                  .json();
    EXPECT_TRUE(token.value("access_token").toString().startsWith("ghu_"));
    // The keys have to be absent, not null or zero, since a client may decide by their presence
    // whether a token expires.
    EXPECT_FALSE(token.contains("refresh_token"));
    EXPECT_FALSE(token.contains("expires_in"));
    // A year is beyond both the 8 hours and the 184 days, so either limit would show if it were
    // still applied.
    now += 86400 * 365;
    EXPECT_EQ(userStatus(token.value("access_token").toString()), 200);
}

TEST_F(SimTokens, SecretsSurviveAScenarioChange) {
    const sim::IssuedTokens issued = sim.issueTokens("kim");
    EXPECT_EQ(userStatus(issued.accessToken), 200);
    // The new scenario declares the same login, so the 401 below comes from the forgotten token
    // and not from a missing user.
    ASSERT_TRUE(sim.loadScenario(QJsonObject{{"users", QJsonArray{QJsonObject{{"login", "kim"}}}}}));
    EXPECT_EQ(userStatus(issued.accessToken), 401) << "a new world knows none of the old tokens";
    const QStringList secrets = sim.issuedSecrets();
    EXPECT_TRUE(secrets.contains(issued.accessToken));
    EXPECT_TRUE(secrets.contains(issued.refreshToken));
    EXPECT_TRUE(secrets.contains("ghr_seeded"));
}

} // namespace
