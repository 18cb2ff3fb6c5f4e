#include "BuildConfig.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

HttpRequest getRequest(const QUrl& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

template <typename Error>
std::optional<Error> sendExpectingError(SocketHttpSession& session, HttpRequest request) {
    try {
        test::runTask(session.send(std::move(request)));
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "the request succeeded";
    return std::nullopt;
}

} // namespace

TEST(HttpSession, sendsMethodHeadersInOrderAndBody) {
    LoopbackHttpServer server;
    server.enqueue(LoopbackHttpServer::response(201, "created", {{"X-Extra", "1"}}));
    SocketHttpSession session;

    HttpRequest request;
    request.url = server.url("/api/v3/thing");
    request.url.setQuery(QStringLiteral("per_page=100&page=2&q=a%2Bb"));
    request.method = "POST";
    request.headers = {{"Zeta", "last-alphabetically"}, {"Accept", "application/json"}, {"Middle", "m"}};
    request.body = "a=1&b=%26";
    const HttpResponse response = test::runTask(session.send(request));

    EXPECT_TRUE(response.isHttp);
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, "created");
    EXPECT_EQ(response.header("x-extra"), "1");

    ASSERT_EQ(server.requests().size(), 1);
    const test::RecordedRequest& sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/v3/thing?per_page=100&page=2&q=a%2Bb");
    EXPECT_EQ(sent.body, "a=1&b=%26");
    const QList<QByteArray> names = sent.headerNames();
    const qsizetype zeta = names.indexOf("Zeta"), accept = names.indexOf("Accept"),
                    middle = names.indexOf("Middle");
    ASSERT_GE(zeta, 0);
    EXPECT_LT(zeta, accept);
    EXPECT_LT(accept, middle);
    EXPECT_EQ(sent.header("Accept"), "application/json");
    // Named after the app, not Qt's default "Mozilla/5.0".
    EXPECT_EQ(sent.header("User-Agent"), "Vantrel/" + QByteArray(VANTREL_VERSION));
}

TEST(HttpSession, returnsEveryHttpStatusAsAnAnswerWithItsBody) {
    const struct {
        int status;
        QByteArray body;
        HttpHeaders headers;
    } cases[] = {
        {200, "ok", {}},
        {299, "", {}},
        {404, R"({"message":"Not Found"})", {}},
        // Qt files these under error codes outside its content and server ranges.
        {400, R"({"message":"Problems parsing JSON"})", {}},
        {407, "proxy", {}},
        {418, "teapot", {}},
        {422, R"({"message":"Validation Failed"})", {}},
        // A challenge must not turn the answer into an authentication failure without a body.
        {401, R"({"message":"Bad credentials"})", {{"WWW-Authenticate", "Basic realm=\"GitHub\""}}},
        {503, "down", {{"Retry-After", "30"}}},
    };
    SocketHttpSession session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackHttpServer server;
        server.enqueue(LoopbackHttpServer::response(c.status, c.body, c.headers));
        const HttpResponse response = test::runTask(session.send(getRequest(server.url("/user"))));
        EXPECT_TRUE(response.isHttp);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(HttpSession, doesNotFollowRedirects) {
    LoopbackHttpServer server;
    server.enqueue(
        LoopbackHttpServer::response(302, "moved", {{"Location", server.url("/elsewhere").toEncoded()}}));
    SocketHttpSession session;

    const HttpResponse response = test::runTask(session.send(getRequest(server.url("/user"))));

    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.header("Location"), server.url("/elsewhere").toEncoded());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(HttpSession, transferTimeOutIsATimedOutTransportError) {
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::silence());
    SocketHttpSession session(200ms);
    QElapsedTimer elapsed;
    elapsed.start();

    const auto error = sendExpectingError<TransportError>(session, getRequest(server.url("/user")));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::timedOut);
    EXPECT_EQ(error->description(), "The request timed out.");
    EXPECT_GE(elapsed.elapsed(), 150);
    EXPECT_LT(elapsed.elapsed(), 10000);
}

