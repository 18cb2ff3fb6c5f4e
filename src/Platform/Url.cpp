#include "Platform/Url.h"

#include <QHostAddress>

namespace Url {

std::optional<QUrl> parse(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // Keep the form the URL reads back as from its own text, so that one saved and loaded again
    // is the same value: Qt keeps a second "#" raw inside a fragment but writes it as %23.
    const QString written = absoluteString(url);
    if (written != text) {
        url = QUrl(written, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return std::nullopt;
    }
    return url;
}

QString absoluteString(const QUrl& url) {
    // The fully encoded form is ASCII: the text directly, without toEncoded's round trip
    // through bytes (it calls toString and converts).
    return url.toString(QUrl::FullyEncoded);
}

QUrl appendingPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString current = url.path(QUrl::FullyEncoded);
    if (!current.endsWith(u'/'))
        current += u'/';
    QString tail = path;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    url.setPath(current + tail, QUrl::TolerantMode);
    return url;
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

bool isLoopbackHost(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace Url
