/*
 * Exercises a GitHub API client end to end: REST reads, paging, the OAuth device flow and token
 * refresh. The tests on the first fixture hand the client a scripted session, a manual clock and a
 * sleeper tied to that clock, so they can check exact requests, waits and expiry dates without
 * real time passing. The tests on the second fixture run the same client over a socket session
 * against a simulator, which confirms that the bytes on the wire mean the same to a server. Most
 * expectations come in tables of cases, and a loop clears the recorded requests wherever it counts
 * them per case. Failures are compared as typed errors obtained through errorOf, which runs a task
 * to its end.
 */
#include "GitHub/GitHubClient.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Support/FakeHttpSession.h"
#include "Support/FakeTime.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"

#include "FormCodec.h"
#include "GitHubSimulator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>

using test::FakeHttpSession;

namespace {

// Runs the task and returns the error it ends with; a different outcome fails the test.
template <typename Error, typename T> std::optional<Error> errorOf(QCoro::Task<T> task) {
    // Error is named by the caller while T is deduced from the task, so one call such as
    // errorOf<DecodingError>(client.fetchUser(...)) works for tasks of different result types.
    try {
        // QCoro tasks can only be moved, so the helper takes the task over; the caller's temporary
        // is used up here.
        test::runTask(std::move(task));
    } catch (const Error& error) {
        // Returned by value, because the caught reference ends with the handler.
        return error;
    } catch (const std::exception& other) {
        // ADD_FAILURE records the failure and carries on, so a return is still needed. Callers
        // that dereference the result put ASSERT_TRUE before it, since nullopt is what arrives in
        // this case.
        ADD_FAILURE() << "unexpected error: " << errorDescription(other).toStdString();
        return std::nullopt;
    }
    ADD_FAILURE() << "the task succeeded";
    return std::nullopt;
}

// Compact output keeps the body on one line without padding.
QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Shaped like GitHub's objects, with keys Vantrel does not read.
QJsonObject installationJson(qint64 id) {
    // The numbers derive from the ID so that tests can tell records apart: installationJson(7) has
    // account ID 1007 and login "org7". The null avatar_url has to be read as an absent value
    // rather than as an error.
    return {{"id", id},
            {"app_id", 77},
            {"account", QJsonObject{{"id", 1000 + id},
                                    {"login", QStringLiteral("org%1").arg(id)},
                                    {"avatar_url", QJsonValue::Null},
                                    {"type", "Organization"},
                                    {"node_id", "O_x"}}},
            {"repository_selection", "all"},
            {"permissions", QJsonObject{{"deployments", "read"}}}};
}

QJsonObject repositoryJson(qint64 id) {
    // Even IDs are private and odd ones public, and node_id follows the ID, so repositoryJson(4)
    // gives "R_4" with private set to true. Tests recognise the surviving records by that node ID.
    return {{"id", id},
            {"node_id", QStringLiteral("R_%1").arg(id)},
            {"full_name", QStringLiteral("acme/repo%1").arg(id)},
            {"html_url", QStringLiteral("https://github.com/acme/repo%1").arg(id)},
            {"private", id % 2 == 0},
            {"owner", QJsonObject{{"login", "acme"}}},
            {"topics", QJsonArray{}},
            {"license", QJsonValue::Null}};
}

// The key is the name of the list inside the answer, "installations" or "repositories". Passing
// the other name gives valid JSON that the listing cannot use, which one test relies on.
QByteArray page(const char* key, const QList<QJsonObject>& items) {
    QJsonArray array;
    for (const auto& item : items)
        array.append(item);
    // total_count is deliberately out of step with the items: a page of one record also claims
    // 999. A client that paged by this number would send more requests than the paging tests
    // allow.
    return json({{"total_count", 999}, {QLatin1String(key), array}});
}

int pageNumber(const HttpRequest& request) {
    // toInt() gives 0 for a missing or non-numeric page, so a request without a usable number
    // falls below the first page, 1.
    return QUrlQuery(request.url).queryItemValue(QStringLiteral("page")).toInt();
}

// The expected expiry dates are the receipt time plus these lifetimes in seconds: 28800 for the
// access token and 15897600 for the refresh token. Changing a number here means changing the
// expectations that add it to the clock.
const QByteArray tokenAnswer =
    R"({"access_token":"ghu_new","expires_in":28800,"refresh_token":"ghr_new","refresh_token_expires_in":15897600,"token_type":"bearer","scope":""})";
// The lifetime and interval equal the defaults of authorization() below, but the verification
// address is on the test host instead of github.com.
const QByteArray deviceCodeAnswer =
    R"({"device_code":"dc_123","user_code":"WDJB-MJHT","verification_uri":"https://ghe.example.com/login/device","expires_in":900,"interval":5})";

// A started device flow without the request that would begin it, so polling can be tested alone.
// Both parameters are in seconds; tests of expiry and pacing override them.
DeviceAuthorization authorization(qint64 expiresIn = 900, qint64 interval = 5) {
    return {QStringLiteral("dc_123"), QStringLiteral("WDJB-MJHT"),
            QUrl(QStringLiteral("https://github.com/login/device")), expiresIn, interval};
}

GitHubCredential credentialWithRefreshToken() {
    GitHubCredential credential;
    credential.accessToken = QStringLiteral("ghu_old");
    // Both dates lie far before the fixture's clock, which starts at 700000000. The refresh tests
    // still expect a request, so a past refreshTokenExpiresAt does not stop the client; only a
    // missing refresh token does.
    credential.expiresAt = Date(1000);
    credential.refreshToken = QStringLiteral("ghr_old");
    credential.refreshTokenExpiresAt = Date(2000);
    return credential;
}

// GoogleTest builds a new fixture for each test, so changes a test makes to the client, clock or
// session do not reach the next one. The client holds plain pointers to the other members, which
// is why it is declared last: they exist before makeClient() takes their addresses, and they are
// destroyed after it.
class GitHubClientTest : public ::testing::Test {
protected:
    GitHubClient makeClient() {
        GitHubClient client;
        client.clientID = QStringLiteral("Iv1.test");
        client.session = &session;
        // The API base ends in a slash and the login base does not. The expected addresses have a
        // single slash at the join in both cases, so these two lines cover both forms of base.
        client.apiURL = QUrl(QStringLiteral("https://ghe.example.com/api/v3/"));
        client.loginURL = QUrl(QStringLiteral("https://ghe.example.com/login"));
        client.clock = &clock;
        client.sleeper = &sleeper;
        return client;
    }

