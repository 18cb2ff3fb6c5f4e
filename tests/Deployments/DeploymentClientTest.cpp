/*
 * Runs DeploymentClient through its whole path: it builds the GraphQL query and request, splits
 * repositories into batches, decodes the answers and turns deployment nodes into
 * DeploymentSnapshot values. Plain tests call the client's static functions on JSON made by the
 * small builder functions, or on hand-filled response nodes. FetchTest runs the asynchronous calls
 * against a scripted fake session and inspects the requests it recorded. DeploymentQueryWire
 * repeats them over sockets against a simulator loaded with a scenario whose times are relative to
 * a fixed clock. Failures surface as different exception types, and the helpers and catch blocks
 * keep those types apart.
 */
#include "Deployments/DeploymentClient.h"
#include "GitHubSimulator.h"
#include "Platform/Core/Iso8601.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Support/FakeHttpSession.h"
#include "Support/QtPrinters.h"
#include "Support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Response = GitHubDeploymentGraphQLResponse;
using S = DeploymentState;

// Turns a literal into the Date a test expects. ASSERT_TRUE cannot be used in a function that
// returns a value, so a bad literal is recorded as a failure naming the text, and the test goes on
// with a default Date.
Date iso(const char* text) {
    const auto date = Iso8601::parseInternetDate(QString::fromLatin1(text));
    EXPECT_TRUE(date.has_value()) << text;
    return date.value_or(Date());
}

// --- JSON fixtures of GitHub's answer

QJsonObject statusJson() {
    // The status time, 12:05, is later than the deployment's own updatedAt of 12:01 in
    // deploymentJson(), so a test can tell which of the two a snapshot took.
    return QJsonObject{{"state", "SUCCESS"},
                       {"description", "Deployed"},
                       {"environment", "production"},
                       {"environmentUrl", "https://app.example.com/"},
                       {"logUrl", "https://github.com/acme/app/actions/runs/7"},
                       {"updatedAt", "2026-03-10T12:05:00Z"}};
}

// A complete deployment in which each key the query asks for is present. Tests take this object
// and remove or replace single keys, so a failure can be traced to that one change.
QJsonObject deploymentJson(const QString& id = "DE_1") {
    return QJsonObject{{"id", id},
                       {"environment", "production"},
                       {"latestEnvironment", "production"},
                       {"commitOid", "0123456789abcdef0123456789abcdef01234567"},
                       {"createdAt", "2026-03-10T12:00:00Z"},
                       {"updatedAt", "2026-03-10T12:01:00Z"},
                       {"state", "ACTIVE"},
                       {"creator", QJsonObject{{"login", "octocat"}}},
                       {"latestStatus", statusJson()}};
}

// Name and URL are derived from the ID, so "R_1" gives "acme/r_1" and two repositories in one
// answer stay distinguishable. Deployments sit one level deeper, under "nodes", which is why
// decoding paths read deployments.nodes[0].
QJsonObject repositoryJson(const QString& id, const QJsonArray& deployments) {
    return QJsonObject{{"id", id},
                       {"nameWithOwner", "acme/" + id.toLower()},
                       {"url", "https://github.com/acme/" + id.toLower()},
                       {"deployments", QJsonObject{{"nodes", deployments}}}};
}

// The defaults describe an ordinary answer: one point spent and 4999 left. resetAt stays raw text
// so that a test can pass a date that does not parse.
QJsonObject rateLimitJson(int cost = 1, int remaining = 4999, const char* resetAt = "2026-03-10T13:00:00Z") {
    return QJsonObject{{"cost", cost}, {"remaining", remaining}, {"resetAt", resetAt}};
}

// The rateLimit key is present in whatever this builds, even when the caller passes null. An
// answer that lacks the key has to be written as raw JSON, because null and missing are treated
// differently.
QJsonObject answerJson(const QJsonArray& nodes, const QJsonValue& rateLimit = rateLimitJson()) {
    return QJsonObject{{"data", QJsonObject{{"nodes", nodes}, {"rateLimit", rateLimit}}}};
}

QByteArray bytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One repository with one deployment, after `edit` has changed the deployment.
QByteArray oneDeployment(const std::function<void(QJsonObject&)>& edit) {
    QJsonObject deployment = deploymentJson();
    edit(deployment);
    return bytes(answerJson({repositoryJson("R_1", {deployment})}));
}

// Returns the key path of the decoding error. The marker for success has to differ from an empty
// string, since an empty path is a real result: it stands for a failure at the root, such as a
// body that is an array. Any other exception type escapes and fails the test.
QString decodingFailure(const QByteArray& body) {
    try {
        DeploymentClient::decodeBatch(body);
    } catch (const DecodingError& error) {
        return error.keyPath();
    }
    return QStringLiteral("<decoded>");
}

// The counterpart of decodingFailure() for answers that have a readable shape but carry no usable
// data, or a date that cannot be read. It catches DeploymentClientError, so a test using it also
// pins which kind of exception the client chose.
QString clientFailure(const QByteArray& body) {
    try {
        DeploymentClient::decodeBatch(body);
    } catch (const DeploymentClientError& error) {
        return error.description();
    }
    return QStringLiteral("<decoded>");
}

// Sets just the node ID, which is what the query sends. The repository name and URL expected in
// snapshots come from the answer, not from this record.
RepositoryRecord record(const QString& nodeID) {
    RepositoryRecord r;
    r.repository.nodeID = nodeID;
    return r;
}

// Reads the IDs back out of a recorded request body. A body that is not the expected JSON yields
// an empty list, because missing values fall back to empty objects and arrays, so the comparison
// in the test fails instead of the helper.
QStringList idsOf(const HttpRequest& request) {
    QStringList ids;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    for (const QJsonValue& id : body.value("variables").toObject().value("ids").toArray())
        ids.append(id.toString());
    return ids;
}

// --- The request

TEST(DeploymentQuery, DocumentIsExact) {
    // The expected text is written out in full, so any change to the query has to be made here as
    // well. The deployments line is split over two literals but forms a single line of the
    // document.
    const QString expected = QStringLiteral("query VantrelDeployments($ids: [ID!]!) {\n"
                                            "  nodes(ids: $ids) {\n"
                                            "    ... on Repository {\n"
                                            "      id\n"
                                            "      nameWithOwner\n"
                                            "      url\n"
                                            "      deployments(first: 20, orderBy: {field: CREATED_AT, "
                                            "direction: DESC}) {\n"
                                            "        nodes {\n"
                                            "          id\n"
                                            "          environment\n"
                                            "          latestEnvironment\n"
                                            "          commitOid\n"
                                            "          createdAt\n"
                                            "          updatedAt\n"
                                            "          state\n"
                                            "          creator {\n"
                                            "            login\n"
                                            "          }\n"
                                            "          latestStatus {\n"
                                            "            state\n"
                                            "            description\n"
                                            "            environment\n"
                                            "            environmentUrl\n"
                                            "            logUrl\n"
                                            "            updatedAt\n"
                                            "          }\n"
                                            "        }\n"
                                            "      }\n"
                                            "    }\n"
                                            "  }\n"
                                            "  rateLimit {\n"
                                            "    cost\n"
                                            "    remaining\n"
                                            "    resetAt\n"
                                            "  }\n"
                                            "}");
    const QString document = DeploymentClient::queryDocument();
    // Length and line count give a quick hint of what changed before the long texts are compared.
    // 36 pieces mean 35 line feeds, with none after the closing brace.
    EXPECT_EQ(document.size(), 661);
    EXPECT_EQ(document.split(u'\n').size(), 36);
    EXPECT_FALSE(document.endsWith(u'\n'));
    EXPECT_EQ(document, expected);
}