TEST(HttpSession, aServerThatDripsBytesIsCutOffAtTheDeadline) {
    // Headers at once, then one byte of body every 20 ms: never silent for the 300 ms time-out.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTimer drip;
    QList<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        clients.append(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    });
    QObject::connect(&drip, &QTimer::timeout, &server, [&] {
        for (QTcpSocket* socket : clients)
            socket->write("x");
    });
    drip.start(20);
    SocketHttpSession session(300ms, 800ms);
    QElapsedTimer elapsed;
    elapsed.start();

    const auto error = sendExpectingError<TransportError>(
        session, getRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/graphql").arg(server.serverPort()))));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::timedOut);
    EXPECT_EQ(error->description(), "The request timed out.");
    EXPECT_GE(elapsed.elapsed(), 700);
    EXPECT_LT(elapsed.elapsed(), 10000);
}

TEST(HttpSession, brokenAnswersAreTransportErrors) {
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
    } cases[] = {
        {"dropped before answering", LoopbackHttpServer::drop()},
        {"body shorter than Content-Length",
         LoopbackHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"login\":")},
        {"headers cut off", LoopbackHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Le")},
        {"not HTTP at all", LoopbackHttpServer::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n")},
        // Qt reports a body it cannot decompress as a content error beside the status 200.
        {"compressed body that does not decompress",
         LoopbackHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 15\r\n\r\n"
                                 "not gzip at all")},
    };
    SocketHttpSession session(5s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setFallback(c.reply);
        const auto error = sendExpectingError<TransportError>(session, getRequest(server.url("/user")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TransportError::Kind::failed);
        EXPECT_FALSE(error->description().isEmpty());
    }
}

TEST(HttpSession, answersOverThirtyTwoMegabytesFailInsteadOfFillingMemory) {
    constexpr qsizetype cap = 32 * 1024 * 1024;
    const QByteArray oversized(cap + 1, 'x');
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
    } cases[] = {
        {"declared by Content-Length", LoopbackHttpServer::response(200, oversized)},
        // Refused on the header alone: the few bytes sent would otherwise wait for the time-out.
        {"declared but never sent",
         LoopbackHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n{\"a\":",
                                 LoopbackHttpServer::Reply::Then::keepOpen)},
        {"without a length, until the connection closes",
         LoopbackHttpServer::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + oversized)},
    };
    SocketHttpSession session(20s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setFallback(c.reply);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto error = sendExpectingError<TransportError>(session, getRequest(server.url("/graphql")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TransportError::Kind::failed);
        EXPECT_EQ(error->description(), "The answer from 127.0.0.1 is larger than 32 MB.");
        EXPECT_LT(elapsed.elapsed(), 15000);
    }

    // The limit itself is still an answer.
    LoopbackHttpServer server;
    server.enqueue(LoopbackHttpServer::response(200, QByteArray(cap, 'y')));
    const HttpResponse response = test::runTask(session.send(getRequest(server.url("/graphql"))), 20000);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body.size(), cap);
}

TEST(HttpSession, refusedConnectionIsATransportError) {
    quint16 port = 0;
    {
        LoopbackHttpServer server;
        port = quint16(server.url().port());
    }
    QUrl url(QStringLiteral("http://127.0.0.1/user"));
    url.setPort(port);
    SocketHttpSession session(5s);

    const auto error = sendExpectingError<TransportError>(session, getRequest(url));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::failed);
}

TEST(HttpSession, cancellingDuringTheRequestEndsItAtOnce) {
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::silence());
    SocketHttpSession session; // the full 60 s: only the cancel can end this in time
    CancellationToken token;

    auto task = session.send(getRequest(server.url("/login/oauth/access_token")), &token);
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }, 5000));
    QElapsedTimer elapsed;
    elapsed.start();
    token.cancel();

    EXPECT_THROW(test::runTask(std::move(task), 5000), CancellationError);
    EXPECT_LT(elapsed.elapsed(), 1000);
}

