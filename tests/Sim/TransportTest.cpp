/*
 * Exercises the simulator below the level of its endpoints: injected faults, pausing, request
 * recording, connection reuse and malformed input. Faults are queued with injectFault() and used
 * up by later matching requests, so the order of injection and request is what each fault test
 * depends on. Cases about what a Qt client experiences go through Client, while those about exact
 * bytes or closing use sockets directly. The fixture keeps one client on the web base and reaches
 * the API through the api/ prefix.
 */
#include "GitHubSimulator.h"
#include "SimTestClient.h"
#include "Support/RunTask.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Counts the blank lines that end each header block, so it tells that the heads have arrived and
// not that the bodies are complete. That is enough where just the recorded request matters.
bool hasFullAnswers(const QByteArray& received, int answers) {
    return received.count("\r\n\r\n") >= answers;
}

class SimTransport : public ::testing::Test {
public:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(sim.loadScenario(QJsonDocument::fromJson(R"({"clientId": "Iv1.test",
            "users": [{"id": 5, "login": "pat"}],
            "tokens": [{"login": "pat", "accessToken": "ghu_pat", "refreshToken": "ghr_pat"}]})")
                                         .object(),
                                     &error))
            << error.toStdString();
        ASSERT_TRUE(sim.listen());
        web = std::make_unique<Client>(sim.webURL());
    }

    // The standard probe: 200 with the seeded token when nothing interferes. Tests of hanging
    // requests pass a short timeout so they do not wait the full five seconds.
    Reply user(int timeoutMs = 5000) {
        return web->get("api/user", {{"Authorization", "Bearer ghu_pat"}}, timeoutMs);
    }

    sim::GitHubSimulator sim;
    std::unique_ptr<Client> web;
};

// A fault whose count is left alone serves one request. The second call has to reach the real
// endpoint again.
TEST_F(SimTransport, StatusFaultReplacesTheAnswerOnce) {
    sim::Fault fault;
    fault.pathPrefix = "/api/";
    fault.status = 503;
    fault.body = "<html>unicorn</html>";
    fault.contentType = "text/html";
    fault.headers = {{"retry-after", "30"}};
    sim.injectFault(fault);
    const Reply failed = user();
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.body, "<html>unicorn</html>");
    EXPECT_EQ(failed.header("Content-Type"), "text/html");
    EXPECT_EQ(failed.header("retry-after"), "30");
    EXPECT_EQ(user().status, 200);
}

// Queues one fault that no request in the loop matches, one that never runs out, and one hidden
// behind it.
TEST_F(SimTransport, FaultsMatchByPrefixInOrderAndCount) {
    sim::Fault graphql;
    graphql.pathPrefix = "/api/graphql";
    graphql.status = 502;
    sim.injectFault(graphql);
    sim::Fault always;
    always.pathPrefix = "/api/user";
    always.status = 500;
    always.count = -1;
    sim.injectFault(always);
    // The copy has the same prefix and the same count of -1. Just the status differs, so a 418
    // would reveal that the search did not stop at the first match.
    sim::Fault shadowed = always;
    shadowed.status = 418;
    sim.injectFault(shadowed);

    for (int i = 0; i < 3; ++i) {
        const Reply reply = user();
        EXPECT_EQ(reply.status, 500) << "the first matching fault wins, and -1 never runs out";
        // This fault sets no body, so the simulator supplies a JSON one whose message is the
        // reason phrase of the status.
        EXPECT_EQ(reply.json().value("message").toString(), "Internal Server Error");
    }
    // This path matches none of the three prefixes, so it is served normally while the faults are
    // still queued.
    EXPECT_EQ(web->get("login/device").status, 200);
    sim.clearFaults();
    EXPECT_EQ(user().status, 200);
    // The 502 fault has not been used yet. Had it survived the clearing, this first GraphQL
    // request would have met it.
    EXPECT_EQ(web->graphql("ghu_pat", {}, DeploymentsQuery, "api/graphql").status, 200)
        << "clearFaults removes the unused ones too";
}