TEST(DeploymentQuery, BodyIsCompactWithIdsInOrder) {
    // The IDs are deliberately out of alphabetical order: sorting them anywhere on the way would
    // turn b, a, c into a, b, c and fail both comparisons below.
    const QByteArray body = DeploymentClient::requestBody({"R_b", "R_a", "R_c"});
    QJsonObject expected{{"query", DeploymentClient::queryDocument()},
                         {"variables", QJsonObject{{"ids", QJsonArray{"R_b", "R_a", "R_c"}}}}};
    // Compares the parsed objects, where key order and white space do not matter. The byte
    // comparison further down adds those two, so a failure there alone points to formatting.
    EXPECT_EQ(QJsonDocument::fromJson(body).object(), expected);
    // Compact, "query" first, line feeds escaped, nothing else.
    const QByteArray exact = "{\"query\":\"" +
                             DeploymentClient::queryDocument().toUtf8().replace("\n", "\\n") +
                             "\",\"variables\":{\"ids\":[\"R_b\",\"R_a\",\"R_c\"]}}";
    EXPECT_EQ(body, exact);
}

// The rule under test: when the path ends in api/v3, with or without a final slash, "v3" is
// replaced by "graphql"; otherwise "graphql" is appended, after adding a slash if needed. Port and
// leading path survive, so /git/api/v3/ becomes /git/api/graphql. The segment has to match as a
// whole: /api/v30/ is no match and becomes /api/v30/graphql.
TEST(DeploymentQuery, GraphQLURLFollowsTheServerLayout) {
    const struct {
        const char* api;
        const char* graphQL;
    } cases[] = {
        {"https://api.github.com/", "https://api.github.com/graphql"},
        {"https://api.github.com", "https://api.github.com/graphql"},
        {"http://127.0.0.1:8123/api/", "http://127.0.0.1:8123/api/graphql"},
        // GitHub Enterprise Server: REST below /api/v3/, GraphQL beside it.
        {"https://ghe.example.com/api/v3/", "https://ghe.example.com/api/graphql"},
        {"https://ghe.example.com/api/v3", "https://ghe.example.com/api/graphql"},
        {"https://example.com/git/api/v3/", "https://example.com/git/api/graphql"},
        {"https://ghe.example.com:8443/api/v3/", "https://ghe.example.com:8443/api/graphql"},
        {"https://example.com/api/v30/", "https://example.com/api/v30/graphql"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeploymentClient::graphQLURL(QUrl(QString::fromLatin1(c.api))).toString(),
                  QString::fromLatin1(c.graphQL))
            << c.api;
}

// Connects a GitHubClient to a fake session. Tests script the answers first, run the task to its
// end, then read what the session recorded.
class FetchTest : public ::testing::Test {
protected:
    // The client keeps a plain pointer to the session and does not own it, so the session member
    // has to stay alive for as long as the client is used.
    FetchTest() {
        client.session = &session;
        client.apiURL = QUrl("https://api.github.com/");
        client.loginURL = QUrl("https://github.com/login");
    }

    // Answers every request with one deployment per requested ID.
    void answerEachId() {
        // The nodes are built from the request's own IDs, in the same order. The order of the
        // resulting snapshots therefore reveals the order in which batches were sent and joined.
        session.setHandler([](const HttpRequest& request) -> test::FakeAnswer {
            QJsonArray nodes;
            for (const QString& id : idsOf(request))
                nodes.append(repositoryJson(id, {deploymentJson("DE_" + id)}));
            return test::jsonResponse(200, bytes(answerJson(nodes)));
        });
    }

    // Runs the task until it finishes and hands back its result. An exception thrown inside the
    // task comes out of this call, which the failure tests rely on in their catch blocks.
    DeploymentFetchResult fetch(const QList<RepositoryRecord>& repositories) {
        return test::runTask(DeploymentClient::fetchDeployments(client, repositories, "ghu_token"));
    }

    // Declared before the client that points to it. Members are destroyed in reverse order, so the
    // client goes first and does not outlive its session.
    test::FakeHttpSession session;
    GitHubClient client;
};

TEST_F(FetchTest, RequestShape) {
    // An empty node list with a rate limit is a valid answer. The call can then finish without an
    // error, and the test is left with just the request to examine.
    session.enqueueJson(200, bytes(answerJson({})));
    test::runTask(DeploymentClient::fetchDeploymentBatch(client, {"R_1", "R_2"}, "ghu_secret"));
    ASSERT_EQ(session.requests().size(), 1);
    const HttpRequest& request = session.requests().first();
    EXPECT_EQ(request.url, QUrl("https://api.github.com/graphql"));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(60000));
    const HttpHeaders expected = {{"Authorization", "Bearer ghu_secret"},
                                  {"Content-Type", "application/json"},
                                  {"Accept", "application/vnd.github+json"}};
    // Compares the complete set of headers, so an extra header fails the test just as a missing
    // one does.
    EXPECT_EQ(request.headers, expected);
    // Ties the sent bytes to requestBody(), whose exact form is pinned by
    // BodyIsCompactWithIdsInOrder.
    EXPECT_EQ(request.body, DeploymentClient::requestBody({"R_1", "R_2"}));
}

// Checks the split into batches together with the limits on the batch size. With the default size,
// 45 repositories go out as 20, 20 and 5. A requested size of 500 is lowered to 100, so 101
// repositories need two requests, and a size of 0 is raised to 1, so the split still moves
// forward.
TEST_F(FetchTest, BatchesInListOrder) {
    const struct {
        int repositories;
        QList<qsizetype> batches;
        qsizetype size = DeploymentClient::batchSize;
    } cases[] = {{1, {1}},
                 {20, {20}},
                 {21, {20, 1}},
                 {45, {20, 20, 5}},
                 {250, {100, 100, 50}, 100},
                 {101, {100, 1}, 500}, // never more than nodes(ids:) takes
                 {3, {1, 1, 1}, 0}};
    answerEachId();
    for (const auto& c : cases) {
        // The handler was installed once before the loop, so this has to drop the recorded
        // requests of the previous case while leaving the handler in place.
        session.clear();
        QList<RepositoryRecord> repositories;
        QStringList all;
        for (int i = 0; i < c.repositories; ++i) {
            all.append(QStringLiteral("R_%1").arg(i));
            repositories.append(record(all.last()));
        }
        const DeploymentFetchResult result =
            test::runTask(DeploymentClient::fetchDeployments(client, repositories, "ghu_token", c.size));

        QList<qsizetype> sizes;
        QStringList sent;
        for (const HttpRequest& request : session.requests()) {
            // Sizes show where the list was cut, and the joined IDs show that no repository was
            // lost, repeated or moved at a cut. Either check alone would miss one of these.
            sizes.append(idsOf(request).size());
            sent += idsOf(request);
        }
        EXPECT_EQ(sizes, c.batches) << c.repositories;
        EXPECT_EQ(sent, all) << c.repositories;
        QStringList fetched;
        for (const DeploymentSnapshot& s : result.deployments)
            fetched.append(s.repositoryNodeID);
        EXPECT_EQ(fetched, all) << "snapshots in batch order";
    }
}