    FakeHttpSession session;
    // A fixed instant that moves only when something moves it, so expiry dates can be compared
    // exactly.
    test::ManualClock clock{Date(700000000)};
    // Gets the clock's address so that a wait moves the clock forward instead of blocking; without
    // that link a polling loop would not reach its expiry. It has to follow the clock in this
    // list.
    test::FakeSleeper sleeper{&clock};
    GitHubClient client = makeClient();
};

// Compared as a whole against what a request carries, so an additional header fails a test just as
// a missing one does.
const HttpHeaders restHeaders = {{"Authorization", "Bearer ghu_token"},
                                 {"Accept", "application/vnd.github+json"},
                                 {"X-GitHub-Api-Version", "2026-03-10"}};
// The form endpoints identify the app by client_id in the body. No Authorization entry stands
// here, so sending a token to them would fail the comparison.
const HttpHeaders formHeaders = {{"Accept", "application/json"},
                                 {"Content-Type", "application/x-www-form-urlencoded"}};

// Each case runs one operation against one queued answer and then compares the whole request:
// method, encoded address, headers, body and time-out. The answers are the smallest ones the
// operation accepts, such as an empty list, which also ends paging after the first request.
TEST_F(GitHubClientTest, SendsTheExactRequestOfEveryOperation) {
    const struct {
        const char* name;
        // The lambda runs the task to its end itself, so operations with different result types
        // fit in one table. An exception from it fails the test.
        std::function<void(const GitHubClient&)> run;
        QByteArray answer;
        QByteArray method;
        QByteArray url;
        HttpHeaders headers;
        QByteArray body;
    } cases[] = {
        {"fetchUser", [](const GitHubClient& c) { test::runTask(c.fetchUser(QStringLiteral("ghu_token"))); },
         R"({"id":1,"login":"octo"})", "GET", "https://ghe.example.com/api/v3/user", restHeaders, ""},
        {"fetchInstallations",
         [](const GitHubClient& c) { test::runTask(c.fetchInstallations(QStringLiteral("ghu_token"))); },
         R"({"installations":[]})", "GET",
         "https://ghe.example.com/api/v3/user/installations?per_page=100&page=1", restHeaders, ""},
        {"fetchRepositories",
         [](const GitHubClient& c) { test::runTask(c.fetchRepositories(42, QStringLiteral("ghu_token"))); },
         R"({"repositories":[]})", "GET",
         "https://ghe.example.com/api/v3/user/installations/42/repositories?per_page=100&page=1", restHeaders,
         ""},
        {"fetchRepositories, negative ID",
         [](const GitHubClient& c) { test::runTask(c.fetchRepositories(-7, QStringLiteral("ghu_token"))); },
         R"({"repositories":[]})", "GET",
         "https://ghe.example.com/api/v3/user/installations/-7/repositories?per_page=100&page=1", restHeaders,
         ""},
        {"get keeps the given query order",
         [](const GitHubClient& c) {
             // Put in the opposite order to the one the listings use, so the case fails if get()
             // sorts the items or applies its own order. Form bodies differ: those are sorted by
             // name.
             const QueryItems query = {{QStringLiteral("page"), QStringLiteral("2")},
                                       {QStringLiteral("per_page"), QStringLiteral("100")}};
             test::runTask(c.get(QStringLiteral("user/installations"), query, QStringLiteral("ghu_token")));
         },
         "{}", "GET", "https://ghe.example.com/api/v3/user/installations?page=2&per_page=100", restHeaders,
         ""},
        {"beginDeviceAuthorization",
         [](const GitHubClient& c) { test::runTask(c.beginDeviceAuthorization()); }, deviceCodeAnswer, "POST",
         "https://ghe.example.com/login/device/code", formHeaders, "client_id=Iv1.test"},
        {"waitForDeviceAuthorization",
         [](const GitHubClient& c) { test::runTask(c.waitForDeviceAuthorization(authorization())); },
         tokenAnswer, "POST", "https://ghe.example.com/login/oauth/access_token", formHeaders,
         "client_id=Iv1.test&device_code=dc_123&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_"
         "code"},
        {"refresh", [](const GitHubClient& c) { test::runTask(c.refresh(credentialWithRefreshToken())); },
         tokenAnswer, "POST", "https://ghe.example.com/login/oauth/access_token", formHeaders,
         "client_id=Iv1.test&grant_type=refresh_token&refresh_token=ghr_old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous case; the size check below and first() both count on
        // seeing this case alone.
        session.clear();
        session.enqueueJson(200, c.answer);
        c.run(client);
        // An ASSERT rather than an EXPECT, because first() must not be called on an empty list.
        ASSERT_EQ(session.requests().size(), 1);
        const HttpRequest& request = session.requests().first();
        EXPECT_EQ(request.method, c.method);
        // toEncoded() compares the bytes that would be sent; a decoded form could hide a
        // difference in escaping.
        EXPECT_EQ(request.url.toEncoded(), c.url);
        EXPECT_EQ(request.headers, c.headers);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.timeout, std::chrono::milliseconds(60000));
    }
}

// Looks at the query twice: as exact bytes, and as what a form decoder makes of them. The second
// half matters because a form decoder reads a bare "+" as a space, so a plus sign has to travel as
// %2B.
TEST_F(GitHubClientTest, QueryValuesAreEncodedSoAServerDecodesThemUnchanged) {
    // The characters are the ones with a meaning in a query, in a name as well as in a value. In
    // "a+b&c=d %é" the "&" would start a new item if left bare, and é becomes its two UTF-8 bytes,
    // %C3%A9.
    const QueryItems query = {{QStringLiteral("q"), QStringLiteral("a+b&c=d %é")},
                              {QStringLiteral("k&=+"), QStringLiteral("x/y?z#")}};
    session.enqueueJson(200, "{}");

    test::runTask(client.get(QStringLiteral("search/things"), query, QStringLiteral("ghu_token")));

    ASSERT_EQ(session.requests().size(), 1);
    const QUrl url = session.requests().first().url;
    EXPECT_EQ(url.toEncoded(), "https://ghe.example.com/api/v3/search/things"
                               "?q=a%2Bb%26c%3Dd%20%25%C3%A9&k%26%3D%2B=x%2Fy%3Fz%23");
    // FullyEncoded hands the decoder the escapes as they were sent. The default form of query()
    // may already have decoded some of them, and decoding twice would change the values.
    const sim::FormFields decoded = sim::decodeForm(url.query(QUrl::FullyEncoded).toUtf8());
    EXPECT_EQ(decoded, (sim::FormFields{query.begin(), query.end()}));
}

TEST_F(GitHubClientTest, UnbuildableURLIsAnInvalidResponseAndSendsNothing) {
    // An empty base gives nothing to build an address from. The failure has to come before the
    // session is used, so that the token is not handed to any request.
    client.apiURL = QUrl();

    const auto error = errorOf<GitHubClientError>(
        client.get(QStringLiteral("user/installations"), {}, QStringLiteral("ghu_token")));

    // errorOf returns an optional, and an empty one is unequal to any error, so a task that
    // succeeds also fails this line.
    EXPECT_EQ(error, GitHubClientError::invalidResponse());
    EXPECT_TRUE(session.requests().isEmpty());
}

TEST(GitHubClientForm, BodyIsSortedByNameAndFullyPercentEncoded) {
    const struct {
        // A QMap holds each name once and iterates in key order, so the order written in the cases
        // does not matter: the first one lists grant_type first and still expects client_id in
        // front.
        QMap<QString, QString> values;
        QByteArray body;
    } cases[] = {
        {{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
          {"device_code", "d"},
          {"client_id", "c"}},
         "client_id=c&device_code=d&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"},
        // Plain text order: upper case sorts before lower case.
        {{{"b", "2"}, {"a", "3"}, {"B", "1"}}, "B=1&a=3&b=2"},
        {{{"v", "a+b&c=d %é"}}, "v=a%2Bb%26c%3Dd%20%25%C3%A9"},
        {{{"v", "AZaz09-._~"}}, "v=AZaz09-._~"},
        {{{"k=&", ""}}, "k%3D%26="},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitHubClient::formBody(c.values), c.body);
}

// The counterpart to the exact bodies above: whatever the escaping looks like, a decoder has to
// give back the original text. Unescaped, "+++" would come back as three spaces and "%41%" would
// start with an "A".
TEST(GitHubClientForm, StandardFormDecoderRecoversEveryValue) {
    const QMap<QString, QString> values = {{"client_id", "a+b&c=d %é"},
                                           {"plus", "+++"},
                                           {"percent", "%41%"},
                                           {"spaces", "  two  "},
                                           {"emoji", QString::fromUtf8("ünï 😀")},
                                           {"reserved", ":/?#[]@!$'()*,;"},
                                           {"empty", ""}};
    const sim::FormFields decoded = sim::decodeForm(GitHubClient::formBody(values));

    // Built by walking the map, so the expected fields have the same sorted order as the body. An
    // empty value must still appear as a field.
    sim::FormFields expected;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        expected.append({it.key(), it.value()});
    EXPECT_EQ(decoded, expected);
}

TEST(GitHubClientForm, RequestIsAPostWithoutAuthorization) {
    // Called without a client object, so neither a token nor a client ID can come from one; only
    // the values passed in reach the body.
    const HttpRequest request = GitHubClient::formRequest(
        QUrl(QStringLiteral("https://github.com/login/device/code")), {{"client_id", "x"}});
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers, formHeaders);
    EXPECT_EQ(request.body, "client_id=x");
}