TEST(HttpSession, alreadyCancelledTokenSendsNothing) {
    LoopbackHttpServer server;
    SocketHttpSession session;
    CancellationToken token;
    token.cancel();

    EXPECT_THROW(test::runTask(session.send(getRequest(server.url("/user")), &token)), CancellationError);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(HttpSession, reusesItsConnectionAndSendsCompressedAnswersDecoded) {
    LoopbackHttpServer server;
    // gzip of "{\"ok\":true}"
    const QByteArray gzipped = QByteArray::fromBase64("H4sIAAAAAAACA6tWys9WsiopKk2tBQCQX9SnCwAAAA==");
    server.enqueue(LoopbackHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                               QByteArray::number(gzipped.size()) + "\r\n\r\n" + gzipped,
                                           LoopbackHttpServer::Reply::Then::keepOpen));
    server.enqueue(LoopbackHttpServer::raw("HTTP/1.1 204 No Content\r\n\r\n",
                                           LoopbackHttpServer::Reply::Then::keepOpen));
    SocketHttpSession session;

    const HttpResponse first = test::runTask(session.send(getRequest(server.url("/a"))));
    const HttpResponse second = test::runTask(session.send(getRequest(server.url("/b"))));

    EXPECT_EQ(first.body, "{\"ok\":true}");
    EXPECT_EQ(second.statusCode, 204);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().first().header("Accept-Encoding").isEmpty());
    EXPECT_EQ(server.connectionCount(), 1) << "the second request went over the first's connection";
}

TEST(HttpSession, onlyTheFinalAnswersHeadersAreKept) {
    LoopbackHttpServer server;
    server.setFallback(
        LoopbackHttpServer::raw("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
                                "HTTP/1.1 200 OK\r\nX-Final: 2\r\nContent-Length: 2\r\n\r\nok"));
    SocketHttpSession session;
    HttpRequest request = getRequest(server.url("/upload"));
    request.method = "PUT";
    request.body = "data";

    const HttpResponse response = test::runTask(session.send(request));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(response.headers, (HttpHeaders{{"X-Final", "2"}, {"Content-Length", "2"}}));
    EXPECT_EQ(server.requests().first().method, "PUT");
    EXPECT_EQ(server.requests().first().body, "data");
}

namespace {

// Self-signed for 127.0.0.1 (its only name), valid until 2126.
const QByteArray tlsKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgEgEvINZesyqEwtjd
7lAWBUr9wCiDjcYt3kDuNkleNNKhRANCAAS7nNwjUSUp5d1mcloGZqqHrsUkkyvE
hgqG3v86GQsG2u3vloiKMUmrmERwDwdncFigFoOVR2sHUr3DGY4aRy5v
-----END PRIVATE KEY-----)";
const QByteArray tlsCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUXDt9xlDei2x/479TQt5tMGq6+OgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI3MDEwNDE3NTU1NVoYDzIxMjYxMjEx
MTc1NTU1WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAS7nNwjUSUp5d1mcloGZqqHrsUkkyvEhgqG3v86GQsG2u3vloiKMUmr
mERwDwdncFigFoOVR2sHUr3DGY4aRy5vo2QwYjAdBgNVHQ4EFgQU2dZUyEYjKzm0
l4krnbuHff+FrhMwHwYDVR0jBBgwFoAU2dZUyEYjKzm0l4krnbuHff+FrhMwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IGKugFcSD2S5puenrzXN3oA40T1kDldaa11gvRXawvojAiEAu3CY58b/5h1gRCYi
5tNzU144uAvrLgISgvz4B1TGpgc=
-----END CERTIFICATE-----)";