// With nothing to ask, the result reports 0 points remaining. That differs from a server that
// answers with a null limit, which is read as INT_MAX remaining.
TEST_F(FetchTest, NoRepositoriesSendNothing) {
    const DeploymentFetchResult result = fetch({});
    EXPECT_TRUE(session.requests().isEmpty());
    EXPECT_TRUE(result.deployments.isEmpty());
    EXPECT_EQ(result.rateLimit, (DeploymentRateLimit{0, 0, Date::distantPast()}));
}

// Combining two batches adds the costs, keeps the lower remaining count and keeps the later reset
// time. For 4000 left until 13:00 and 3999 left until 13:30 the result is cost 2, 3999 left,
// 13:30. The second case swaps the answers and expects the same, so the outcome must not depend on
// which batch came first.
TEST_F(FetchTest, RateLimitsCombineInEitherOrder) {
    const char* t1 = "2026-03-10T13:00:00Z";
    const char* t2 = "2026-03-10T13:30:00Z";
    const struct {
        QJsonValue first, second;
        DeploymentRateLimit expected;
    } cases[] = {
        {rateLimitJson(1, 4000, t1), rateLimitJson(1, 3999, t2), {2, 3999, iso(t2)}},
        {rateLimitJson(1, 3999, t2), rateLimitJson(1, 4000, t1), {2, 3999, iso(t2)}},
        // Enterprise without rate limiting never reads as exhausted.
        {QJsonValue::Null, QJsonValue::Null, {0, INT_MAX, Date::distantPast()}},
        // Costs a server makes up are held at the bounds instead of overflowing.
        {rateLimitJson(INT_MAX, 1, t1), rateLimitJson(INT_MAX, 1, t1), {INT_MAX, 1, iso(t1)}},
        {rateLimitJson(INT_MIN, 1, t1), rateLimitJson(-1, 1, t1), {INT_MIN, 1, iso(t1)}},
    };
    // 21 repositories are the smallest list that needs two batches of 20, so each fetch in the
    // loop uses up exactly the two answers queued for it.
    QList<RepositoryRecord> repositories;
    for (int i = 0; i < 21; ++i)
        repositories.append(record(QStringLiteral("R_%1").arg(i)));
    for (const auto& c : cases) {
        session.enqueueJson(200, bytes(answerJson({}, c.first)));
        session.enqueueJson(200, bytes(answerJson({}, c.second)));
        EXPECT_EQ(fetch(repositories).rateLimit, c.expected);
    }
}

// An ordinary failure in a later batch discards the whole fetch: the exception replaces the
// result, including the deployments batch 1 had already delivered. Running out of rate limit
// points is the exception to this, as PointsRunningOutKeepTheBatchesAnsweredBeforeThem shows.
TEST_F(FetchTest, FirstFailingBatchEndsTheFetch) {
    // 60 repositories make three batches. The first is answered, the second gets a 500, and the
    // count of two requests proves that the third was not sent.
    QList<RepositoryRecord> repositories;
    for (int i = 0; i < 60; ++i)
        repositories.append(record(QStringLiteral("R_%1").arg(i)));

    session.enqueueJson(200, bytes(answerJson({repositoryJson("R_0", {deploymentJson()})})));
    session.enqueueJson(500, "{}");
    try {
        fetch(repositories);
        FAIL() << "expected requestFailed";
    } catch (const GitHubClientError& error) {
        EXPECT_EQ(error, GitHubClientError::requestFailed(500));
    }
    EXPECT_EQ(session.requests().size(), 2) << "no batch after the failing one";

    session.clear();
    // This time the very first batch fails, below the HTTP level. The transport error has to
    // arrive with its kind and text unchanged rather than be wrapped in a client error.
    session.enqueue(TransportError(TransportError::Kind::timedOut, 5, "The request timed out."));
    try {
        fetch(repositories);
        FAIL() << "expected the transport error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::timedOut);
        EXPECT_EQ(error.description(), "The request timed out.");
    }
    EXPECT_EQ(session.requests().size(), 1);
}

// For a 502 the status decides before the body is looked at. The bodies include one that would
// decode perfectly and one with GraphQL errors, and both still have to give the plain HTTP error.
TEST_F(FetchTest, HttpFailureIgnoresTheBody) {
    const QByteArray bodies[] = {"", "not json",
                                 bytes(answerJson({repositoryJson("R_1", {deploymentJson()})})),
                                 R"({"errors":[{"message":"A"}]})"};
    for (const QByteArray& body : bodies) {
        session.enqueueJson(502, body);
        try {
            test::runTask(DeploymentClient::fetchDeploymentBatch(client, {"R_1"}, "ghu_token"));
            ADD_FAILURE() << "decoded " << body.toStdString();
        } catch (const GitHubClientError& error) {
            EXPECT_EQ(error, GitHubClientError::requestFailed(502));
            EXPECT_EQ(error.description(), "GitHub returned HTTP 502.");
        }
    }
}

TEST_F(FetchTest, NonHttpAnswerIsInvalidResponse) {
    HttpResponse response;
    // The body is a valid answer, so the missing HTTP nature of the response is the sole reason
    // for refusing it.
    response.isHttp = false;
    response.body = bytes(answerJson({}));
    session.enqueue(response);
    // The inner catch compares the error's value and rethrows it. The macro then sees the
    // exception too, so the test also fails if nothing is thrown at all.
    EXPECT_THROW(
        {
            try {
                test::runTask(DeploymentClient::fetchDeploymentBatch(client, {"R_1"}, "ghu_token"));
            } catch (const GitHubClientError& error) {
                EXPECT_EQ(error, GitHubClientError::invalidResponse());
                throw;
            }
        },
        GitHubClientError);
}

// --- data and errors