TEST_F(GitHubClientTest, ValidatesStatusRangeAndNonHttpAnswers) {
    // The body is a valid user, so the isHttp flag alone can be the reason for the failure.
    HttpResponse notHttp;
    notHttp.isHttp = false;
    notHttp.body = R"({"id":1,"login":"octo"})";
    const struct {
        HttpResponse response;
        // Empty means that the answer is accepted and the user is decoded.
        std::optional<GitHubClientError> error;
    } cases[] = {
        {test::jsonResponse(200, R"({"id":1,"login":"octo"})"), std::nullopt},
        {test::jsonResponse(299, R"({"id":1,"login":"octo"})"), std::nullopt},
        {test::jsonResponse(199, R"({"id":1,"login":"octo"})"), GitHubClientError::requestFailed(199)},
        {test::jsonResponse(300, R"({"id":1,"login":"octo"})"), GitHubClientError::requestFailed(300)},
        // The body of a failure is not read: not even an undecodable one.
        {test::jsonResponse(404, "<html>Not Found</html>"), GitHubClientError::requestFailed(404)},
        {test::jsonResponse(401, R"({"message":"Bad credentials"})"), GitHubClientError::requestFailed(401)},
        {notHttp, GitHubClientError::invalidResponse()},
    };
    // The cases sit on both sides of each limit: 200 and 299 pass, 199 and 300 fail with their own
    // number in the error. The bodies of those four are identical, so only the status decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.statusCode);
        session.enqueue(c.response);
        if (!c.error) {
            EXPECT_EQ(test::runTask(client.fetchUser(QStringLiteral("ghu_token"))).login,
                      QStringLiteral("octo"));
            // Accepted answers have no error to compare, and calling errorOf on them would report
            // a failure.
            continue;
        }
        const auto error = errorOf<GitHubClientError>(client.fetchUser(QStringLiteral("ghu_token")));
        EXPECT_EQ(error, c.error);
    }

    session.enqueueJson(404, R"({"message":"Not Found"})");
    const auto error = errorOf<GitHubClientError>(client.fetchUser(QStringLiteral("ghu_token")));
    ASSERT_TRUE(error);
    // The status goes into the text shown to the user, while the "message" of the body does not.
    EXPECT_EQ(error->description(), QStringLiteral("GitHub returned HTTP 404."));
}

TEST_F(GitHubClientTest, FetchUserDecodesOrPassesTheDecodingErrorOn) {
    session.enqueueJson(200, R"({"id":9,"login":"octo","avatar_url":null,"type":"User","site_admin":false})");
    const GitHubUser user = test::runTask(client.fetchUser(QStringLiteral("ghu_token")));
    // A null avatar_url becomes an empty optional, and keys the type does not hold are ignored.
    EXPECT_EQ(user, (GitHubUser{9, QStringLiteral("octo"), std::nullopt}));

    // The key path tells where decoding stopped: at "id" when the key is missing, at "login" when
    // it has the wrong type, and nowhere in particular, so empty, when the text is not JSON at
    // all.
    const struct {
        QByteArray body;
        QString keyPath;
    } failures[] = {{R"({"login":"octo"})", "id"}, {R"({"id":9,"login":7})", "login"}, {"not json", ""}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.body.toStdString());
        session.enqueueJson(200, f.body);
        const auto error = errorOf<DecodingError>(client.fetchUser(QStringLiteral("ghu_token")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->keyPath(), f.keyPath);
    }
}

