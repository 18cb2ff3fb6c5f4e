#pragma once
// The app's URL session behind a small interface, so tests can count and shape requests
// (SocketHttpSession is the real one).

#include "Platform/Core/Coro.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <utility>

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers; // sent in this order
    QByteArray body;
    std::chrono::milliseconds timeout{60000};   // without a byte arriving
    std::chrono::milliseconds deadline{120000}; // for the whole exchange, however busy
};

struct HttpResponse {
    bool isHttp = true; // false: something answered that is not HTTP
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive, first match
};

class HttpSession {
public:
    // "Vantrel/<version>": GitHub asks every client to name itself; sent unless a request sets one.
    static QByteArray userAgent();

    virtual ~HttpSession() = default;
    // Transport failures throw TransportError; a cancelled token aborts the request in flight
    // and throws CancellationError. Any HTTP status is a normal answer.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) = 0;
};