TEST(DeploymentAnswer, DataWinsOverErrors) {
    // This is the shape of an answer in which one ID could not be resolved: a null in that ID's
    // place and an entry in "errors". The repository that was found must still be used, so errors
    // do not count while data is present.
    QJsonObject answer = answerJson({repositoryJson("R_1", {deploymentJson()}), QJsonValue::Null});
    answer.insert("errors",
                  QJsonArray{QJsonObject{{"message", "Could not resolve to a node"}, {"type", "NOT_FOUND"}}});
    const DeploymentFetchResult result = DeploymentClient::decodeBatch(bytes(answer));
    ASSERT_EQ(result.deployments.size(), 1);
    EXPECT_EQ(result.deployments[0].id, "DE_1");
}

// Without data, the messages become the error text, joined by line feeds, so A and B read "A\nB".
// When there is no message to show because "errors" is empty, null or missing, a fixed sentence is
// used instead.
TEST(DeploymentAnswer, NoDataGivesTheErrorMessages) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {R"({"data":null,"errors":[{"message":"A"},{"message":"B","type":"X"}]})", "A\nB"},
        {R"({"errors":[{"message":"API rate limit exceeded for user ID 61."}]})",
         "API rate limit exceeded for user ID 61."},
        {R"({"data":null,"errors":[]})", "GitHub returned invalid deployment data."},
        {R"({"data":null})", "GitHub returned invalid deployment data."},
        {R"({"data":null,"errors":null})", "GitHub returned invalid deployment data."},
        {R"({})", "GitHub returned invalid deployment data."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clientFailure(c.body), QString::fromUtf8(c.message)) << c.body;

    // Compares the error value itself, which holds the messages as a list, rather than the joined
    // description checked above.
    try {
        DeploymentClient::decodeBatch(R"({"errors":[{"message":"A"},{"message":"B"}]})");
    } catch (const DeploymentClientError& error) {
        EXPECT_EQ(error, DeploymentClientError::graphQL({"A", "B"}));
    }
}

// Nulls are skipped both among the repositories and among the deployments of one repository. R_2
// has no deployments and leaves no trace in the result. What remains keeps the order of the
// answer.
TEST(DeploymentAnswer, NullNodesAreSkipped) {
    const QJsonArray nodes{QJsonValue::Null,
                           repositoryJson("R_1", {QJsonValue::Null, deploymentJson("DE_a"), QJsonValue::Null,
                                                  deploymentJson("DE_b")}),
                           QJsonValue::Null, repositoryJson("R_2", {}),
                           repositoryJson("R_3", {deploymentJson("DE_c")})};
    const DeploymentFetchResult result = DeploymentClient::decodeBatch(bytes(answerJson(nodes)));
    QStringList ids;
    for (const auto& s : result.deployments)
        ids.append(s.repositoryNodeID + "/" + s.id);
    EXPECT_EQ(ids, (QStringList{"R_1/DE_a", "R_1/DE_b", "R_3/DE_c"}));
}

TEST(DeploymentAnswer, RateLimit) {
    EXPECT_EQ(DeploymentClient::decodeBatch(bytes(answerJson({}, rateLimitJson(3, 4990)))).rateLimit,
              (DeploymentRateLimit{3, 4990, iso("2026-03-10T13:00:00Z")}));

    // A null limit means the server does not limit requests. INT_MAX remaining lets a comparison
    // with a needed amount succeed without a special case.
    const DeploymentRateLimit unlimited{0, INT_MAX, Date::distantPast()};
    EXPECT_EQ(DeploymentClient::decodeBatch(bytes(answerJson({}, QJsonValue::Null))).rateLimit, unlimited);

    // A reset time that cannot be read rejects the whole answer, even though it contains a good
    // deployment. The samples cover free text, an empty string, a date without a time, a space in
    // place of the T, and a day that does not exist, 30 February.
    for (const char* resetAt : {"soon", "", "2026-03-10", "2026-03-10 13:00:00Z", "2026-02-30T13:00:00Z"})
        EXPECT_EQ(clientFailure(bytes(
                      answerJson({repositoryJson("R_1", {deploymentJson()})}, rateLimitJson(1, 1, resetAt)))),
                  "GitHub returned invalid deployment data.")
            << resetAt;
}

// Every required key is required; the whole answer fails, with the key's path.
TEST(DeploymentAnswer, MalformedAnswersFailWithThePath) {
    using Edit = std::function<void(QJsonObject&)>;
    // Paths join keys with dots and give array positions in brackets. A required key fails alike
    // when it is missing, null or of the wrong type. Optional keys may be null, but a wrong type
    // still fails: "state" as the number 1 is rejected, and so is a creator given as plain text.
    const struct {
        Edit edit;
        const char* path;
    } deploymentCases[] = {
        {[](QJsonObject& d) { d.remove("commitOid"); }, "data.nodes[0].deployments.nodes[0].commitOid"},
        {[](QJsonObject& d) { d.insert("id", QJsonValue::Null); }, "data.nodes[0].deployments.nodes[0].id"},
        {[](QJsonObject& d) { d.insert("createdAt", 5); }, "data.nodes[0].deployments.nodes[0].createdAt"},
        {[](QJsonObject& d) { d.insert("state", 1); }, "data.nodes[0].deployments.nodes[0].state"},
        {[](QJsonObject& d) { d.insert("creator", QJsonObject{}); },
         "data.nodes[0].deployments.nodes[0].creator.login"},
        {[](QJsonObject& d) { d.insert("creator", "octocat"); },
         "data.nodes[0].deployments.nodes[0].creator"},
        {[](QJsonObject& d) {
             // logUrl is optional, yet a number in its place is an error. This differs from text
             // that is no usable URL, which is merely treated as absent.
             QJsonObject s = statusJson();
             s.insert("logUrl", 5);
             d.insert("latestStatus", s);
         },
         "data.nodes[0].deployments.nodes[0].latestStatus.logUrl"},
        {[](QJsonObject& d) {
             // The status as a whole may be missing, but once it is there its state is required.
             QJsonObject s = statusJson();
             s.remove("state");
             d.insert("latestStatus", s);
         },
         "data.nodes[0].deployments.nodes[0].latestStatus.state"},
        {[](QJsonObject& d) {
             // The same holds for the status time. Null fails here, whereas a string that is no
             // date passes decoding and is dealt with when the snapshot is made.
             QJsonObject s = statusJson();
             s.insert("updatedAt", QJsonValue::Null);
             d.insert("latestStatus", s);
         },
         "data.nodes[0].deployments.nodes[0].latestStatus.updatedAt"},
    };
    for (const auto& c : deploymentCases)
        EXPECT_EQ(decodingFailure(oneDeployment(c.edit)), QString::fromLatin1(c.path));

    // These bodies are raw text because the builders cannot produce them. Several break more than
    // one rule and so pin the reading order: {"nodes":[{}]} also lacks rateLimit, but the path
    // expected is that of the node's id. "errors" is checked for shape even when data is present.
    // A failure at the root, including a body cut off in the middle, has an empty path.
    const struct {
        const char* body;
        const char* path;
    } answerCases[] = {
        {R"({"data":{"nodes":[{"id":"R","nameWithOwner":"a/b","url":"https://github.com/a/b"}],"rateLimit":null}})",
         "data.nodes[0].deployments"},
        {R"({"data":{"nodes":[{"id":"R","nameWithOwner":"a/b","url":"a b","deployments":{"nodes":[]}}]}})",
         "data.nodes[0].url"},
        {R"({"data":{"nodes":[{}]}})", "data.nodes[0].id"},
        {R"({"data":{"nodes":[7]}})", "data.nodes[0]"},
        {R"({"data":{"rateLimit":null}})", "data.nodes"},
        {R"({"data":{"nodes":{}}})", "data.nodes"},
        {R"({"data":{"nodes":[],"rateLimit":{"cost":1.5,"remaining":1,"resetAt":"2026-03-10T13:00:00Z"}}})",
         "data.rateLimit.cost"},
        {R"({"data":{"nodes":[],"rateLimit":{"cost":1,"resetAt":"2026-03-10T13:00:00Z"}}})",
         "data.rateLimit.remaining"},
        // Only a null limit means "no limit"; an answer without the key is broken.
        {R"({"data":{"nodes":[]}})", "data.rateLimit"},
        {R"({"data":{"nodes":[],"rateLimit":null},"errors":[{"type":"NOT_FOUND"}]})", "errors[0].message"},
        {R"({"data":{"nodes":[],"rateLimit":null},"errors":[null]})", "errors[0]"},
        {R"({"data":[]})", "data"},
        {R"([])", ""},
        {R"({"data":)", ""},
    };
    for (const auto& c : answerCases)
        EXPECT_EQ(decodingFailure(c.body), QString::fromLatin1(c.path)) << c.body;
}

