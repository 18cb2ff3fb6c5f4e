#pragma once
// A real HTTP server on 127.0.0.1 for on-the-wire tests: answers with scripted raw bytes (so
// broken answers can be staged too) and records every request as it arrived, headers in order.

#include "Platform/Core/HttpSession.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <deque>
#include <list>
#include <memory>

class QTcpSocket;

namespace test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    HttpHeaders headers;
    QByteArray body;
    QByteArray raw;

    QByteArray header(const QByteArray& name) const; // case-insensitive, first match
    QList<QByteArray> headerNames() const;
};

class LoopbackHttpServer final : public QObject {
public:
    struct Reply {
        enum class Then { close, keepOpen };
        QByteArray bytes; // written as they are
        Then then = Then::close;
        bool answers = true; // false: read the request and never write anything
    };

    // A complete answer with Content-Length and "Connection: close".
    static Reply response(int status, const QByteArray& body, const HttpHeaders& headers = {});
    static Reply raw(const QByteArray& bytes, Reply::Then then = Reply::Then::close);
    static Reply silence();
    static Reply drop(); // close without a byte

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    QUrl url(const QString& path = QStringLiteral("/")) const;
    void enqueue(Reply reply) { m_replies.push_back(std::move(reply)); }
    // Used once the queue is empty; by default a 500 that names the surprise.
    void setFallback(Reply reply) { m_fallback = std::move(reply); }
    const QList<RecordedRequest>& requests() const { return m_requests; }
    int connectionCount() const { return m_accepted; } // every connection accepted so far

private:
    struct Connection;
    void accept();
    void readFrom(Connection& connection);

    QTcpServer m_server;
    std::deque<Reply> m_replies;
    Reply m_fallback;
    QList<RecordedRequest> m_requests;
    std::list<std::unique_ptr<Connection>> m_connections;
    int m_accepted = 0;
};

} // namespace test
