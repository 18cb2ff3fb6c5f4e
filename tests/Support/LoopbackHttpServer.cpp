/*
 * Serves scripted replies on a local port and keeps a record of what each request sent. New
 * sockets get a buffer of their own, and every readyRead feeds readFrom, which cuts complete
 * requests out of that buffer. Replies come from one queue shared by all connections, so they are
 * used in the order requests complete, whichever socket carried them. When the queue is empty the
 * fallback answers. Everything is driven by signals, so an event loop must run.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>
#include <stdexcept>

namespace test {

// An absent header and one with an empty value both give an empty array; headerNames() tells them
// apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& pair : headers)
        names.append(pair.first);
    return names;
}

struct LoopbackHttpServer::Connection {
    QTcpSocket* socket = nullptr; // owned by the server object, deleted later
    QByteArray buffer;
    // Set once a closing reply has been written; bytes that arrive later are ignored.
    bool closed = false;
};

LoopbackHttpServer::Reply LoopbackHttpServer::response(int status, const QByteArray& body,
                                                       const HttpHeaders& headers) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return {bytes, Reply::Then::close, true};
}

LoopbackHttpServer::Reply LoopbackHttpServer::raw(const QByteArray& bytes, Reply::Then then) {
    return {bytes, then, true};
}

LoopbackHttpServer::Reply LoopbackHttpServer::silence() {
    return {{}, Reply::Then::keepOpen, false};
}

LoopbackHttpServer::Reply LoopbackHttpServer::drop() {
    return {{}, Reply::Then::close, true};
}

LoopbackHttpServer::LoopbackHttpServer() : m_fallback(response(500, "no scripted reply left")) {
    // Port 0 lets the system pick a free one, which url() then reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback server cannot listen: " + m_server.errorString().toStdString());
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    for (auto& connection : m_connections) {
        // The sockets are children of this object and outlive m_connections, so their handlers
        // must be cut off before the Connection they point to is freed.
        connection->socket->disconnect(this);
        connection->socket->abort();
    }
}

QUrl LoopbackHttpServer::url(const QString& path) const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void LoopbackHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // The pointer stays valid because entries are held by unique_ptr and are not removed
        // before the server is destroyed.
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        ++m_accepted;
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, raw] { readFrom(*raw); });
    }
}

void LoopbackHttpServer::readFrom(Connection& connection) {
    if (connection.closed)
        return;
    connection.buffer += connection.socket->readAll();
    // One connection may carry several requests (keep-alive); answer each complete one.
    for (;;) {
        const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank-line separator. With a 35-byte head and Content-Length 5, total is
        // 44; until that many bytes are buffered nothing is consumed, and the next readyRead
        // parses the head again.
        const qsizetype total = headEnd + 4 + contentLength;
        if (connection.buffer.size() < total)
            return;
        request.body = connection.buffer.mid(headEnd + 4, contentLength);
        request.raw = connection.buffer.left(total);
        connection.buffer.remove(0, total);
        // Recorded before a reply is chosen, so requests met with silence or a drop are listed
        // too.
        m_requests.append(request);

        Reply reply = m_fallback;
        if (!m_replies.empty()) {
            reply = std::move(m_replies.front());
            m_replies.pop_front();
        }
        if (!reply.answers)
            return;
        connection.socket->write(reply.bytes);
        if (reply.then == Reply::Then::close) {
            connection.closed = true;
            // Pending bytes are still sent before the socket closes, so the reply is not cut
            // short.
            connection.socket->disconnectFromHost();
            return;
        }
    }
}

} // namespace test