// Workflow authors write these URLs; one GitHub passes on unchecked must not cost the account
// its whole answer.
TEST(DeploymentAnswer, URLsAreReadAsFreeTextIsAndAnUnreadableOptionalOneIsAbsent) {
    // Characters that are not allowed in a URL are encoded instead of rejected: a space becomes
    // %20, a bar %7C, and a percent sign not followed by two hex digits becomes %25. A space in
    // the host cannot be repaired, and text without scheme and host, such as /relative/path, does
    // not count as a URL here; both give no value, as does empty text.
    const struct {
        const char* environmentUrl;
        const char* logUrl;
        std::optional<QUrl> environment;
        std::optional<QUrl> log;
    } cases[] = {
        {"https://example.com/a b", "https://example.com/run|1", QUrl("https://example.com/a%20b"),
         QUrl("https://example.com/run%7C1")},
        {"https://example.com/{x}?q=\"1\"", "https://example.com/%zz",
         QUrl("https://example.com/%7Bx%7D?q=%221%22"), QUrl("https://example.com/%25zz")},
        {"https://exa mple.com/", "not a url", std::nullopt, std::nullopt},
        {"", "/relative/path", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environmentUrl);
        QJsonObject status = statusJson();
        status.insert("environmentUrl", c.environmentUrl);
        status.insert("logUrl", c.logUrl);
        QJsonObject broken = deploymentJson("DE_1");
        broken.insert("latestStatus", status);
        // The repository's own URL is read the same way; the other deployment is untouched.
        QJsonObject repository = repositoryJson("R_1", {broken, deploymentJson("DE_2")});
        // This URL is required, so it has no "absent" to fall back on. A space in its path is
        // encoded, while the text "a b" alone, used in MalformedAnswersFailWithThePath, fails the
        // whole answer.
        repository.insert("url", "https://github.com/acme/a b");
        const QByteArray body = bytes(answerJson({repository}));

        const DeploymentFetchResult result = DeploymentClient::decodeBatch(body);
        ASSERT_EQ(result.deployments.size(), 2);
        EXPECT_EQ(result.deployments[0].environmentURL, c.environment);
        EXPECT_EQ(result.deployments[0].logURL, c.log);
        EXPECT_EQ(result.deployments[0].repositoryURL, QUrl("https://github.com/acme/a%20b"));
        EXPECT_TRUE(result.deployments[1].logURL);
    }
}

// Keys the query did not ask for are ignored at each of the three levels tried here: deployment,
// repository and the answer itself. This lets a server add fields without breaking the client.
TEST(DeploymentAnswer, UnknownKeysAndOptionalNullsAreAccepted) {
    QJsonObject deployment = deploymentJson();
    // The object stands in for data the client does not read. refName is expected to stay empty
    // further down in spite of it.
    deployment.insert("ref", QJsonObject{{"name", "main"}});
    for (const char* key : {"environment", "latestEnvironment", "state", "creator", "latestStatus"})
        deployment.insert(QLatin1String(key), QJsonValue::Null);
    QJsonObject repository = repositoryJson("R_1", {deployment});
    repository.insert("isPrivate", true);
    QJsonObject answer = answerJson({repository});
    answer.insert("extensions", QJsonObject{{"cost", 1}});
    const DeploymentFetchResult result = DeploymentClient::decodeBatch(bytes(answer));
    ASSERT_EQ(result.deployments.size(), 1);
    const DeploymentSnapshot& s = result.deployments[0];
    // With both environment names null and no status, the name falls back to "Default". A null
    // state without a status likewise gives unknown instead of an error.
    EXPECT_EQ(s.environment, "Default");
    EXPECT_EQ(s.state, S::unknown);
    EXPECT_FALSE(s.creatorLogin || s.statusDescription || s.logURL || s.environmentURL || s.refName);
    // There is no status to supply a later time, so the deployment's own 12:01 is used.
    EXPECT_EQ(s.updatedAt, iso("2026-03-10T12:01:00Z"));
}

// --- One snapshot

TEST(DeploymentSnapshotFromAnswer, AllFields) {
    // The edit does nothing, so this is the unchanged fixture from start to finish. updatedAt is
    // expected to be 12:05, the status's time, and the description and both links come from the
    // status as well.
    const DeploymentFetchResult result = DeploymentClient::decodeBatch(oneDeployment([](QJsonObject&) {}));
    ASSERT_EQ(result.deployments.size(), 1);
    DeploymentSnapshot expected;
    expected.id = "DE_1";
    expected.repositoryNodeID = "R_1";
    expected.repositoryName = "acme/r_1";
    expected.repositoryURL = QUrl("https://github.com/acme/r_1");
    expected.environment = "production";
    expected.commitOID = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    expected.creatorLogin = "octocat";
    expected.state = S::success;
    expected.createdAt = iso("2026-03-10T12:00:00Z");
    expected.updatedAt = iso("2026-03-10T12:05:00Z");
    expected.statusDescription = "Deployed";
    expected.logURL = QUrl("https://github.com/acme/app/actions/runs/7");
    expected.environmentURL = QUrl("https://app.example.com/");
    EXPECT_EQ(result.deployments[0], expected);
}

// The following three functions fill response nodes directly, so that the snapshot rules can be
// tested without going through JSON.
Response::RepositoryNode repositoryNode() {
    Response::RepositoryNode r;
    r.id = "R_1";
    r.nameWithOwner = "acme/app";
    r.url = QUrl("https://github.com/acme/app");
    return r;
}

