#include "GitHub/GitHubModels.h"
#include "GitHub/GitHubClientError.h"
#include "GitHub/GitHubInstallations.h"
#include "Platform/Core/Json.h"

#include <gtest/gtest.h>

namespace {

QJsonObject obj(const char* json) {
    return Json::parseObject(QByteArray(json));
}

TEST(GitHubClientError, Messages) {
    using E = GitHubClientError;
    const struct {
        E error;
        const char* message;
    } cases[] = {
        {E::requestFailed(404), "GitHub returned HTTP 404."},
        {E::invalidConfiguration(), "Vantrel\u2019s GitHub App client ID is missing."},
        {E::invalidResponse(), "GitHub returned an invalid response."},
        {E::authorizationDenied(), "GitHub authorization was cancelled."},
        {E::authorizationExpired(), "The GitHub authorization code expired."},
        {E::missingAccessToken(), "GitHub did not return an access token."},
        {E::missingRefreshToken(), "This GitHub account needs to be connected again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.message));
    EXPECT_EQ(E::requestFailed(401), E::requestFailed(401));
    EXPECT_FALSE(E::requestFailed(401) == E::requestFailed(403));
}

TEST(GitHubUser, DecodesAvatarAsOptional) {
    EXPECT_FALSE(GitHubUser::fromJson(obj(R"({"id":1,"login":"a"})")).avatarURL);
    EXPECT_FALSE(GitHubUser::fromJson(obj(R"({"id":1,"login":"a","avatar_url":null})")).avatarURL);
    const GitHubUser u = GitHubUser::fromJson(
        obj(R"({"id":9007199254740993,"login":"octo","avatar_url":"https://a.example/u/1","type":"User"})"));
    EXPECT_EQ(u.id, 9007199254740993LL); // beyond double precision: must stay exact
    EXPECT_EQ(u.avatarURL, QUrl(QStringLiteral("https://a.example/u/1")));
    EXPECT_THROW(GitHubUser::fromJson(obj(R"({"login":"a"})")), DecodingError);
    EXPECT_THROW(GitHubUser::fromJson(obj(R"({"id":1.5,"login":"a"})")), DecodingError);
}

TEST(DeviceAuthorization, RequiresEveryKey) {
    const char* good =
        R"({"device_code":"dc","user_code":"WDJB-MJHT","verification_uri":"https://github.com/login/device","expires_in":900,"interval":5})";
    const DeviceAuthorization a = DeviceAuthorization::fromJson(obj(good));
    EXPECT_EQ(a.userCode, QStringLiteral("WDJB-MJHT"));
    EXPECT_EQ(a.interval, 5);
    EXPECT_EQ(DeviceAuthorization::fromJson(a.toJson()), a);
    for (const char* key : {"device_code", "user_code", "verification_uri", "expires_in", "interval"}) {
        QJsonObject o = obj(good);
        o.remove(QLatin1String(key));
        EXPECT_THROW(DeviceAuthorization::fromJson(o), DecodingError) << key;
    }
    QJsonObject o = obj(good);
    o[QLatin1String("interval")] = QStringLiteral("5");
    EXPECT_THROW(DeviceAuthorization::fromJson(o), DecodingError);
}

TEST(GitHubCredential, FromTokenResponse) {
    const Date now(1000);
    GitHubOAuthResponse full = GitHubOAuthResponse::fromJson(obj(
        R"({"access_token":"ghu_x","expires_in":28800,"refresh_token":"ghr_y","refresh_token_expires_in":15897600,"token_type":"bearer"})"));
    const GitHubCredential c = GitHubCredential::fromTokenResponse(full, now);
    EXPECT_EQ(c.accessToken, QStringLiteral("ghu_x"));
    EXPECT_EQ(c.expiresAt, Date(1000 + 28800));
    EXPECT_EQ(c.refreshToken, QStringLiteral("ghr_y"));
    EXPECT_EQ(c.refreshTokenExpiresAt, Date(1000 + 15897600));

    const GitHubCredential bare = GitHubCredential::fromTokenResponse(
        GitHubOAuthResponse::fromJson(obj(R"({"access_token":""})")), now);
    EXPECT_EQ(bare, (GitHubCredential{QString(), std::nullopt, std::nullopt, std::nullopt}));

    try {
        GitHubCredential::fromTokenResponse(
            GitHubOAuthResponse::fromJson(obj(R"({"error":"bad_refresh_token"})")), now);
        ADD_FAILURE();
    } catch (const GitHubClientError& e) {
        EXPECT_EQ(e, GitHubClientError::missingAccessToken());
    }
}

TEST(GitHubCredential, OnlyBearerTokenCharactersAreUsable) {
    const struct {
        const char* token;
        bool usable;
    } cases[] = {
        {"ghu_16C7e42F292c6912E7710c838347Ae178B4a", true},
        {"gho_a-b.c~d+e/f==", true},
        {"", true}, // GitHub's own answer, taken as it is
        {"ghu_x\r\nX-Injected: yes", false},
        {"ghu_x\n", false},
        {"ghu x", false},
        {"ghu_=x", false},
        {"==", false},
        {"ghu_\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(GitHubCredential::isUsableAccessToken(QString::fromUtf8(c.token)), c.usable);
    }
}

TEST(GitHubCredential, StoredFormWithAndWithoutOptionals) {
    const GitHubCredential full{QStringLiteral("ghu_a"), Date(10.5), QStringLiteral("ghr_b"), Date(0)};
    const QJsonObject stored = Json::parseObject(full.toStoredData());
    EXPECT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.value(QLatin1String("expiresAt")).toDouble(), 10.5);
    EXPECT_EQ(stored.value(QLatin1String("refreshTokenExpiresAt")).toDouble(), 0.0);
    EXPECT_EQ(GitHubCredential::fromStoredData(full.toStoredData()), full);

    const GitHubCredential bare{QStringLiteral("ghu_a"), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.toStoredData(), QByteArray(R"({"accessToken":"ghu_a"})"));
    EXPECT_EQ(GitHubCredential::fromStoredData(R"({"accessToken":"t","expiresAt":null,"refreshToken":null})"),
              (GitHubCredential{QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_THROW(GitHubCredential::fromStoredData(R"({"expiresAt":1})"), DecodingError);
    EXPECT_THROW(GitHubCredential::fromStoredData("not json"), DecodingError);
}

TEST(GitHubAccount, PersistedListUsesItsOwnAvatarKey) {
    const QList<GitHubAccount> accounts = {
        {-7, QStringLiteral("Alice"), QUrl(QStringLiteral("https://a.example/1.png"))},
        {42, QStringLiteral("bob"), std::nullopt}};
    const QJsonArray array = Json::parseArray(GitHubAccount::encodeList(accounts));
    EXPECT_TRUE(array.at(0).toObject().contains(QLatin1String("avatarURL")));
    EXPECT_FALSE(array.at(1).toObject().contains(QLatin1String("avatarURL")));
    EXPECT_EQ(GitHubAccount::decodeList(GitHubAccount::encodeList(accounts)), accounts);
    EXPECT_TRUE(GitHubAccount::decodeList("[]").isEmpty());
    EXPECT_THROW(GitHubAccount::decodeList("{"), DecodingError);
    EXPECT_THROW(GitHubAccount::decodeList(R"([{"id":1}])"), DecodingError);
    EXPECT_THROW(GitHubAccount::decodeList(R"({"id":1,"login":"a"})"), DecodingError);
}

TEST(GitHubAccountSession, IdentityAndEquality) {
    GitHubAccountSession a{{5, QStringLiteral("x"), std::nullopt}, GitHubSessionStatus::connected};
    GitHubAccountSession b = a;
    b.status = GitHubSessionStatus::refreshing;
    EXPECT_EQ(a.id(), 5);
    EXPECT_NE(a, b);
}

TEST(GitHubInstallations, DecodesRestRecordsWithRenamedKeys) {
    const GitHubRepository repo = GitHubRepository::fromJson(obj(
        R"({"id":123,"node_id":"R_1","name":"site","full_name":"acme/site","html_url":"https://github.com/acme/site","private":true,"owner":{"login":"acme"},"topics":[]})"));
    EXPECT_EQ(repo.databaseID, 123);
    EXPECT_EQ(repo.nodeID, QStringLiteral("R_1"));
    EXPECT_EQ(repo.id(), QStringLiteral("R_1"));
    EXPECT_EQ(repo.nameWithOwner, QStringLiteral("acme/site"));
    EXPECT_TRUE(repo.isPrivate);
    EXPECT_EQ(GitHubRepository::fromJson(repo.toJson()), repo);

    for (const char* bad :
         {R"({"id":1,"full_name":"a/b","html_url":"https://x.example/a/b","private":false})",
          R"({"id":1,"node_id":"R","full_name":"a/b","html_url":"https://x.example/a/b","private":null})"})
        EXPECT_THROW(GitHubRepository::fromJson(obj(bad)), DecodingError) << bad;

    for (const char* avatar : {R"("avatar_url":null,)", ""}) {
        const QByteArray json =
            QByteArray(R"({"id":42,"repository_selection":"all","app_id":1,"account":{)") + avatar +
            R"("id":7,"login":"acme","type":"Organization"}})";
        const GitHubInstallation inst = GitHubInstallation::fromJson(Json::parseObject(json));
        EXPECT_EQ(inst.id, 42);
        EXPECT_FALSE(inst.account.avatarURL);
        EXPECT_EQ(inst.account.type, QStringLiteral("Organization"));
    }
    try {
        GitHubInstallation::fromJson(
            obj(R"({"id":1,"repository_selection":"all","account":{"id":7,"type":"User"}})"),
            QStringLiteral("installations[3]"));
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.keyPath(), QStringLiteral("installations[3].account.login"));
    }
}

TEST(GitHubInstallations, RecordIdentities) {
    InstallationRecord r{7, {}, true};
    r.installation.id = 42;
    EXPECT_EQ(r.id(), QStringLiteral("7:42"));
    r.identityID = -1;
    r.installation.id = 5;
    EXPECT_EQ(r.id(), QStringLiteral("-1:5"));

    RepositoryRecord a;
    a.repository.nodeID = QStringLiteral("R_9");
    RepositoryRecord b = a;
    b.isIncluded = false;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

} // namespace
