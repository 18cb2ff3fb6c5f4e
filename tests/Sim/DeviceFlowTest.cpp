/*
 * Plays the device sign-in flow against the simulator over HTTP: request a code, approve or deny
 * it, poll for the answer. The simulator reads its time from a variable in the fixture, so tests
 * pass a lifetime or a polling interval by adding seconds to it instead of waiting. Approval comes
 * from a direct call, from a set number of polls or from the verification page. The last two tests
 * cover the form encoding these requests travel in, first over HTTP and then on the codec alone.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

// The grant type poll() sends by default; one case in TerminalAnswers swaps it for "password" to
// be refused.
const char* const DeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

class SimDeviceFlow : public ::testing::Test {
public:
    void SetUp() override {
        // The callback reads the member at each call, so a later change to now takes effect at
        // once.
        sim.setClock([this] { return now; });
        QString error;
        // The deviceFlow login is the account an approval goes to when none is named. It is the
        // second user on purpose of the checks: a simulator that just took the first user would
        // fail them.
        ASSERT_TRUE(sim.loadScenario(QJsonDocument::fromJson(R"({
                "clientId": "Iv1.test",
                "users": [{"id": 11, "login": "first"}, {"id": 12, "login": "second"}],
                "deviceFlow": {"login": "second"}
            })")
                                         .object(),
                                     &error))
            << error.toStdString();
        ASSERT_TRUE(sim.listen());
        client = std::make_unique<Client>(sim.webURL());
    }

    // Expects 200 even when the client id is wrong, because a refusal is told by the error field
    // in the body.
    QJsonObject startCode(const QString& clientId = "Iv1.test") {
        const Reply reply = client->postForm("login/device/code", {{"client_id", clientId}});
        EXPECT_EQ(reply.status, 200);
        return reply.json();
    }

    // Polling changes state: it uses up a queued error, counts towards automatic approval and, on
    // success, spends the code. An extra call in a test can therefore change the answers after it.
    QJsonObject poll(const QString& deviceCode, const QString& clientId = "Iv1.test",
                     const QString& grantType = DeviceGrant) {
        const Reply reply = client->postForm(
            "login/oauth/access_token",
            {{"client_id", clientId}, {"device_code", deviceCode}, {"grant_type", grantType}});
        EXPECT_EQ(reply.status, 200) << "GitHub answers device-flow errors with HTTP 200";
        return reply.json();
    }

    // Finds the owner of a token by using it on the API. An answer without a login gives an empty
    // string, which fails the comparison in the caller.
    QString loginOf(const QString& accessToken) {
        Client api(sim.apiURL());
        return api.getWithToken("user", accessToken).json().value("login").toString();
    }

    // In seconds. Declared before sim, so it is destroyed after it and the clock callback never
    // outlives the value it reads.
    double now = 1'790'000'000;
    sim::GitHubSimulator sim;
    std::unique_ptr<Client> client;
};

TEST_F(SimDeviceFlow, PendingUntilApprovedThenIssuesOneTokenPair) {
    const QJsonObject code = startCode();
    const QString deviceCode = code.value("device_code").toString();
    const QString userCode = code.value("user_code").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}$").match(deviceCode).hasMatch())
        << deviceCode.toStdString();
    EXPECT_TRUE(QRegularExpression("^[A-Z]{4}-[A-Z]{4}$").match(userCode).hasMatch())
        << userCode.toStdString();
    // The path is appended without a separator, so webURL() has to end in a slash.
    EXPECT_EQ(code.value("verification_uri").toString(), sim.webURL().toString() + "login/device");
    EXPECT_EQ(code.value("expires_in").toInt(), 900);
    EXPECT_EQ(code.value("interval").toInt(), 5);
    EXPECT_EQ(sim.pendingUserCodes(), QStringList{userCode});

    // Two polls at the same clock time both answer pending: this scenario does not enforce the
    // interval of 5 seconds.
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");

    // A code such as ABCD-EFGH is passed as abcdefgh; matching must ignore both case and the dash.
    ASSERT_TRUE(sim.approveDevice(userCode.toLower().remove('-')));
    const QJsonObject token = poll(deviceCode);
    EXPECT_TRUE(token.value("access_token").toString().startsWith("ghu_"));
    EXPECT_TRUE(token.value("refresh_token").toString().startsWith("ghr_"));
    // 28800 seconds are 8 hours, and the 15897600 for the refresh token are 184 days.
    EXPECT_EQ(token.value("expires_in").toInt(), 28800);
    EXPECT_EQ(token.value("refresh_token_expires_in").toInt(), 15897600);
    EXPECT_EQ(token.value("token_type").toString(), "bearer");
    // Just the presence of the field is checked; its value may be empty.
    EXPECT_TRUE(token.contains("scope"));
    EXPECT_EQ(loginOf(token.value("access_token").toString()), "second");

    // The code is spent: no second token from it.
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "incorrect_device_code");
    EXPECT_TRUE(sim.pendingUserCodes().isEmpty());
    // The device code still counts as an issued secret after it has been spent, next to both
    // tokens.
    const QStringList secrets = sim.issuedSecrets();
    for (const QString& secret :
         {deviceCode, token.value("access_token").toString(), token.value("refresh_token").toString()})
        EXPECT_TRUE(secrets.contains(secret)) << secret.toStdString();
}

// The last argument of postForm chooses whether JSON is accepted. Without it, success and error
// answers alike come back form-encoded, numbers included as text.
TEST_F(SimDeviceFlow, AnswersFormEncodedUnlessJsonIsAccepted) {
    const Reply code = client->postForm("login/device/code", {{"client_id", "Iv1.test"}}, false);
    EXPECT_TRUE(code.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    const sim::FormFields fields = code.form();
    EXPECT_EQ(sim::formValue(fields, "verification_uri"), sim.webURL().toString() + "login/device");
    EXPECT_EQ(sim::formValue(fields, "interval"), "5");
    // Four letters, a dash and four letters make 9 characters.
    EXPECT_EQ(sim::formValue(fields, "user_code").size(), 9);

    const Reply pending = client->postForm("login/oauth/access_token",
                                           {{"client_id", "Iv1.test"},
                                            {"device_code", sim::formValue(fields, "device_code")},
                                            {"grant_type", DeviceGrant}},
                                           false);
    EXPECT_EQ(pending.status, 200);
    EXPECT_EQ(sim::formValue(pending.form(), "error"), "authorization_pending");
    EXPECT_EQ(sim::formValue(pending.form(), "error_description"),
              "The authorization request is still pending.");

    const Reply json = client->postForm("login/device/code", {{"client_id", "Iv1.test"}}, true);
    EXPECT_TRUE(json.header("Content-Type").startsWith("application/json; charset=utf-8"));
}

TEST_F(SimDeviceFlow, TerminalAnswers) {
    struct Case {
        const char* name;
        // Runs between the code request and the first poll. It takes the fixture as a parameter
        // because the table's lambdas capture nothing but need its simulator and clock.
        std::function<void(SimDeviceFlow&, const QString& userCode)> act;
        const char* clientId;
        const char* grantType;
        bool unknownCode;
        const char* error;
    };
    // The lifetime ends at its last second, not after it: a code issued at time T with 900 seconds
    // is already expired at T + 900.
    const Case cases[] = {
        {"denied", [](SimDeviceFlow& t, const QString& c) { ASSERT_TRUE(t.sim.denyDevice(c)); }, "Iv1.test",
         DeviceGrant, false, "access_denied"},
        {"lifetime over", [](SimDeviceFlow& t, const QString&) { t.now += 900; }, "Iv1.test", DeviceGrant,
         false, "expired_token"},
        {"approved too late",
         [](SimDeviceFlow& t, const QString& c) {
             // Approval does not stop the lifetime. A code that was approved but not collected
             // within 900 seconds still answers expired_token.
             ASSERT_TRUE(t.sim.approveDevice(c));
             t.now += 901;
         },
         "Iv1.test", DeviceGrant, false, "expired_token"},
        {"expired by the test",
         [](SimDeviceFlow& t, const QString& c) { ASSERT_TRUE(t.sim.expireDeviceCode(c)); }, "Iv1.test",
         DeviceGrant, false, "expired_token"},
        {"other client", [](SimDeviceFlow&, const QString&) {}, "Iv1.other", DeviceGrant, false,
         "incorrect_client_credentials"},
        {"unknown code", [](SimDeviceFlow&, const QString&) {}, "Iv1.test", DeviceGrant, true,
         "incorrect_device_code"},
        {"other grant", [](SimDeviceFlow&, const QString&) {}, "Iv1.test", "password", false,
         "unsupported_grant_type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a code of its own, so a denial or expiry does not carry over. The clock
        // is not reset between cases, but a new code counts its lifetime from the current time.
        const QJsonObject code = startCode();
        // A failed ASSERT inside a lambda leaves the lambda alone; the polls below still run and
        // report under the case's name.
        c.act(*this, code.value("user_code").toString());
        // Forty times 'f' has the right shape for a device code, so the refusal is for an unknown
        // code and not for a malformed one.
        const QString deviceCode = c.unknownCode ? QString(40, 'f') : code.value("device_code").toString();
        // Asked twice: these answers do not change, a denied code stays unusable.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(poll(deviceCode, c.clientId, c.grantType).value("error").toString(), c.error);
    }
}

TEST_F(SimDeviceFlow, WrongClientGetsNoCode) {
    // startCode() has already checked for status 200, so this refusal too is in the body alone.
    const QJsonObject answer = startCode("Iv1.other");
    EXPECT_EQ(answer.value("error").toString(), "incorrect_client_credentials");
    EXPECT_FALSE(answer.contains("device_code"));
}

TEST_F(SimDeviceFlow, QueuedErrorsComeFirstAndSlowDownRaisesTheInterval) {
    const QJsonObject code = startCode();
    // Approved before the first poll, so the pending and slow_down answers can come from nothing
    // but the queue; the token follows once the three entries are used up.
    ASSERT_TRUE(sim.approveDevice(code.value("user_code").toString()));
    sim.queueDeviceErrors({"authorization_pending", "slow_down", "slow_down"});
    const QString deviceCode = code.value("device_code").toString();
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");
    const QJsonObject first = poll(deviceCode);
    EXPECT_EQ(first.value("error").toString(), "slow_down");
    // Each slow_down adds 5 seconds to the interval: 5 becomes 10, then 15.
    EXPECT_EQ(first.value("interval").toInt(), 10);
    const QJsonObject second = poll(deviceCode);
    EXPECT_EQ(second.value("error").toString(), "slow_down");
    EXPECT_EQ(second.value("interval").toInt(), 15);
    EXPECT_TRUE(poll(deviceCode).value("access_token").toString().startsWith("ghu_"));
}

TEST_F(SimDeviceFlow, EnforcedIntervalAnswersSlowDownToEarlyPolls) {
    QString error;
    // Loaded over the fixture's scenario while the simulator is already listening, so the same
    // client goes on working.
    ASSERT_TRUE(
        sim.loadScenario(QJsonDocument::fromJson(R"({"clientId": "Iv1.test", "users": [{"login": "u"}],
        "deviceFlow": {"interval": 5, "enforceInterval": true}})")
                             .object(),
                         &error))
        << error.toStdString();
    const QString deviceCode = startCode().value("device_code").toString();
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");
    // 4.9 seconds after the last poll is short of 5, so the answer is slow_down and the interval
    // rises to 10.
    now += 4.9;
    const QJsonObject early = poll(deviceCode);
    EXPECT_EQ(early.value("error").toString(), "slow_down");
    EXPECT_EQ(early.value("interval").toInt(), 10);
    // The next poll comes 10 seconds after the early one, which just meets the raised interval.
    now += 10;
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");
}

TEST_F(SimDeviceFlow, AutoApprovalAfterPolls) {
    // With a count of 2, two polls are still answered as pending and the third gets the token. The
    // login given here wins over the scenario's "second".
    sim.setAutoApproveAfterPolls(2, "first");
    const QString deviceCode = startCode().value("device_code").toString();
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");
    EXPECT_EQ(poll(deviceCode).value("error").toString(), "authorization_pending");
    EXPECT_EQ(loginOf(poll(deviceCode).value("access_token").toString()), "first");
}

TEST_F(SimDeviceFlow, VerificationPageApprovesDeniesAndEscapes) {
    // The query decodes to a script element. The page fills in the code from the address, so it
    // must return it with the angle brackets escaped.
    const Reply page = client->get("login/device?user_code=%3Cscript%3Ealert(1)%3C/script%3E");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
    EXPECT_FALSE(page.body.contains("<script>alert"));
    EXPECT_TRUE(page.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(page.body.contains("name=\"user_code\""));

    const QJsonObject approved = startCode();
    const QString typed =
        approved.value("user_code").toString().toLower(); // people type what they see, loosely
    Reply result = client->postForm("login/device", {{"user_code", typed}, {"action", "approve"}}, false);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.contains("second")) << result.body.toStdString();
    EXPECT_EQ(loginOf(poll(approved.value("device_code").toString()).value("access_token").toString()),
              "second");

    const QJsonObject denied = startCode();
    // The page's answer is not looked at here; the poll that follows shows that the denial took
    // effect.
    client->postForm("login/device",
                     {{"user_code", denied.value("user_code").toString()}, {"action", "deny"}}, false);
    EXPECT_EQ(poll(denied.value("device_code").toString()).value("error").toString(), "access_denied");

    // An unknown code gets an ordinary page saying so, and that page must not repeat the typed
    // markup unescaped either.
    result = client->postForm("login/device", {{"user_code", "<b>NOPE</b>"}, {"action", "approve"}}, false);
    EXPECT_TRUE(result.body.contains("not valid"));
    EXPECT_FALSE(result.body.contains("<b>NOPE"));
}

TEST_F(SimDeviceFlow, FormValuesArriveDecoded) {
    // Holds the characters that have a meaning in a form body, plus a space and a letter outside
    // ASCII.
    const QString awkward = QString::fromUtf8("a+b&c=d %é");
    client->postForm("login/device/code", {{"client_id", "Iv1.test"}, {"note", awkward}});
    const sim::FormFields form = sim.lastForm();
    EXPECT_EQ(sim::formValue(form, "note"), awkward);
    EXPECT_EQ(sim::formValue(form, "client_id"), "Iv1.test");
    // The raw body shows what was sent before decoding: the space as +, the real plus as %2B, and
    // é as its two UTF-8 bytes.
    EXPECT_EQ(sim.requests().last().body, "client_id=Iv1.test&note=a%2Bb%26c%3Dd+%25%C3%A9");
}

TEST(SimFormCodec, DecodesLikeBrowsersAndCurl) {
    struct Case {
        const char* encoded;
        sim::FormFields expected;
    };
    // A plus is a space while %2B is a plus. A name without = gets an empty value, an empty name
    // is kept, and empty parts between & are dropped. The first = alone splits, so "a=1=2" has the
    // value "1=2"; a broken escape stays as written, and repeated names stay separate and in
    // order.
    const Case cases[] = {
        {"a=x+y", {{"a", "x y"}}},
        {"a=%2B%20", {{"a", "+ "}}},
        {"name=%C3%A9t%C3%A9", {{"name", QString::fromUtf8("été")}}},
        {"flag", {{"flag", ""}}},
        {"=v", {{"", "v"}}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"a=1=2", {{"a", "1=2"}}},
        {"a=%zz", {{"a", "%zz"}}},
        {"k=1&k=2", {{"k", "1"}, {"k", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(sim::decodeForm(c.encoded), c.expected);
    }
    // Checks the round trip and not the encoded text, so the choice of which characters to escape
    // stays open as long as decoding restores them.
    const sim::FormFields awkward{{"k y", QString::fromUtf8("a+b&c=d %é~*")}};
    EXPECT_EQ(sim::decodeForm(sim::encodeForm(awkward)), awkward);
}

} // namespace