// Answers every request "ok" on a kept connection, and counts the requests it answered.
struct TlsServer {
    TlsServer() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(tlsKey, QSsl::Ec));
        tls.setLocalCertificate(QSslCertificate(tlsCertificate));
        server.setSslConfiguration(tls);
        if (!server.listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "TLS server cannot listen";
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                ++answered;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            });
        });
    }
    QUrl url(const QString& host) const {
        return QUrl(QStringLiteral("https://%1:%2/user").arg(host).arg(server.serverPort()));
    }
    QSslServer server;
    int connections = 0;
    int answered = 0;
};

} // namespace

// TLS verification stays on: a server whose certificate no authority of the system signed is
// refused, although it would answer.
TEST(HttpSession, refusesAServerItCannotVerify) {
    TlsServer server;
    SocketHttpSession session(5s);

    const auto error = sendExpectingError<TransportError>(session, getRequest(server.url("127.0.0.1")));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportError::Kind::failed);
    EXPECT_EQ(error->description(), "The secure connection to 127.0.0.1 failed.");
    EXPECT_EQ(server.answered, 0);
}

// With its authority trusted the same server is used, over one kept connection; under a name
// its certificate does not carry it is refused.
TEST(HttpSession, talksToAServerItTrustsUnderTheNameItsCertificateCarries) {
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(QSslCertificate(tlsCertificate));
    QSslConfiguration::setDefaultConfiguration(trusting);
    TlsServer server;
    SocketHttpSession session(5s);

    EXPECT_EQ(test::runTask(session.send(getRequest(server.url("127.0.0.1")))).body, "ok");
    EXPECT_EQ(test::runTask(session.send(getRequest(server.url("127.0.0.1")))).body, "ok");
    EXPECT_EQ(server.connections, 1);
    const auto error = sendExpectingError<TransportError>(session, getRequest(server.url("localhost")));
    QSslConfiguration::setDefaultConfiguration(original);

    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "The secure connection to localhost failed.");
    EXPECT_EQ(server.answered, 2);
}

// A session may go while requests wait (the app quitting from inside an answer's handling): they
// end with a cancellation at once, inside or outside an event loop, and nothing is sent after.
TEST(HttpSession, endingTheSessionEndsItsRequestsAtOnce) {
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::silence());
    auto session = std::make_unique<SocketHttpSession>();
    auto waiting = session->send(getRequest(server.url("/slow")));
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }, 5000));
    ASSERT_EQ(QThread::currentThread()->loopLevel(), 0);
    session.reset();
    EXPECT_THROW(test::runTask(std::move(waiting), 1000), CancellationError);

    // From inside a completed request's own resumption.
    LoopbackHttpServer answering;
    answering.enqueue(LoopbackHttpServer::response(200, "ok"));
    session = std::make_unique<SocketHttpSession>();
    auto other = session->send(getRequest(server.url("/slow")));
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }, 5000));
    auto endsTheSession = [](std::unique_ptr<SocketHttpSession>& owner, QUrl url) -> QCoro::Task<QByteArray> {
        const HttpResponse response = co_await owner->send(getRequest(url));
        owner.reset();
        co_return response.body;
    };
    EXPECT_EQ(test::runTask(endsTheSession(session, answering.url("/user"))), "ok");
    EXPECT_EQ(session, nullptr);
    EXPECT_THROW(test::runTask(std::move(other), 1000), CancellationError);
}

// A server may close a kept connection just as the next request goes out on it: that request is
// sent again, once, on a fresh connection.
TEST(HttpSession, aKeptConnectionTheServerClosedIsReplacedForTheNextRequest) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        clients.append(socket);
        const QByteArray number = QByteArray::number(clients.size());
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, number] {
            if (socket->readAll().contains("\r\n\r\n"))
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + number);
        });
    });
    SocketHttpSession session(5s);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/user").arg(server.serverPort()));

    EXPECT_EQ(test::runTask(session.send(getRequest(url))).body, "1");
    // Closed before the session could see it: the next request goes out on the dead connection.
    clients.first()->disconnectFromHost();
    EXPECT_EQ(test::runTask(session.send(getRequest(url))).body, "2");
    EXPECT_EQ(clients.size(), 2);
}