// No prefix is set, so the fault applies to whatever path comes next. The raw socket shows the
// close itself, without the resend that Qt adds.
TEST_F(SimTransport, DropClosesWithoutAByte) {
    sim::Fault fault;
    fault.drop = true;
    sim.injectFault(fault);
    const RawResult raw = rawExchange(sim.port(), "GET /login/device HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(raw.closedByServer);
    EXPECT_TRUE(raw.received.isEmpty()) << raw.received.toStdString();

    // Qt resends a request once when the connection closes unanswered: only a second drop
    // reaches code that uses QNetworkAccessManager.
    fault.count = 2;
    sim.injectFault(fault);
    // Clears the raw request above from the record, so the count of two below is Qt's first
    // attempt and its resend.
    sim.clearRequests();
    const Reply reply = user();
    EXPECT_EQ(reply.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(sim.requests().size(), 2);
}

TEST_F(SimTransport, TruncateSendsLessThanItClaims) {
    sim::Fault fault;
    fault.truncate = true;
    sim.injectFault(fault);
    const RawResult raw =
        rawExchange(sim.port(), "GET /api/user HTTP/1.1\r\nAuthorization: Bearer ghu_pat\r\n\r\n");
    EXPECT_TRUE(raw.closedByServer);
    const qsizetype headEnd = raw.received.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    EXPECT_TRUE(raw.received.startsWith("HTTP/1.1 200 OK\r\n"));
    // Lowering the case makes the search for the header independent of how the server spells it.
    const QByteArray head = raw.received.left(headEnd).toLower();
    const qsizetype at = head.indexOf("content-length: ");
    ASSERT_GE(at, 0);
    // The searched text is 16 characters long, so the digits start at at + 16. If it is found at
    // 20 and the line ends at 38, then 38 - 20 - 16 = 2 digits are taken.
    const qint64 claimed = head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
    // The 4 is the blank line between head and body. With 500 bytes received and the head ending
    // at 200, 296 body bytes were sent.
    const qint64 sent = raw.received.size() - headEnd - 4;
    // Some body must arrive, which separates this case from a dropped connection.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, claimed);

    // The raw exchange used up the first fault. One more is enough for Qt here, because part of an
    // answer arrived and the request is not sent again.
    sim.injectFault(fault);
    EXPECT_EQ(user().error, QNetworkReply::RemoteHostClosedError);
}

TEST_F(SimTransport, DelayHoldsTheNormalAnswer) {
    sim::Fault fault;
    fault.delayMs = 150;
    sim.injectFault(fault);
    QElapsedTimer timer;
    // Started before the request, so the measured time includes the whole delay. There is no upper
    // limit, since that would depend on how busy the machine is.
    timer.start();
    const Reply reply = user();
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().value("login").toString(), "pat");
}

TEST_F(SimTransport, HangNeverAnswersButIsRecorded) {
    sim::Fault fault;
    fault.hang = true;
    sim.injectFault(fault);
    // After 200 ms wait() gives up and aborts, which is why finished is false. The request was
    // recorded on arrival, although no answer was ever sent.
    const Reply reply = user(200);
    EXPECT_FALSE(reply.finished);
    ASSERT_EQ(sim.requests().size(), 1);
    EXPECT_EQ(sim.requests().first().path, "/api/user");
    EXPECT_EQ(user().status, 200) << "a hung connection does not block the others";
}

TEST_F(SimTransport, LostAnswerAfterTheRefreshHappened) {
    sim::Fault fault;
    fault.pathPrefix = "/login/oauth/access_token";
    fault.drop = true;
    // The refresh is carried out first and its answer thrown away afterwards. Without this flag
    // the drop would leave the tokens unchanged and Qt's resend would succeed.
    fault.processFirst = true;
    sim.injectFault(fault);
    const sim::FormFields refresh{
        {"client_id", "Iv1.test"}, {"grant_type", "refresh_token"}, {"refresh_token", "ghr_pat"}};
    // Qt's silent resend arrives with the refresh token the lost answer had already replaced.
    const Reply resent = web->postForm("login/oauth/access_token", refresh);
    EXPECT_EQ(resent.status, 200);
    EXPECT_EQ(resent.json().value("error").toString(), "bad_refresh_token");
    // One rotation took place for two requests: the dropped one did the work and the resent one
    // was refused.
    EXPECT_EQ(sim.tokenRefreshCount(), 1);
    EXPECT_EQ(user().status, 401) << "the rotation happened: the old access token is dead";
}

TEST_F(SimTransport, PauseHoldsRequestsUntilResumed) {
    sim.setPaused(true);
    // The requests go straight to the manager because Client::get() would block on the first until
    // its timeout. The pointers own the replies and release them before the fixture destroys the
    // manager.
    std::unique_ptr<QNetworkReply> first(
        web->manager().get(web->request("api/user", {{"Authorization", "Bearer ghu_pat"}})));
    std::unique_ptr<QNetworkReply> second(web->manager().get(web->request("login/device")));
    // Requests are recorded when they arrive, even while paused. Waiting for both shows that they
    // are being held and not merely still on their way.
    ASSERT_TRUE(test::waitUntil([&] { return sim.requests().size() == 2; }, 5000));
    // One more turn of the event loop gives an answer, had one been sent, a chance to be noticed
    // before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(second->isFinished());

    Client control(sim.controlURL());
    EXPECT_EQ(control.get("pending").status, 200) << "the control API answers while paused";

    sim.setPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return first->isFinished() && second->isFinished(); }, 5000));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