// Creator, state, environments and status are left unset for the tests to add. The dates are still
// text at this stage; they are parsed when snapshot() is called, which is why a bad date drops one
// deployment and does not fail the decoding.
Response::DeploymentNode deploymentNode() {
    Response::DeploymentNode d;
    d.id = "DE_1";
    d.commitOid = "abc";
    d.createdAt = "2026-03-10T12:00:00Z";
    d.updatedAt = "2026-03-10T12:01:00Z";
    return d;
}

// Its time is four minutes after the deployment's updatedAt, so the two cannot be confused in a
// snapshot.
Response::StatusNode statusNode(const QString& state = "SUCCESS") {
    Response::StatusNode s;
    s.state = state;
    s.updatedAt = "2026-03-10T12:05:00Z";
    return s;
}

// The first name present wins, in this order: the status's environment, latestEnvironment,
// environment, then "Default". A status without an environment does not stop the search, so the
// first case goes on to "staging". The choice tests for presence and not for content, so an empty
// string wins over the names after it.
TEST(DeploymentSnapshotFromAnswer, EnvironmentPrecedence) {
    using O = std::optional<QString>;
    const struct {
        bool hasStatus;
        O statusEnvironment, latestEnvironment, environment;
        const char* expected;
    } cases[] = {
        {true, std::nullopt, "staging", "production", "staging"},
        {false, std::nullopt, "staging", "production", "staging"},
        {true, "review", "staging", "production", "review"},
        {true, std::nullopt, std::nullopt, "production", "production"},
        {false, std::nullopt, std::nullopt, std::nullopt, "Default"},
        {true, std::nullopt, std::nullopt, std::nullopt, "Default"},
        // Present but empty still counts as present.
        {true, "", "staging", "production", ""},
        {false, std::nullopt, "", "production", ""},
    };
    for (const auto& c : cases) {
        Response::DeploymentNode d = deploymentNode();
        d.latestEnvironment = c.latestEnvironment;
        d.environment = c.environment;
        if (c.hasStatus) {
            d.latestStatus = statusNode();
            d.latestStatus->environment = c.statusEnvironment;
        }
        const auto s = DeploymentClient::snapshot(d, repositoryNode());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->environment, QString::fromLatin1(c.expected)) << c.expected;
    }
}

// A status overrides the deployment's own state completely: ACTIVE with a FAILURE status is a
// failure. Without a status, ACTIVE counts as success. An unfamiliar status gives unknown and does
// not fall back to ACTIVE. The lower-case "in_progress" shows that upper case is not required.
TEST(DeploymentSnapshotFromAnswer, StateComesFromTheLatestStatus) {
    using O = std::optional<QString>;
    const struct {
        O deploymentState, statusState;
        S expected;
    } cases[] = {
        {"ACTIVE", "FAILURE", S::failure},        {"ACTIVE", std::nullopt, S::success},
        {"FAILURE", "SUCCESS", S::success},       {std::nullopt, "in_progress", S::inProgress},
        {std::nullopt, std::nullopt, S::unknown}, {"ACTIVE", "SOMETHING_NEW", S::unknown},
    };
    for (const auto& c : cases) {
        Response::DeploymentNode d = deploymentNode();
        d.state = c.deploymentState;
        if (c.statusState)
            d.latestStatus = statusNode(*c.statusState);
        const auto s = DeploymentClient::snapshot(d, repositoryNode());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, c.expected) << c.deploymentState.value_or("-").toStdString() << " / "
                                        << c.statusState.value_or("-").toStdString();
    }
}

TEST(DeploymentSnapshotFromAnswer, Dates) {
    using O = std::optional<QString>;
    // Both of the deployment's dates must be readable, or there is no snapshot. The last row
    // proves it for updatedAt: the malformed 12:01:00.Z drops the deployment although the status
    // offers a good time. Times without a zone are unreadable too. Offsets are applied, so
    // 12:01:00.5+01:00 is 11:01:00.5 UTC, or 1773140460.5.
    const struct {
        const char* createdAt;
        const char* updatedAt;
        O statusUpdatedAt;
        std::optional<double> expectedCreated, expectedUpdated; // Unix seconds; none: dropped
    } cases[] = {
        {"2026-03-10T12:00:00Z", "2026-03-10T12:01:00Z", "2026-03-10T12:05:00Z", 1773144000, 1773144300},
        {"2026-03-10T12:00:00Z", "2026-03-10T12:01:00Z", std::nullopt, 1773144000, 1773144060},
        // An unreadable status time keeps the deployment's own.
        {"2026-03-10T12:00:00Z", "2026-03-10T12:01:00Z", "yesterday", 1773144000, 1773144060},
        {"2026-03-10T12:00:00Z", "2026-03-10T12:01:00Z", "", 1773144000, 1773144060},
        {"2026-03-10T12:00:00.250Z", "2026-03-10T12:01:00.5+01:00", "2026-03-10T12:05:00.125Z", 1773144000.25,
         1773144300.125},
        {"2026-03-10T13:00:00+01:00", "2026-03-10T12:01:00.5+01:00", std::nullopt, 1773144000, 1773140460.5},
        {"2026-03-10T12:00:00", "2026-03-10T12:01:00Z", std::nullopt, std::nullopt, std::nullopt},
        {"March 10", "2026-03-10T12:01:00Z", std::nullopt, std::nullopt, std::nullopt},
        {"2026-03-10T12:00:00Z", "2026-03-10T12:01:00.Z", "2026-03-10T12:05:00Z", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Response::DeploymentNode d = deploymentNode();
        d.createdAt = c.createdAt;
        d.updatedAt = c.updatedAt;
        if (c.statusUpdatedAt) {
            d.latestStatus = statusNode();
            d.latestStatus->updatedAt = *c.statusUpdatedAt;
        }
        const auto s = DeploymentClient::snapshot(d, repositoryNode());
        ASSERT_EQ(s.has_value(), c.expectedCreated.has_value()) << c.createdAt << " " << c.updatedAt;
        // The assertion above has confirmed that this row expects no snapshot, so there are no
        // dates to compare.
        if (!s)
            continue;
        // The fractions .25, .125 and .5 have exact binary forms, and at this magnitude the
        // comparison tolerates less than a microsecond. A parser that cut off fractions would
        // therefore be noticed.
        EXPECT_DOUBLE_EQ(s->createdAt.timeIntervalSince1970(), *c.expectedCreated) << c.createdAt;
        EXPECT_DOUBLE_EQ(s->updatedAt.timeIntervalSince1970(), *c.expectedUpdated) << c.updatedAt;
    }
}

// The text "not a date" is a valid JSON string, so decoding succeeds and only DE_bad disappears,
// with its neighbours kept in order. A createdAt that is not a string at all would fail the whole
// answer.
TEST(DeploymentSnapshotFromAnswer, UnreadableDeploymentDatesDropOnlyThatDeployment) {
    QJsonObject bad = deploymentJson("DE_bad");
    bad.insert("createdAt", "not a date");
    const DeploymentFetchResult result = DeploymentClient::decodeBatch(
        bytes(answerJson({repositoryJson("R_1", {deploymentJson("DE_a"), bad, deploymentJson("DE_b")})})));
    ASSERT_EQ(result.deployments.size(), 2);
    EXPECT_EQ(result.deployments[0].id, "DE_a");
    EXPECT_EQ(result.deployments[1].id, "DE_b");
}

TEST(DeploymentSnapshotFromAnswer, StatusFieldsOnlyFromTheStatus) {
    Response::DeploymentNode d = deploymentNode();
    d.creator = Response::ActorNode{"octocat"};
    // Without a status, the description and both links have no source, while the creator belongs
    // to the deployment and is already there.
    auto s = DeploymentClient::snapshot(d, repositoryNode());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->creatorLogin, "octocat");
    EXPECT_FALSE(s->statusDescription || s->logURL || s->environmentURL || s->refName);

    // The same node now gets a status that lacks an environment URL. The fields it does have
    // appear, and the missing one stays empty.
    d.latestStatus = statusNode();
    d.latestStatus->description = "Deploying";
    d.latestStatus->logUrl = QUrl("https://ci.example.com/run/1");
    s = DeploymentClient::snapshot(d, repositoryNode());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->statusDescription, "Deploying");
    EXPECT_EQ(s->logURL, QUrl("https://ci.example.com/run/1"));
    EXPECT_FALSE(s->environmentURL);
    EXPECT_FALSE(s->refName);
}

