/*
 * Turns the bytes of one TCP socket into HTTP/1.x requests for a handler and writes the answers
 * back. Bytes gather in m_buffer; parseNext takes off a head, waits until the announced body is
 * complete, then marks the connection busy and calls the handler. While it is busy new bytes only
 * pile up, so pipelined requests are answered one at a time and in order. The handler may answer
 * later, but the next request waits until respond() has ended the exchange; respondTruncated() and
 * drop() end it by closing the connection.
 */
#include "HttpConnection.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace sim {

namespace {
constexpr qsizetype MaxHeadBytes = 64 * 1024;
// Bodies are held whole in memory, so a larger Content-Length is refused with 413 before the body
// is awaited.
constexpr qsizetype MaxBodyBytes = 16 * 1024 * 1024;
} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Handler handler, QObject* parent)
    : QObject(parent), m_socket(socket), m_handler(std::move(handler)) {
    m_socket->setParent(this);
    // The head and the body leave in two writes; with Nagle on, the body waits for the client's
    // delayed ACK of the head, which costs about 40 ms per answer.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes that arrived before the connect above may raise no further readyRead. The call is
    // queued so that the handler never runs from inside this constructor.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() {
    // abort() can emit disconnected, which would call deleteLater on an object already being
    // destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void HttpConnection::onReadyRead() {
    m_buffer.append(m_socket->readAll());
    if (!m_busy)
        parseNext();
}

void HttpConnection::parseNext() {
    if (m_busy || m_closing)
        return;
    // A negative m_bodyLength means no head has been parsed yet. Otherwise m_current holds one
    // that waits for its body, and later chunks must not be parsed as a head again.
    if (m_bodyLength < 0) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > MaxHeadBytes)
                failRequest(431, "Request head too large");
            return;
        }
        if (!parseHead(headEnd))
            return;
    }
    if (m_buffer.size() < m_bodyLength) {
        // curl waits a second for this before it sends a large body anyway.
        if (!m_sentContinue && m_current.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_sentContinue = true;
        }
        return;
    }
    // Takes only this request's bytes: with a length of 5 and 30 bytes buffered, 25 stay as the
    // start of the next request.
    m_current.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_bodyLength = -1;
    m_sentContinue = false;
    // All state is settled before the handler runs, because it may call respond() at once, and
    // respond() ignores a connection that is not busy.
    m_busy = true;
    m_keepAlive = m_current.wantsKeepAlive();
    // This local ends with the call, so a handler that answers later needs its own copy.
    const HttpRequest request = std::move(m_current);
    m_current = {};
    m_handler(this, request);
}

// On failure the error has already been sent and the connection is closing; m_current and
// m_bodyLength are set only on success.
bool HttpConnection::parseHead(qsizetype headEnd) {
    const QByteArray head = m_buffer.left(headEnd);
    m_buffer.remove(0, headEnd + 4);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        failRequest(400, "Malformed request line");
        return false;
    }
    HttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            failRequest(400, "Malformed header line");
            return false;
        }
        request.headers.push_back({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Without a length the end of the body is unknown, and its bytes would be taken for the next
    // request.
    if (!request.header("Transfer-Encoding").isEmpty()) {
        failRequest(501, "Transfer-Encoding is not supported; send a Content-Length");
        return false;
    }
    qsizetype length = 0;
    const QByteArray lengthText = request.header("Content-Length");
    if (!lengthText.isNull()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            failRequest(400, "Bad Content-Length");
            return false;
        }
        if (length > MaxBodyBytes) {
            failRequest(413, "Body too large");
            return false;
        }
    }
    m_current = std::move(request);
    m_bodyLength = length;
    return true;
}

// Writes directly, since respond() does nothing before a request is under way. Closing is needed
// because the start of the next request can no longer be trusted.
void HttpConnection::failRequest(int status, const QByteArray& message) {
    HttpResponse response =
        HttpResponse::json(status, QJsonDocument(QJsonObject{{"message", QString::fromUtf8(message)}}));
    m_socket->write(serializeHead(response, response.body.size(), false));
    m_socket->write(response.body);
    m_closing = true;
    m_socket->disconnectFromHost();
}

// The length is a parameter so that respondTruncated() can claim more than it sends.
QByteArray HttpConnection::serializeHead(const HttpResponse& response, qsizetype contentLength,
                                         bool keepAlive) const {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // The simulator stamps its answers with its own clock; this is for the transport's own errors.
    if (response.header("Date").isNull())
        head += "Date: " + httpDate(double(QDateTime::currentSecsSinceEpoch())) + "\r\n";
    head += "Server: github-sim\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    return head;
}

void HttpConnection::respond(const HttpResponse& response) {
    if (!m_busy || m_closing)
        return;
    m_socket->write(serializeHead(response, response.body.size(), m_keepAlive));
    m_socket->write(response.body);
    finishExchange(m_keepAlive);
}

void HttpConnection::respondTruncated(const HttpResponse& response) {
    if (!m_busy || m_closing)
        return;
    const QByteArray part = response.body.left(response.body.size() / 2);
    // The claim always exceeds what is sent: 100 bytes send 50 and claim 100, and an empty body
    // sends none and claims 1.
    const qsizetype claimed = std::max(response.body.size(), part.size() + 1);
    m_socket->write(serializeHead(response, claimed, true));
    m_socket->write(part);
    finishExchange(false);
}

void HttpConnection::drop() {
    if (!m_busy || m_closing)
        return;
    finishExchange(false);
}

// Data already written still goes out first; the disconnected signal then deletes this object.
void HttpConnection::close() {
    m_closing = true;
    m_socket->disconnectFromHost();
}

void HttpConnection::finishExchange(bool keepAlive) {
    m_busy = false;
    if (!keepAlive) {
        close();
        return;
    }
    // Queued: a pipelined request must not be answered from inside the previous answer's call.
    if (!m_buffer.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::parseNext, Qt::QueuedConnection);
}

} // namespace sim
