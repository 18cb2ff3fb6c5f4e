#pragma once

#include "HttpMessage.h"

#include <QObject>
#include <functional>

class QTcpSocket;

namespace sim {

// One client socket speaking HTTP/1.1 with keep-alive. Requests are handed out one at a time:
// the next one on the same socket is parsed only after the current one was answered, so a
// held or delayed answer keeps its place in the order, as on a real server.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HttpConnection*, const HttpRequest&)>;

    HttpConnection(QTcpSocket* socket, Handler handler, QObject* parent = nullptr);
    ~HttpConnection() override;

    void respond(const HttpResponse& response);
    // Claims the full Content-Length, sends about half of the body, then closes.
    void respondTruncated(const HttpResponse& response);
    // Closes the connection without a byte of answer.
    void drop();
    void close();

private:
    void onReadyRead();
    void parseNext();
    bool parseHead(qsizetype headEnd);
    void failRequest(int status, const QByteArray& message);
    QByteArray serializeHead(const HttpResponse& response, qsizetype contentLength, bool keepAlive) const;
    void finishExchange(bool keepAlive);

    QTcpSocket* m_socket;
    Handler m_handler;
    QByteArray m_buffer;
    HttpRequest m_current;
    qsizetype m_bodyLength = -1; // -1 while the head is not parsed yet
    bool m_busy = false;         // a request was handed out and is not answered yet
    bool m_keepAlive = true;
    bool m_sentContinue = false;
    bool m_closing = false;
};

} // namespace sim