// --- On the wire, against the simulator

class DeploymentQueryWire : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator asks for the time through this function, so its idea of the present is the
        // fixture's fixed value and not the machine's clock.
        sim.setClock([this] { return now; });
        QJsonArray repositories;
        QJsonArray granted;
        // 22 repositories give one full batch of 20 and one of 2. Repository 0 falls into the
        // first and repository 21 into the second, and both have deployments. The names are also
        // listed as granted, because the installation covers selected repositories.
        for (int i = 0; i < 22; ++i) {
            const QString name = QStringLiteral("org/repo%1").arg(i);
            repositories.append(QJsonObject{{"id", 700 + i}, {"full_name", name}});
            granted.append(name);
        }
        // Times are offsets in seconds from the fixed clock: -60 means one minute before now.
        // Deployment 901 has two statuses, of which the later one, FAILURE at -7000, must win.
        // Deployment 902 has no status, no creator and no state, which exercises the fallbacks.
        const QJsonObject scenario{
            {"users", QJsonArray{QJsonObject{{"id", 61}, {"login", "ana"}}}},
            {"organizations", QJsonArray{QJsonObject{{"login", "org"}}}},
            {"repositories", repositories},
            {"installations", QJsonArray{QJsonObject{{"id", 81},
                                                     {"account", "org"},
                                                     {"repository_selection", "selected"},
                                                     {"repositories", granted},
                                                     {"users", QJsonArray{"ana"}}}}},
            {"tokens", QJsonArray{QJsonObject{{"login", "ana"}, {"accessToken", "ghu_ana"}}}},
            {"deployments",
             QJsonArray{
                 QJsonObject{
                     {"id", 901},
                     {"repository", "org/repo0"},
                     {"environment", "production"},
                     {"createdAt", -7200},
                     {"creator", "ana"},
                     {"statuses", QJsonArray{QJsonObject{{"state", "in_progress"}, {"createdAt", -7100}},
                                             QJsonObject{{"state", "FAILURE"},
                                                         {"description", "Health check failed"},
                                                         {"environmentUrl", "https://app.example.test/"},
                                                         {"createdAt", -7000}}}}},
                 QJsonObject{{"id", 902},
                             {"repository", "org/repo0"},
                             {"environment", "staging"},
                             {"latestEnvironment", "staging-2"},
                             {"createdAt", -60},
                             {"creator", QJsonValue::Null},
                             {"state", QJsonValue::Null}},
                 QJsonObject{
                     {"id", 903}, {"repository", "org/repo21"}, {"environment", "qa"}, {"createdAt", -30}},
             }}};
        QString error;
        // A failed assertion here stops SetUp, and the test body is then not run, so no test works
        // against a half-prepared simulator.
        ASSERT_TRUE(sim.loadScenario(scenario, &error)) << error.toStdString();
        ASSERT_TRUE(sim.listen());
        client.session = &session;
        client.apiURL = sim.apiURL();
        client.loginURL = sim.webURL().resolved(QUrl("login"));
    }

    // The scenario defines org/repo0 to org/repo21, so count must not exceed 22. Node IDs are
    // looked up in the simulator, since the scenario itself lists just numeric IDs.
    QList<RepositoryRecord> repositories(int count) const {
        QList<RepositoryRecord> list;
        for (int i = 0; i < count; ++i)
            list.append(record(sim.repositoryNodeId(QStringLiteral("org/repo%1").arg(i))));
        return list;
    }

    // The default token is the one the scenario gives to user ana. Passing another text is how a
    // test presents a token the server does not know.
    DeploymentFetchResult fetch(const QList<RepositoryRecord>& list, const QString& token = "ghu_ana") {
        return test::runTask(DeploymentClient::fetchDeployments(client, list, token));
    }

    // Unix seconds. It is declared before the simulator, whose clock function reads it, and so is
    // destroyed after it.
    double now = 1'790'000'000;
    sim::GitHubSimulator sim;
    SocketHttpSession session;
    GitHubClient client;
};

TEST_F(DeploymentQueryWire, TwoBatchesBecomeOneList) {
    const DeploymentFetchResult result = fetch(repositories(22));

    const QList<sim::RecordedRequest> requests = sim.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/graphql");
        EXPECT_EQ(request.header("Authorization"), "Bearer ghu_ana");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");
        // This header selects a version of the REST API and has no place on a GraphQL request.
        EXPECT_TRUE(request.header("X-GitHub-Api-Version").isEmpty());
    }
    EXPECT_EQ(QJsonDocument::fromJson(requests[0].body)["variables"]["ids"].toArray().size(), 20);
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body)["variables"]["ids"].toArray().size(), 2);

    // Deployments come newest first within a repository, and repositories follow the request
    // order. The list as a whole is not sorted by time: 903, created 30 seconds ago, comes last
    // because its repository is in the second batch.
    ASSERT_EQ(result.deployments.size(), 3);
    const DeploymentSnapshot& newest = result.deployments[0];
    EXPECT_EQ(newest.repositoryName, "org/repo0");
    // latestEnvironment, "staging-2", takes precedence over the original environment, "staging".
    EXPECT_EQ(newest.environment, "staging-2");
    EXPECT_EQ(newest.state, S::unknown);
    EXPECT_FALSE(newest.creatorLogin);
    EXPECT_EQ(newest.createdAt, Date::fromUnix(now - 60));

    const DeploymentSnapshot& failed = result.deployments[1];
    EXPECT_EQ(failed.state, S::failure);
    EXPECT_EQ(failed.environment, "production");
    EXPECT_EQ(failed.creatorLogin, "ana");
    EXPECT_EQ(failed.statusDescription, "Health check failed");
    EXPECT_EQ(failed.environmentURL, QUrl("https://app.example.test/"));
    // The time of the later status, not the creation time of -7200.
    EXPECT_EQ(failed.updatedAt, Date::fromUnix(now - 7000));
    EXPECT_EQ(failed.repositoryURL, sim.webURL().resolved(QUrl("org/repo0")));
    EXPECT_EQ(failed.repositoryNodeID, sim.repositoryNodeId("org/repo0"));

    EXPECT_EQ(result.deployments[2].repositoryName, "org/repo21");
    // One point for each of the two batches. The remaining count must match what the simulator has
    // left after the second one.
    EXPECT_EQ(result.rateLimit.cost, 2);
    EXPECT_EQ(result.rateLimit.remaining, sim.rateLimitRemaining("ana"));
    EXPECT_GT(result.rateLimit.resetAt, Date::fromUnix(now));
}

