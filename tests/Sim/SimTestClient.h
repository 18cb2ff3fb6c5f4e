/*
 * Gives tests two ways to talk to the simulator. Client goes through QNetworkAccessManager, and
 * its request helpers all end in wait(), which copies the outcome into a plain Reply that outlives
 * the network object. rawExchange() writes exact bytes on a socket of its own, for malformed,
 * pipelined or cut-off traffic that Qt would not send or would hide. Both run a nested event loop
 * in the calling thread, so other handlers of that thread can run during a call.
 */
#pragma once
// Blocking-style helpers over real sockets for the simulator's tests: each call spins the event
// loop until the answer is in (or a short watchdog fires), so the simulator in the same thread
// keeps serving.

#include "FormCodec.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace simtest {

// The query document Vantrel sends, byte for byte.
inline const char* const DeploymentsQuery = R"(query VantrelDeployments($ids: [ID!]!) {
  nodes(ids: $ids) {
    ... on Repository {
      id
      nameWithOwner
      url
      deployments(first: 20, orderBy: {field: CREATED_AT, direction: DESC}) {
        nodes {
          id
          environment
          latestEnvironment
          commitOid
          createdAt
          updatedAt
          state
          creator {
            login
          }
          latestStatus {
            state
            description
            environment
            environmentUrl
            logUrl
            updatedAt
          }
        }
      }
    }
  }
  rateLimit {
    cost
    remaining
    resetAt
  }
})";

// A status of 0 means no HTTP status line was received. When finished is false the time ran out,
// and error then reflects the abort made by wait().
struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool finished = false;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Returns the first match and ignores case. A header that is absent and one with an empty
    // value both give an empty array.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // const, so that operator[] reads (a QJsonValue) instead of making references.
    const QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    sim::FormFields form() const { return sim::decodeForm(body); }
};

class Client {
public:
    explicit Client(QUrl base) : m_base(std::move(base)) {}

    QNetworkRequest request(const QString& path,
                            const QList<std::pair<QByteArray, QByteArray>>& headers = {}) const {
        // The path is resolved as a relative URL. With a base ending in /api/, user becomes
        // /api/user; with a base ending in /api it would become /user, because the last segment is
        // replaced. A leading slash in the path would discard the base path too.
        QNetworkRequest request(m_base.resolved(QUrl(path)));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        return request;
    }

    Reply get(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& headers = {},
              int timeoutMs = 5000) {
        return wait(m_manager.get(request(path, headers)), timeoutMs);
    }

    Reply getWithToken(const QString& path, const QString& token) {
        return get(
            path, {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/vnd.github+json"}});
    }

    Reply post(const QString& path, const QByteArray& body,
               const QList<std::pair<QByteArray, QByteArray>>& headers, int timeoutMs = 5000) {
        QNetworkRequest r = request(path, headers);
        return wait(m_manager.post(r, body), timeoutMs);
    }

    // The OAuth endpoints' form post, the way Vantrel sends it.
    Reply postForm(const QString& path, const sim::FormFields& fields, bool acceptJson = true) {
        QList<std::pair<QByteArray, QByteArray>> headers{
            {"Content-Type", "application/x-www-form-urlencoded"}};
        // Prepending puts Accept ahead of Content-Type in the request. With acceptJson false this
        // header is not set here, and form() can read an answer that comes back form-encoded.
        if (acceptJson)
            headers.prepend({"Accept", "application/json"});
        return post(path, sim::encodeForm(fields), headers);
    }

    // The ids travel as a GraphQL variable, so the query text stays the same for any list,
    // including an empty one. The default path suits a Client on the API base; one on the web base
    // passes api/graphql.
    Reply graphql(const QString& token, const QStringList& ids, const QString& query = DeploymentsQuery,
                  const QString& path = "graphql") {
        const QJsonObject body{{"query", query},
                               {"variables", QJsonObject{{"ids", QJsonArray::fromStringList(ids)}}}};
        return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                    {{"Authorization", "Bearer " + token.toUtf8()},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/vnd.github+json"}});
    }

    Reply sendCustom(const QString& path, const QByteArray& verb, int timeoutMs = 5000) {
        return wait(m_manager.sendCustomRequest(request(path), verb), timeoutMs);
    }

    // For tests that need several requests in flight at once, which the waiting helpers cannot do.
    // The caller then owns the replies.
    QNetworkAccessManager& manager() { return m_manager; }

    // Takes ownership of the reply and returns once it has finished or timeoutMs has passed.
    static Reply wait(QNetworkReply* raw, int timeoutMs) {
        // deleteLater() postpones the deletion to the event loop, so a reply that still has events
        // or signals under way is not destroyed beneath them.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
            raw, [](QNetworkReply* r) { r->deleteLater(); });
        // A reply that is already finished will not emit finished again, so entering the loop
        // would just wait for the timer.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // The loop is the timer's context object. When the reply comes first, leaving this
            // block destroys the loop and the pending timer with it.
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        Reply result;
        // This must be read before abort(), which itself finishes the reply and would make a
        // timeout look like an answer.
        result.finished = reply->isFinished();
        if (!result.finished)
            reply->abort();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.body = reply->readAll();
        result.headers = reply->rawHeaderPairs();
        return result;
    }

private:
    QUrl m_base;
    QNetworkAccessManager m_manager;
};

// Writes `bytes` on a fresh connection and collects what comes back until the server closes the
// connection, `enough` says the answer is complete, or the time runs out.
struct RawResult {
    QByteArray received;
    bool closedByServer = false;
};

// The predicate gets everything received so far, not just the latest chunk, so it can look for
// text that was split across reads.
template <typename Enough>
RawResult rawExchange(quint16 port, const QByteArray& bytes, Enough enough, int timeoutMs = 3000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawResult result;
    // No event loop runs during this wait. The system completes the handshake for a listening
    // port, so a simulator in the same thread need not react yet. A failed connection returns an
    // empty result with closedByServer false.
    if (!socket.waitForConnected(timeoutMs))
        return result;
    socket.write(bytes);
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        result.received += socket.readAll();
        if (enough(result.received))
            loop.quit();
    });
    // The last bytes can arrive together with the close, so they are read before the loop ends.
    // The loop is the context of both handlers and is destroyed before the socket, so a late
    // signal from the socket's destructor cannot reach the captured locals.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        result.received += socket.readAll();
        result.closedByServer = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Without a predicate the exchange ends at the server's close or at the timeout. A connection that
// the server keeps open therefore costs the full timeoutMs.
inline RawResult rawExchange(quint16 port, const QByteArray& bytes, int timeoutMs = 3000) {
    return rawExchange(
        port, bytes, [](const QByteArray&) { return false; }, timeoutMs);
}

} // namespace simtest