TEST_F(SimTransport, RecordsRequestsAsSent) {
    QSignalSpy received(&sim, &sim::GitHubSimulator::requestReceived);
    // The input is irregular on purpose: a query that is neither sorted nor decoded, mixed case,
    // extra spaces and a repeated header. The record keeps order, case and duplicates and trims
    // just the space around values, so "  two " becomes "two".
    const QByteArray request = "POST /api/user?b=2&a=%2B+x HTTP/1.1\r\n"
                               "Host: 127.0.0.1\r\n"
                               "X-Zeta: 1\r\n"
                               "x-alpha:  two \r\n"
                               "X-Zeta: 3\r\n"
                               "Content-Length: 4\r\n"
                               "\r\n"
                               "body";
    rawExchange(sim.port(), request, [](const QByteArray& in) { return hasFullAnswers(in, 1); });
    ASSERT_EQ(sim.requests().size(), 1);
    const sim::RecordedRequest recorded = sim.requests().first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/api/user");
    EXPECT_EQ(recorded.query, "b=2&a=%2B+x");
    const QList<std::pair<QByteArray, QByteArray>> expected{
        {"Host", "127.0.0.1"}, {"X-Zeta", "1"}, {"x-alpha", "two"}, {"X-Zeta", "3"}, {"Content-Length", "4"}};
    EXPECT_EQ(recorded.headers, expected);
    // Lookup by name ignores case and returns the first of the repeated headers.
    EXPECT_EQ(recorded.header("x-zeta"), "1");
    EXPECT_EQ(recorded.body, "body");
    EXPECT_EQ(received.count(), 1);

    // The order a Qt client sets its own headers in survives among the ones Qt adds.
    web->get("api/user", {{"Authorization", "Bearer ghu_pat"},
                          {"Accept", "application/vnd.github+json"},
                          {"X-GitHub-Api-Version", "2026-03-10"}});
    QList<QByteArray> names;
    const sim::RecordedRequest last = sim.requests().last();
    for (const auto& [name, value] : last.headers)
        names << name;
    const qsizetype authorization = names.indexOf("Authorization");
    const qsizetype accept = names.indexOf("Accept");
    const qsizetype version = names.indexOf("X-GitHub-Api-Version");
    // indexOf() gives -1 for a missing name. With the first position at least 0 and each next one
    // strictly larger, all three are shown to be present as well as in order.
    EXPECT_GE(authorization, 0);
    EXPECT_LT(authorization, accept);
    EXPECT_LT(accept, version);

    sim.clearRequests();
    EXPECT_TRUE(sim.requests().isEmpty());
}