TEST_F(DeploymentQueryWire, UnknownIdsAreSkipped) {
    QList<RepositoryRecord> list = repositories(1);
    // The unknown ID goes first, so it is the repository after it that must survive. The two
    // deployments found are those of org/repo0.
    list.prepend(record("R_doesNotExist"));
    const DeploymentFetchResult result = fetch(list);
    EXPECT_EQ(result.deployments.size(), 2);
}

TEST_F(DeploymentQueryWire, EnterpriseLayoutWithoutRateLimiting) {
    sim.setRateLimitingEnabled(false);
    QUrl api = sim.apiURL();
    // Replaces the path with the Enterprise REST layout. The GraphQL request must still arrive at
    // /api/graphql, next to v3 and not below it.
    api.setPath("/api/v3/");
    client.apiURL = api;
    const DeploymentFetchResult result = fetch(repositories(1));
    ASSERT_EQ(sim.requests().size(), 1);
    EXPECT_EQ(sim.requests()[0].path, "/api/graphql");
    EXPECT_EQ(result.deployments.size(), 2);
    EXPECT_EQ(result.rateLimit, (DeploymentRateLimit{0, INT_MAX, Date::distantPast()}));
}

// A refusal for lack of points ends the fetch with a partial result instead of an exception. It
// must be recognised whether the server sends it with status 200 or 403.
TEST_F(DeploymentQueryWire, PointsRunningOutKeepTheBatchesAnsweredBeforeThem) {
    for (const int status : {200, 403}) {
        SCOPED_TRACE(status);
        sim.setGraphQLRateLimitedStatus(status);
        // With one point left, batch 1 is answered and batch 2 refused: two requests, refusedFrom
        // 20, two deployments and cost 1. With none left, the first request is refused: one
        // request, refusedFrom 0, no deployments and cost 0. refusedFrom is thus the position in
        // the list of the first repository that got no answer.
        for (const int remaining : {1, 0}) {
            SCOPED_TRACE(remaining);
            sim.setRateLimitRemaining("ana", remaining);
            // Without this, the requests of the previous round would be counted again below.
            sim.clearRequests();

            const DeploymentFetchResult result = fetch(repositories(22));

            EXPECT_EQ(sim.requests().size(), remaining + 1);
            ASSERT_TRUE(result.refusedFrom);
            EXPECT_EQ(*result.refusedFrom, remaining * 20);
            EXPECT_EQ(result.deployments.size(), remaining * 2) << "repo0's two deployments are in batch 1";
            EXPECT_EQ(result.rateLimit.remaining, 0);
            EXPECT_EQ(result.rateLimit.cost, remaining);
            // The reset time has to be known even when no batch was answered, so that a caller can
            // tell when points return.
            EXPECT_GT(result.rateLimit.resetAt, Date::fromUnix(now));
        }
    }
}

TEST_F(DeploymentQueryWire, ALogURLWithASpaceCostsNothingElse) {
    sim::NewDeployment deployment;
    deployment.repository = "org/repo1";
    deployment.state = "FAILURE";
    // Contains a space and a bar, both of which must arrive encoded and not cost the deployment
    // its link.
    deployment.logUrl = "https://ci.example.com/run 7|x";
    ASSERT_GT(sim.addDeployment(deployment), 0);

    const DeploymentFetchResult result = fetch(repositories(22));

    // The scenario's three deployments plus the one just added.
    ASSERT_EQ(result.deployments.size(), 4);
    // Looked up by repository name, so the test does not depend on the position of the new
    // deployment in the list.
    const auto found =
        std::find_if(result.deployments.cbegin(), result.deployments.cend(),
                     [](const DeploymentSnapshot& d) { return d.repositoryName == "org/repo1"; });
    ASSERT_NE(found, result.deployments.cend());
    EXPECT_EQ(found->logURL, QUrl("https://ci.example.com/run%207%7Cx"));
}

TEST_F(DeploymentQueryWire, Failures) {
    try {
        // A rejected token is an ordinary HTTP failure: status 401 becomes an exception and is not
        // mistaken for a rate limit refusal with a partial result.
        fetch(repositories(1), "ghu_revoked");
        ADD_FAILURE() << "a bad token was accepted";
    } catch (const GitHubClientError& error) {
        EXPECT_EQ(error, GitHubClientError::requestFailed(401));
    }

    // One batch alone reports GitHub's refusal as it is.
    sim.setRateLimitRemaining("ana", 0);
    // fetchDeploymentBatch() has no earlier batches to preserve, so the refusal comes out as an
    // exception carrying the server's message. The 61 in it is ana's user ID from the scenario.
    try {
        test::runTask(
            DeploymentClient::fetchDeploymentBatch(client, {sim.repositoryNodeId("org/repo0")}, "ghu_ana"));
        ADD_FAILURE() << "an exhausted limit answered data";
    } catch (const DeploymentClientError& error) {
        EXPECT_EQ(error.kind(), DeploymentClientError::Kind::graphQL);
        EXPECT_EQ(error.description(), "API rate limit exceeded for user ID 61.");
    }

    // The points are still at 0 from the step above, so the 502 expected here also relies on the
    // injected answer taking precedence over the rate limit. Its HTML body must not reach the JSON
    // decoder, which would report a different type of error.
    sim::Fault fault;
    fault.pathPrefix = "/api/graphql";
    fault.status = 502;
    fault.body = "<html>Bad gateway</html>";
    fault.contentType = "text/html";
    sim.injectFault(fault);
    try {
        fetch(repositories(1));
        ADD_FAILURE() << "a 502 was decoded";
    } catch (const GitHubClientError& error) {
        EXPECT_EQ(error, GitHubClientError::requestFailed(502));
    }
}

} // namespace
