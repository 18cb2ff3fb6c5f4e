#pragma once

#include <QByteArray>
#include <QList>
#include <utility>

class QJsonDocument;

namespace sim {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// Returns the value of the first header called `name` (case-insensitive), or a null array.
QByteArray headerValue(const HeaderList& headers, QByteArrayView name);

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QByteArray path;
    QByteArray query; // raw, without the '?'
    QByteArray version;
    HeaderList headers; // in the order received, names as sent
    QByteArray body;

    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
    bool wantsKeepAlive() const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }

    static HttpResponse json(int status, const QJsonDocument& document);
    static HttpResponse html(int status, const QString& title, const QString& bodyHtml);
    static HttpResponse form(int status, const QByteArray& encoded);
};

QByteArray reasonPhrase(int status);
// RFC 9110's date form, "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray httpDate(double unixSeconds);

} // namespace sim