TEST_F(SimTransport, KeepAlivePipeliningAndClose) {
    // Both requests go out in one write, so the second is already in the server's buffer while the
    // first is handled.
    const QByteArray two = "GET /login/device HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /api/user HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ghu_pat\r\n\r\n";
    // The login is in the second answer, so the exchange stops once that has arrived and not after
    // the first.
    RawResult raw =
        rawExchange(sim.port(), two, [](const QByteArray& in) { return in.contains("\"login\":\"pat\""); });
    EXPECT_FALSE(raw.closedByServer);
    const qsizetype html = raw.received.indexOf("Content-Type: text/html");
    const qsizetype json = raw.received.indexOf("Content-Type: application/json");
    EXPECT_GE(html, 0);
    EXPECT_GT(json, html) << "answers come in request order";
    EXPECT_EQ(raw.received.count("HTTP/1.1 200 OK"), 2);

    struct Case {
        const char* request;
        bool keepsOpen;
    };
    // Covers the default and the exception for both versions: HTTP/1.1 stays open unless told to
    // close, and HTTP/1.0 closes unless told to keep alive.
    const Case cases[] = {
        {"GET /login/device HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET /login/device HTTP/1.0\r\n\r\n", false},
        {"GET /login/device HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET /login/device HTTP/1.1\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, sim.port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        QByteArray received;
        bool closed = false;
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        // Sends the request again on the same socket. The received bytes are kept between calls,
        // so answers is a running total: 1 after the first call, 2 after the second.
        auto exchange = [&](int answers) {
            socket.write(c.request);
            return test::waitUntil(
                [&] {
                    received += socket.readAll();
                    return received.count("</html>") >= answers;
                },
                3000);
        };
        ASSERT_TRUE(exchange(1));
        if (c.keepsOpen) {
            EXPECT_TRUE(exchange(2)) << "a second request on the same connection is answered";
            EXPECT_FALSE(closed);
        } else {
            EXPECT_TRUE(received.contains("Connection: close"));
            // The close may be noticed later than the last bytes of the page, so it is waited for
            // and not checked at once.
            EXPECT_TRUE(test::waitUntil([&] { return closed; }, 3000));
        }
    }
}

// Sends the head alone at first, as a client does that wants permission before it uploads the
// body.
TEST_F(SimTransport, ExpectContinueGetsAnInterimAnswer) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("POST /login/device/code HTTP/1.1\r\nAccept: application/json\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 18\r\nExpect: "
                 "100-continue\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            received += socket.readAll();
            return received.contains("\r\n\r\n");
        },
        3000));
    // Full equality shows that nothing beyond the interim answer was sent before the body arrived.
    EXPECT_EQ(received, "HTTP/1.1 100 Continue\r\n\r\n");
    // These are exactly the 18 bytes announced in Content-Length: 10 for the name and equals sign,
    // 8 for the value.
    socket.write("client_id=Iv1.test");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            received += socket.readAll();
            return received.contains("user_code");
        },
        3000));
    EXPECT_TRUE(received.contains("HTTP/1.1 200 OK"));
}

TEST_F(SimTransport, MalformedRequestsAreRefusedAndClosed) {
    struct Case {
        const char* request;
        const char* statusLine;
    };
    // The first three rows cannot be parsed as HTTP and get a 400. The chunked request is well
    // formed but uses a transfer coding the simulator does not support, hence the 501.
    const Case cases[] = {
        {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /login/device HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /api/graphql HTTP/1.1\r\nContent-Length: ten\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /api/graphql HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // No predicate is passed, so the exchange lasts until the server closes. A connection left
        // open would run into the timeout and fail the closedByServer check.
        const RawResult raw = rawExchange(sim.port(), c.request);
        EXPECT_TRUE(raw.received.startsWith(c.statusLine)) << raw.received.toStdString();
        EXPECT_TRUE(raw.closedByServer);
    }
    // Refused input is left out of the record, so tests that count requests see just those that
    // were parsed.
    EXPECT_TRUE(sim.requests().isEmpty());
}

} // namespace
