/*
 * Builds and reads the parts of HTTP messages without touching a socket. The request side looks up
 * headers and decides whether the connection may stay open; the response side has factories that
 * pair a body with its matching Content-Type, after which setHeader can add or replace fields.
 * Content-Length is not set here. The free functions at the end supply the text for dates and
 * status lines.
 */
#include "HttpMessage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QString>
#include <cmath>

namespace sim {

QByteArray headerValue(const HeaderList& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // A null array means the header is absent, which callers can tell from an empty value with
    // isNull().
    return {};
}

bool HttpRequest::wantsKeepAlive() const {
    const QByteArray connection = header("Connection").toLower();
    // HTTP/1.0 closes unless the client asks to keep the connection, while later versions keep it
    // unless the client says close.
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

// Replaces the first match in place, keeping its position and the spelling of its name; otherwise
// the header goes last.
void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.push_back({name, value});
}

HttpResponse HttpResponse::json(int status, const QJsonDocument& document) {
    HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    response.body = document.toJson(QJsonDocument::Compact);
    return response;
}

HttpResponse HttpResponse::html(int status, const QString& title, const QString& bodyHtml) {
    HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    // The title is escaped but bodyHtml is inserted as markup, so callers must escape plain text
    // in it. Both go through one arg() call, so a "%2" inside the title is not substituted.
    response.body =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>"
                       "<style>body{font-family:sans-serif;max-width:40em;margin:3em auto}</style>"
                       "</head><body>\n%2\n</body></html>\n")
            .arg(title.toHtmlEscaped(), bodyHtml)
            .toUtf8();
    return response;
}

HttpResponse HttpResponse::form(int status, const QByteArray& encoded) {
    HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"});
    response.body = encoded;
    return response;
}

QByteArray httpDate(double unixSeconds) {
    // floor() rounds towards the past before 1970 too: -0.5 becomes -1, where a plain cast would
    // give 0.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(std::floor(unixSeconds)), Qt::UTC);
    // The C locale keeps day and month names English whatever the system language is.
    return QLocale::c().toString(time, "ddd, dd MMM yyyy hh:mm:ss 'GMT'").toLatin1();
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Codes without an entry still get a phrase: 206 gives "OK", 418 gives "Error".
        return status < 400 ? "OK" : "Error";
    }
}

} // namespace sim