// A failure below HTTP keeps its own type, kind, code and text. Callers can therefore tell a
// time-out from an answer that GitHub refused, for which GitHubClientError is used.
TEST_F(GitHubClientTest, TransportErrorsPropagateUnchanged) {
    const struct {
        const char* name;
        // Each lambda is a small coroutine that awaits an operation and drops its result, which
        // gives tasks of different types the one type Task<void>. The lambdas capture nothing, and
        // the client they refer to is the fixture's, so both outlive the suspended task.
        std::function<QCoro::Task<void>(const GitHubClient&)> run;
    } cases[] = {
        {"fetchUser",
         [](const GitHubClient& c) -> QCoro::Task<void> { co_await c.fetchUser(QStringLiteral("t")); }},
        {"fetchInstallations",
         [](const GitHubClient& c) -> QCoro::Task<void> {
             co_await c.fetchInstallations(QStringLiteral("t"));
         }},
        {"beginDeviceAuthorization",
         [](const GitHubClient& c) -> QCoro::Task<void> { co_await c.beginDeviceAuthorization(); }},
        {"waitForDeviceAuthorization",
         [](const GitHubClient& c) -> QCoro::Task<void> {
             co_await c.waitForDeviceAuthorization(authorization());
         }},
        {"refresh",
         [](const GitHubClient& c) -> QCoro::Task<void> {
             co_await c.refresh(credentialWithRefreshToken());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of a response: the session ends the request with this error instead of
        // answering it.
        session.enqueue(
            TransportError(TransportError::Kind::timedOut, 5, QStringLiteral("The request timed out.")));
        const auto error = errorOf<TransportError>(c.run(client));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TransportError::Kind::timedOut);
        EXPECT_EQ(error->code(), 5);
        EXPECT_EQ(error->description(), QStringLiteral("The request timed out."));
    }
}

// --- Paging

TEST_F(GitHubClientTest, PagesOfExactlyAHundredAskForTheNextPage) {
    // The count of records on a page decides whether another one follows when no Link header is
    // sent. Exactly 100 asks again, even if the next page turns out empty, as in {100, 0}. Any
    // other size ends the listing, including the 120 of an oversized page.
    const struct {
        QList<int> pageSizes; // what GitHub holds on pages 1, 2, ...
    } cases[] = {{{0}}, {{1}}, {{100, 0}}, {{100, 1}}, {{100, 50}}, {{120}}, {{100, 100, 7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pageSizes));
        session.clear();
        session.setHandler([&](const HttpRequest& request) -> test::FakeAnswer {
            const int number = pageNumber(request);
            // Makes one request too many visible: for {100, 1}, asking for page 3 gets status 500,
            // which ends the listing with an error instead of quietly adding nothing.
            if (number < 1 || number > c.pageSizes.size())
                return test::jsonResponse(500, "page out of range");
            // IDs run on across pages. For page 3 of {100, 100, 7}, first is 1 + 100 + 100 = 201
            // and the page holds 201 to 207.
            qint64 first = 1;
            for (int i = 0; i < number - 1; ++i)
                first += c.pageSizes[i];
            QList<QJsonObject> items;
            for (int i = 0; i < c.pageSizes[number - 1]; ++i)
                items.append(installationJson(first + i));
            return test::jsonResponse(200, page("installations", items));
        });

        const QList<GitHubInstallation> installations =
            test::runTask(client.fetchInstallations(QStringLiteral("ghu_token")));

        // One request for each page in the table. The order of the page numbers is checked as
        // well, so the pages are fetched one after another from page 1.
        ASSERT_EQ(session.requests().size(), c.pageSizes.size());
        for (qsizetype i = 0; i < session.requests().size(); ++i)
            EXPECT_EQ(session.requests()[i].url.query(), QStringLiteral("per_page=100&page=%1").arg(i + 1));
        qsizetype total = 0;
        for (int size : c.pageSizes)
            total += size;
        // Stops the test before the loop below when records are missing, as the loop compares by
        // position.
        ASSERT_EQ(installations.size(), total);
        for (qsizetype i = 0; i < installations.size(); ++i)
            ASSERT_EQ(installations[i].id, i + 1) << "GitHub's order, pages concatenated";
        if (!installations.isEmpty()) {
            EXPECT_EQ(installations.first().account.login, QStringLiteral("org1"));
            EXPECT_FALSE(installations.first().account.avatarURL);
        }
    }
}

// A listing is all or nothing: the caller gets the error of page 3, not the 200 repositories
// already read, and so cannot mistake part of the list for the whole.
TEST_F(GitHubClientTest, AFailingPageDiscardsTheEarlierOnes) {
    session.setHandler([](const HttpRequest& request) -> test::FakeAnswer {
        const int number = pageNumber(request);
        // Pages 1 and 2 are full, so the client has a reason to ask for the third. Page 2, for
        // example, carries IDs 101 to 200.
        if (number == 3)
            return test::jsonResponse(403, R"({"message":"Resource not accessible by integration"})");
        QList<QJsonObject> items;
        for (int i = 0; i < 100; ++i)
            items.append(repositoryJson((number - 1) * 100 + i + 1));
        return test::jsonResponse(200, page("repositories", items));
    });

    const auto error = errorOf<GitHubClientError>(client.fetchRepositories(42, QStringLiteral("ghu_token")));

    EXPECT_EQ(error, GitHubClientError::requestFailed(403));
    EXPECT_EQ(session.requests().size(), 3);
}

// When an answer has a Link header, it alone decides: a page with one record continues if a next
// is named, and a page of 100 ends if none is. The size of the page counts only when the header is
// absent, as in the last case.
TEST_F(GitHubClientTest, FollowsTheLinkHeaderWhileItNamesANextPage) {
    const QString base = QStringLiteral("https://ghe.example.com/api/v3/user/installations");
    // Passing both values to a single arg() call fills the two places at once, so a percent sign
    // within the target is not taken for a place marker.
    const auto linkTo = [&](const QString& target, const char* rel) {
        return QStringLiteral("<%1>; rel=\"%2\"").arg(target, QLatin1String(rel)).toUtf8();
    };
    const auto numbered = [&](int n) { return base + QStringLiteral("?per_page=100&page=%1").arg(n); };
    const struct {
        const char* name;
        QList<int> pageSizes;    // items on pages 1, 2, ...
        QList<QByteArray> links; // the Link header of each page; empty: none at all
        QList<QString> queries;  // what each request asked for
        qsizetype listed;
    } cases[] = {
        // GitHub's documented example: one repository on page 1 of 2.
        {"short page with a next",
         {1, 1},
         {linkTo(numbered(2), "next") + ", " + linkTo(numbered(2), "last"),
          linkTo(numbered(1), "prev") + ", " + linkTo(numbered(1), "first")},
         {"per_page=100&page=1", "per_page=100&page=2"},
         2},
        {"full page without a next ends",
         {100},
         {linkTo(numbered(1), "first")},
         {"per_page=100&page=1"},
         100},
        {"next among several rel values, relative and unquoted",
         {3, 2},
         {"<?per_page=100&page=2&cursor=x%2By>; rel=\"last next\"",
          "<" + numbered(1).toUtf8() + ">; rel=prev"},
         {"per_page=100&page=1", "per_page=100&page=2&cursor=x%2By"},
         5},
        {"no Link header: pages of 100",
         {100, 4},
         {"", ""},
         {"per_page=100&page=1", "per_page=100&page=2"},
         104},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.clear();
        // Answers go by the order of the requests, not by their page number, so a wrong query does
        // not change what is served; it shows up in the comparison with c.queries.
        int served = 0;
        session.setHandler([&](const HttpRequest&) -> test::FakeAnswer {
            QList<QJsonObject> items;
            // The offset of 1000 per page keeps the IDs distinct: page 1 starts at 1 and page 2 at
            // 1001.
            for (int i = 0; i < c.pageSizes[served]; ++i)
                items.append(installationJson(served * 1000 + i + 1));
            HttpResponse response = test::jsonResponse(200, page("installations", items));
            // An empty entry leaves the header out entirely, which is what brings the fallback on
            // page size into play.
            if (!c.links[served].isEmpty())
                response.headers.append({"Link", c.links[served]});
            ++served;
            return response;
        });

        const auto installations = test::runTask(client.fetchInstallations(QStringLiteral("ghu_token")));

        EXPECT_EQ(installations.size(), c.listed);
        ASSERT_EQ(session.requests().size(), c.queries.size());
        for (qsizetype i = 0; i < c.queries.size(); ++i) {
            EXPECT_EQ(session.requests()[i].url.host(), QStringLiteral("ghe.example.com"));
            // The query named by the link has to be sent as it stands. In the case with a cursor,
            // "x%2By" must keep its escape, since "x+y" would mean something else to a server.
            // That link is also relative, so it has to be resolved against the address of the page
            // it came with.
            EXPECT_EQ(session.requests()[i].url.query(QUrl::FullyEncoded), c.queries[i]);
            EXPECT_EQ(session.requests()[i].headers, restHeaders);
        }
    }
}

// Following a next link means sending the token to the address it names, so scheme, host and port
// must all match those of the API. The last case covers a server that names a next page without
// end.
TEST_F(GitHubClientTest, ANextPageOnAnotherHostOrBeyondAHundredPagesFails) {
    const struct {
        const char* name;
        QString next; // %1: the page number to come
        // One request in the first three cases, because the check comes before the foreign address
        // is contacted. In the last one, 100 pages are read and the next named by the hundredth is
        // refused, without a request for page 101.
        qsizetype requests;
        GitHubClientError error;
    } cases[] = {
        {"another host", "https://elsewhere.example/api/v3/user/installations?page=%1", 1,
         GitHubClientError::invalidResponse()},
        {"another scheme", "http://ghe.example.com/api/v3/user/installations?page=%1", 1,
         GitHubClientError::invalidResponse()},
        {"another port", "https://ghe.example.com:8443/api/v3/user/installations?page=%1", 1,
         GitHubClientError::invalidResponse()},
        {"a next on page 100", "https://ghe.example.com/api/v3/user/installations?page=%1", 100,
         GitHubClientError::tooManyPages()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.clear();
        int served = 0;
        session.setHandler([&](const HttpRequest&) -> test::FakeAnswer {
            // Counts up before the link is built, so the first answer is page 1 and names page 2,
            // and the hundredth names page 101.
            HttpResponse response =
                test::jsonResponse(200, page("installations", {installationJson(++served)}));
            response.headers.append({"Link", "<" + c.next.arg(served + 1).toUtf8() + ">; rel=\"next\""});
            return response;
        });

        const auto error = errorOf<GitHubClientError>(client.fetchInstallations(QStringLiteral("ghu_token")));

        EXPECT_EQ(error, c.error);
        EXPECT_EQ(session.requests().size(), c.requests) << "the token never leaves GitHub's host";
    }
    EXPECT_EQ(GitHubClientError::tooManyPages().description(),
              QStringLiteral("GitHub listed more than 100 pages."));
}

// Two levels of failure are kept apart: a bad record costs only itself, while an answer without
// the expected list fails the whole call. Someone with one odd repository still sees all the
// others.
TEST_F(GitHubClientTest, ARecordThatCannotBeReadIsLeftOutAndTheRestOfItsPageStays) {
    // Two ways to be unreadable: a required key that is absent, and one that is present but null.
    QJsonObject withoutNodeID = repositoryJson(2);
    withoutNodeID.remove("node_id");
    QJsonObject privateNull = repositoryJson(3);
    privateNull["private"] = QJsonValue::Null;
    // 99 readable records, with IDs 101 to 199, and an unreadable one at the end make exactly 100
    // items as sent but only 99 as decoded.
    QList<QJsonObject> fullPage;
    for (int i = 1; i <= 99; ++i)
        fullPage.append(repositoryJson(100 + i));
    fullPage.append(privateNull);

    session.enqueueJson(
        200, page("repositories", {repositoryJson(1), withoutNodeID, privateNull, repositoryJson(4)}));
    const auto repositories = test::runTask(client.fetchRepositories(1, QStringLiteral("ghu_token")));
    ASSERT_EQ(repositories.size(), 2);
    EXPECT_EQ(repositories[0].nodeID, QStringLiteral("R_1"));
    EXPECT_EQ(repositories[1].nodeID, QStringLiteral("R_4"));

    // A page of 100 counts as full even with a record left out: the next page is still asked for.
    session.clear();
    session.enqueueJson(200, page("repositories", fullPage));
    session.enqueueJson(200, page("repositories", {repositoryJson(300)}));
    // 99 from the first page plus one from the second. If the client compared the decoded count
    // with 100, it would stop at 99 records after one request.
    EXPECT_EQ(test::runTask(client.fetchRepositories(1, QStringLiteral("ghu_token"))).size(), 100);
    EXPECT_EQ(session.requests().size(), 2);

    // The page itself unreadable still fails the listing.
    for (const QByteArray& body : {QByteArray(R"({"total_count":0})"), page("installations", {})}) {
        // The first body has no list at all, and the second has an empty one under the wrong name.
        // Neither may pass for an empty result, which would look like an account without
        // repositories.
        session.clear();
        session.enqueueJson(200, body);
        const auto error = errorOf<DecodingError>(client.fetchRepositories(1, QStringLiteral("ghu_token")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->keyPath(), QStringLiteral("repositories"));
    }
}

// Unlike a repository without a node ID, an installation without an account stays in the list,
// since its own ID is still there to fetch repositories with. A substitute account is made from
// the target fields.
TEST_F(GitHubClientTest, AnInstallationWithoutAnAccountIsNamedByItsTarget) {
    QJsonObject enterprise = installationJson(7);
    enterprise["account"] = QJsonValue::Null;
    enterprise["target_type"] = "Enterprise";
    enterprise["target_id"] = 555;
    // Has neither an account nor a target, so only the installation ID is left to name it by:
    // "Installation 8".
    QJsonObject bare = installationJson(8);
    bare.remove("account");
    session.enqueueJson(200,
                        page("installations", {installationJson(1), enterprise, bare, installationJson(2)}));

    const auto installations = test::runTask(client.fetchInstallations(QStringLiteral("ghu_token")));

    ASSERT_EQ(installations.size(), 4);
    // The substitute takes its ID and type from target_id and target_type. The number in its name
    // is the installation's own ID, which gives "Enterprise 7" and not "Enterprise 555".
    EXPECT_EQ(installations[1].account,
              (GitHubInstallationAccount{555, QStringLiteral("Enterprise 7"), std::nullopt,
                                         QStringLiteral("Enterprise")}));
    EXPECT_EQ(installations[2].account.login, QStringLiteral("Installation 8"));
    EXPECT_EQ(installations[3].account.login, QStringLiteral("org2"));
}

// --- Device flow

TEST_F(GitHubClientTest, BeginDeviceAuthorization) {
    session.enqueueJson(200, deviceCodeAnswer);
    const DeviceAuthorization started = test::runTask(client.beginDeviceAuthorization());
    EXPECT_EQ(started,
              (DeviceAuthorization{QStringLiteral("dc_123"), QStringLiteral("WDJB-MJHT"),
                                   QUrl(QStringLiteral("https://ghe.example.com/login/device")), 900, 5}));

    // The interval is required here: leaving it out is a decoding error, not a silent default.
    // That differs from an interval that is present but out of range, which the wait replaces by
    // five seconds.
    session.enqueueJson(
        200, R"({"device_code":"dc","user_code":"U","verification_uri":"https://x/","expires_in":900})");
    const auto decoding = errorOf<DecodingError>(client.beginDeviceAuthorization());
    ASSERT_TRUE(decoding);
    EXPECT_EQ(decoding->keyPath(), QStringLiteral("interval"));

    // The status is judged before the body, so the caller sees HTTP 404 and not a complaint about
    // missing keys.
    session.enqueueJson(404, R"({"error":"Not Found"})");
    EXPECT_EQ(errorOf<GitHubClientError>(client.beginDeviceAuthorization()),
              GitHubClientError::requestFailed(404));
}

TEST_F(GitHubClientTest, EmptyClientIDFailsBeforeSendingAnything) {
    // Without an ID the request could not succeed, so the client reports its own configuration
    // before it contacts the server.
    client.clientID.clear();

    const auto error = errorOf<GitHubClientError>(client.beginDeviceAuthorization());

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, GitHubClientError::invalidConfiguration());
    EXPECT_EQ(error->description(), QString::fromUtf8("Vantrel\u2019s GitHub App client ID is missing."));
    EXPECT_TRUE(session.requests().isEmpty());
}

TEST_F(GitHubClientTest, PollingWaitsOneIntervalFirstAndSlowsDownByFiveEachTime) {
    const Date start = clock.now();
    // Four answers for four polls: one pending, which leaves the interval alone, two slow_down,
    // and the token.
    session.enqueueJson(200, R"({"error":"authorization_pending"})");
    // The interval GitHub sends with slow_down is not read.
    session.enqueueJson(200, R"({"error":"slow_down","interval":60})");
    session.enqueueJson(200, R"({"error":"slow_down","interval":60})");
    session.enqueueJson(200, tokenAnswer);

    const GitHubCredential credential =
        test::runTask(client.waitForDeviceAuthorization(authorization(900, 5)));

    // The first wait comes before the first poll. The pending answer keeps 5, then each slow_down
    // adds five for the waits that follow: 10, then 15. Using the 60 from the answer would show up
    // here at once.
    EXPECT_EQ(sleeper.sleeps(), (QList<double>{5, 5, 10, 15}));
    EXPECT_EQ(session.requests().size(), 4);
    // 5 + 5 + 10 + 15 seconds have passed when the token arrives. Lifetimes count from that
    // moment, not from the start of the wait.
    const Date receipt = start + 35;
    EXPECT_EQ(credential, (GitHubCredential{QStringLiteral("ghu_new"), receipt + 28800,
                                            QStringLiteral("ghr_new"), receipt + 15897600}));
}

// With 12 seconds and an interval of 5, polls go out at 5 and 10; the third wait is cut to the 2
// seconds left and ends in expiry. A full wait that ends exactly on the expiry, as with 10, is
// still followed by its poll. With 0 there is neither a wait nor a poll.
TEST_F(GitHubClientTest, ExpiryIsMeasuredFromTheStartOfTheWait) {
    const struct {
        qint64 expiresIn;
        QList<double> sleeps; // with an interval of 5 s, answered authorization_pending every time
        int polls;
    } cases[] = {{0, {}, 0}, {5, {5}, 1}, {10, {5, 5}, 2}, {12, {5, 5, 2}, 2}};
    // Set once before the loop, and it stays in force through session.clear(), which the loop
    // calls for each case.
    session.setHandler([](const HttpRequest&) -> test::FakeAnswer {
        return test::jsonResponse(200, R"({"error":"authorization_pending"})");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        session.clear();
        sleeper.clear();
        // Taken anew each time, because the clock keeps the seconds that earlier cases have slept.
        const Date start = clock.now();

        const auto error =
            errorOf<GitHubClientError>(client.waitForDeviceAuthorization(authorization(c.expiresIn, 5)));

        EXPECT_EQ(error, GitHubClientError::authorizationExpired());
        EXPECT_EQ(session.requests().size(), c.polls);
        // The last wait ends when the code does, and no poll follows a wait past its expiry.
        EXPECT_EQ(sleeper.sleeps(), c.sleeps);
        // For the cases listed, the smaller value is expiresIn itself, so the clock has moved by
        // exactly the life of the code.
        EXPECT_EQ(clock.now() - start, double(std::min<qint64>(c.expiresIn, 12)));
    }
}

// Both ends of the range belong to it: 1 and 300 are used as given, while 0 and 301 fall back to
// 5. This keeps a bad answer from causing polls without a pause, or a wait so long that no poll is
// ever sent.
TEST_F(GitHubClientTest, AnIntervalOutsideOneToThreeHundredSecondsIsReadAsFive) {
    const struct {
        qint64 interval;
        double firstWait;
    } cases[] = {{0, 5}, {-5, 5}, {10'000'000'000'000'000, 5}, {301, 5}, {1, 1}, {300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        session.clear();
        sleeper.clear();
        // The first poll succeeds, so a single wait is recorded and it shows the interval in use.
        session.enqueueJson(200, tokenAnswer);

        test::runTask(client.waitForDeviceAuthorization(authorization(900, c.interval)));

        EXPECT_EQ(sleeper.sleeps(), QList<double>{c.firstWait});
    }
}

// The cap for slow_down matches the upper end of the range accepted at the start, so the interval
// stays within that range however often the server asks for more time.
TEST_F(GitHubClientTest, SlowDownRaisesTheIntervalUpToThreeHundredSeconds) {
    session.setHandler([](const HttpRequest&) -> test::FakeAnswer {
        return test::jsonResponse(200, R"({"error":"slow_down"})");
    });

    const auto error =
        errorOf<GitHubClientError>(client.waitForDeviceAuthorization(authorization(1200, 290)));

    EXPECT_EQ(error, GitHubClientError::authorizationExpired());
    // 290, 295, then 300 twice (not 305); the last wait is cut at the code's expiry.
    EXPECT_EQ(sleeper.sleeps(), (QList<double>{290, 295, 300, 300, 15}));
    EXPECT_EQ(session.requests().size(), 4);
}

// All answers here are final, so each case queues just one and expects one request. Pending and
// slow_down, which keep the loop going, have tests of their own.
TEST_F(GitHubClientTest, PollingOutcomes) {
    const struct {
        const char* name;
        int status;
        QByteArray body;
        std::optional<GitHubClientError> error; // none: a decoding error
        // The text shown to the user; null in the decoding cases, where no description is
        // compared.
        const char* message;
    } cases[] = {
        {"access_denied", 200, R"({"error":"access_denied","error_description":"denied"})",
         GitHubClientError::authorizationDenied(), "GitHub authorization was cancelled."},
        {"expired_token", 200, R"({"error":"expired_token"})", GitHubClientError::authorizationExpired(),
         "The GitHub authorization code expired."},
        {"unknown error", 200, R"({"error":"device_flow_disabled"})", GitHubClientError::invalidResponse(),
         "GitHub returned an invalid response."},
        {"neither token nor error", 200, R"({"token_type":"bearer"})", GitHubClientError::invalidResponse(),
         "GitHub returned an invalid response."},
        {"both null", 200, R"({"access_token":null,"error":null})", GitHubClientError::invalidResponse(),
         "GitHub returned an invalid response."},
        {"token with CR/LF", 200, R"({"access_token":"ghu_x\r\nX-Injected: yes","expires_in":28800})",
         GitHubClientError::invalidToken(), "GitHub returned an access token that cannot be used."},
        {"HTTP failure", 400, R"({"error":"bad"})", GitHubClientError::requestFailed(400),
         "GitHub returned HTTP 400."},
        {"form-encoded answer", 200, "error=authorization_pending", std::nullopt, nullptr},
        {"error of the wrong type", 200, R"({"error":5})", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.clear();
        session.enqueueJson(c.status, c.body);
        // An answer that cannot be decoded ends the wait with a DecodingError, whereas readable
        // JSON with neither a token nor a known error is an invalid response. The form-encoded
        // case belongs to the first kind, although its text says authorization_pending.
        if (c.error) {
            const auto error = errorOf<GitHubClientError>(client.waitForDeviceAuthorization(authorization()));
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, *c.error);
            EXPECT_EQ(error->description(), QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(errorOf<DecodingError>(client.waitForDeviceAuthorization(authorization())));
        }
        EXPECT_EQ(session.requests().size(), 1) << "no retry after a final answer";
    }
}

// Absent lifetimes become empty dates instead of a date computed from zero, which would make the
// token look expired on arrival.
TEST_F(GitHubClientTest, TokenWithoutLifetimesNeverExpires) {
    session.enqueueJson(200, R"({"access_token":"gho_plain","token_type":"bearer"})");

    const GitHubCredential credential = test::runTask(client.waitForDeviceAuthorization(authorization()));

    EXPECT_EQ(credential,
              (GitHubCredential{QStringLiteral("gho_plain"), std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(GitHubClientTest, CancellingDuringTheSleepEndsTheWaitAtOnce) {
    client.sleeper = &TimerSleeper::shared(); // a real ten-minute sleep, which only the cancel can end
    CancellationToken token;
    QElapsedTimer elapsed;
    elapsed.start();

    // A QCoro task starts running when it is called, so the wait is already under way when the
    // next line cancels it.
    auto waiting = client.waitForDeviceAuthorization(authorization(3600, 600), &token);
    token.cancel();

    EXPECT_THROW(test::runTask(std::move(waiting), 5000), CancellationError);
    // Shows that the cancel ended the task and not a wait that ran out. No request may have been
    // sent, because the first poll comes only after the first wait.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(session.requests().isEmpty());
}

// The two lengths pass different limits once turned into milliseconds: 3e6 seconds is 3e9, above
// the 2147483647 of a 32-bit int, and 1e16 seconds is 1e19, above the range of a signed 64-bit
// integer.
TEST_F(GitHubClientTest, AWaitTooLongForTheTimerIsSaturatedNotWrappedToNoPause) {
    for (const double seconds : {1e16, 3e6}) {
        SCOPED_TRACE(seconds);
        CancellationToken token;
        auto sleeping = TimerSleeper::shared().sleep(seconds, &token);
        // The token is also the context object of the timer call, so the call is dropped if the
        // token is destroyed first.
        QTimer::singleShot(50, &token, &CancellationToken::cancel);
        // Still asleep when cancelled: a wrapped duration would have ended the sleep at once.
        EXPECT_THROW(test::runTask(std::move(sleeping), 5000), CancellationError);
    }
}

// Complements the cancel during the sleep: here the token has to reach a request that is already
// open on a real socket.
TEST_F(GitHubClientTest, CancellingDuringThePollAbortsTheRequestInFlight) {
    test::LoopbackHttpServer server;
    server.setFallback(test::LoopbackHttpServer::silence());
    SocketHttpSession network; // the full 60 s time-out: only the cancel can end this in time
    client.session = &network;
    // Only the session and the login address are replaced. The sleeper is still the fixture's, so
    // the interval before the poll costs no real time.
    client.loginURL = server.url(QStringLiteral("/login"));
    CancellationToken token;

    auto waiting = client.waitForDeviceAuthorization(authorization(), &token);
    // Cancelling before the request has arrived would test the sleep again, so the test first
    // waits until the server has seen it. The stopwatch starts afterwards, to time the abort
    // alone.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }, 5000));
    QElapsedTimer elapsed;
    elapsed.start();
    token.cancel();

    EXPECT_THROW(test::runTask(std::move(waiting), 5000), CancellationError);
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(server.requests().first().target, "/login/oauth/access_token");
}

// --- Refresh

TEST_F(GitHubClientTest, RefreshWithoutRefreshTokenSendsNothing) {
    GitHubCredential credential = credentialWithRefreshToken();
    // The rest of the credential stays in place, so the missing refresh token is the only possible
    // reason. The message asks the user to connect again, as nothing else can renew the access.
    credential.refreshToken.reset();

    const auto error = errorOf<GitHubClientError>(client.refresh(credential));

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, GitHubClientError::missingRefreshToken());
    EXPECT_EQ(error->description(), QStringLiteral("This GitHub account needs to be connected again."));
    EXPECT_TRUE(session.requests().isEmpty());
}

TEST_F(GitHubClientTest, RefreshReplacesTheCredentialEntirely) {
    // Refreshing does not wait, so the clock stands still throughout the test and every expected
    // expiry can be counted from this one instant.
    const Date now = clock.now();
    const struct {
        const char* name;
        QByteArray answer;
        GitHubCredential expected;
    } cases[] = {
        {"rotated pair",
         tokenAnswer,
         {QStringLiteral("ghu_new"), now + 28800, QStringLiteral("ghr_new"), now + 15897600}},
        // Nothing of the old credential survives, not even its refresh token.
        {"access token only",
         R"({"access_token":"ghu_bare"})",
         {QStringLiteral("ghu_bare"), std::nullopt, std::nullopt, std::nullopt}},
        {"lifetime without refresh token",
         R"({"access_token":"ghu_x","expires_in":60,"refresh_token":null})",
         {QStringLiteral("ghu_x"), now + 60, std::nullopt, std::nullopt}},
    };
    // Each case starts from the same old credential with all four fields set, so anything carried
    // over from it would show in the comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.enqueueJson(200, c.answer);
        EXPECT_EQ(test::runTask(client.refresh(credentialWithRefreshToken())), c.expected);
    }
}

// A 2xx answer without a token is missingAccessToken here, while the device flow calls the same
// thing an invalid response. In the last case a complete token comes with status 500 and is still
// refused, because the status is checked first.
TEST_F(GitHubClientTest, RefreshFailures) {
    const struct {
        int status;
        QByteArray answer;
        GitHubClientError error;
    } cases[] = {
        // The "error" of the answer is not examined: no token is what counts.
        {200,
         R"({"error":"bad_refresh_token","error_description":"The refresh token passed is incorrect or expired."})",
         GitHubClientError::missingAccessToken()},
        {200, "{}", GitHubClientError::missingAccessToken()},
        {500, tokenAnswer, GitHubClientError::requestFailed(500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        session.enqueueJson(c.status, c.answer);
        EXPECT_EQ(errorOf<GitHubClientError>(client.refresh(credentialWithRefreshToken())), c.error);
    }
}

// --- On the wire, against the simulator

class GitHubClientSimulatorTest : public ::testing::Test {
protected:
    // Every test calls this first: until then the client has no session, clock or addresses of its
    // own choosing. The scenario is a JSON text that sets up the simulator's users, tokens and
    // timing. It returns void because the ASSERT macros require that.
    void load(const char* scenario) {
        // Simulator and client share one notion of time, so the seconds the fake sleeper adds also
        // pass for the simulator. The lambda reads the clock at each call rather than keeping a
        // value.
        simulator.setClock([this] { return clock.now().timeIntervalSince1970(); });
        QString error;
        ASSERT_TRUE(simulator.loadScenario(QJsonDocument::fromJson(scenario).object(), &error))
            << error.toStdString();
        // Comes before the two addresses are read from the simulator, so that they name a server
        // already accepting connections.
        ASSERT_TRUE(simulator.listen());
        client.session = &network;
        client.apiURL = simulator.apiURL();
        client.loginURL = Url::appendingPath(simulator.webURL(), QStringLiteral("login"));
        client.clock = &clock;
        client.sleeper = &sleeper;
    }

    test::ManualClock clock{Date::fromUnix(1'790'000'000)};
    test::FakeSleeper sleeper{&clock};
    sim::GitHubSimulator simulator;
    // The time-out is ten seconds instead of the sixty used by default, so a stalled exchange ends
    // the test sooner.
    SocketHttpSession network{std::chrono::milliseconds(10000)};
    GitHubClient client;
};

TEST_F(GitHubClientSimulatorTest, DeviceFlowWithAClientIDThatNeedsEncoding) {
    load(R"({"clientId": "Iv1.a+b&c=d %é/~", "users": [{"id": 11, "login": "octo"}],
             "deviceFlow": {"interval": 5, "expiresIn": 900, "enforceInterval": true}})");
    // Must be the same text as clientId in the scenario. Only correct escaping on one side and
    // decoding on the other make the two match, since the ID contains "+", "&", "=", a space, "%"
    // and a non-ASCII letter.
    client.clientID = QString::fromUtf8("Iv1.a+b&c=d %é/~");
    simulator.setAutoApproveAfterPolls(1);
    simulator.queueDeviceErrors({QStringLiteral("slow_down")});

    const DeviceAuthorization started = test::runTask(client.beginDeviceAuthorization());
    const GitHubCredential credential = test::runTask(client.waitForDeviceAuthorization(started));

    // The first poll, after 5 seconds, gets the queued slow_down and raises the interval to 10.
    // The next one is still pending, as the interval stays at 10, and the third brings the token.
    EXPECT_EQ(sleeper.sleeps(), (QList<double>{5, 10, 10}));
    EXPECT_TRUE(simulator.issuedSecrets().contains(credential.accessToken));
    // The clock has not moved since the last poll, so now() is still the moment of receipt.
    EXPECT_EQ(credential.expiresAt, clock.now() + 28800);
    const sim::FormFields form = simulator.lastForm();
    // The fields as the simulator decoded them, in the sorted order of the body, with the client
    // ID back in its original form.
    EXPECT_EQ(form, (sim::FormFields{{"client_id", client.clientID},
                                     {"device_code", started.deviceCode},
                                     {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
    EXPECT_EQ(test::runTask(client.fetchUser(credential.accessToken)).login, QStringLiteral("octo"));
}

TEST_F(GitHubClientSimulatorTest, RefreshRotatesAndTheOldRefreshTokenIsDead) {
    load(R"({"clientId": "Iv1.sim", "users": [{"id": 11, "login": "octo"}]})");
    client.clientID = QStringLiteral("Iv1.sim");
    const sim::IssuedTokens issued = simulator.issueTokens(QStringLiteral("octo"));
    // No expiry dates are given: refreshing needs only the refresh token.
    GitHubCredential old{issued.accessToken, std::nullopt, issued.refreshToken, std::nullopt};

    const GitHubCredential renewed = test::runTask(client.refresh(old));

    EXPECT_NE(renewed.accessToken, old.accessToken);
    ASSERT_TRUE(renewed.refreshToken);
    EXPECT_NE(renewed.refreshToken, old.refreshToken);
    EXPECT_EQ(simulator.tokenRefreshCount(), 1);
    // The old credential was passed by const value semantics of the test and still holds the used
    // token. The simulator answers its second use without an access token, so callers must store
    // the renewed credential before they refresh again.
    EXPECT_EQ(errorOf<GitHubClientError>(client.refresh(old)), GitHubClientError::missingAccessToken());
}

TEST_F(GitHubClientSimulatorTest, ListsEveryPageWithTheRestHeadersOnTheWire) {
    // 101 repositories are the smallest number that needs a second page: 100 on the first and one
    // on the second.
    load(R"({"clientId": "Iv1.sim",
             "generate": {"users": 1, "installationsPerUser": 1, "repositoriesPerInstallation": 101,
                          "deploymentsPerRepository": 0},
             "tokens": [{"login": "sim-user1", "accessToken": "ghu_listing"}]})");

    const QList<GitHubInstallation> installations =
        test::runTask(client.fetchInstallations(QStringLiteral("ghu_listing")));
    ASSERT_EQ(installations.size(), 1);
    // Forgets the request for the installations, so that the two counted below are the repository
    // pages alone.
    simulator.clearRequests();
    const QList<GitHubRepository> repositories =
        test::runTask(client.fetchRepositories(installations.first().id, QStringLiteral("ghu_listing")));

    EXPECT_EQ(repositories.size(), 101);
    // The count alone would not notice one record listed twice in place of another; 101 different
    // node IDs rule that out.
    QSet<QString> nodeIDs;
    for (const auto& repository : repositories)
        nodeIDs.insert(repository.nodeID);
    EXPECT_EQ(nodeIDs.size(), 101);
    const QList<sim::RecordedRequest> requests = simulator.requests();
    ASSERT_EQ(requests.size(), 2);
    const QByteArray path =
        "/api/user/installations/" + QByteArray::number(installations.first().id) + "/repositories";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, path);
        EXPECT_EQ(requests[i].query, "per_page=100&page=" + QByteArray::number(i + 1));
    }
    // Collects the names in the order they arrived, to compare their positions.
    QList<QByteArray> names;
    for (const auto& header : requests.first().headers)
        names.append(header.first);
    const qsizetype authorization = names.indexOf("Authorization"), accept = names.indexOf("Accept"),
                    version = names.indexOf("X-GitHub-Api-Version");
    // indexOf() gives -1 for a name that is absent. With the first position at least 0 and each
    // following one greater, the checks together also prove that all three headers are present.
    ASSERT_GE(authorization, 0);
    EXPECT_LT(authorization, accept);
    EXPECT_LT(accept, version);
    EXPECT_EQ(requests.first().header("Authorization"), "Bearer ghu_listing");
    EXPECT_EQ(requests.first().header("X-GitHub-Api-Version"), "2026-03-10");
    EXPECT_EQ(requests.first().header("User-Agent"), HttpSession::userAgent());
}

} // namespace
