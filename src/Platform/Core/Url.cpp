#include "Platform/Core/Url.h"

#include <QHostAddress>
#include <utility>

namespace Url {

namespace {

bool isLowerAlpha(char16_t c) {
    return c >= u'a' && c <= u'z';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Four decimal numbers up to 255 without leading zeros: the one form of an IPv4 address Qt
// writes back as it reads it (it rewrites "127.1", "0x7f.0.0.1" and "127.000.0.1").
bool isCanonicalIPv4(QStringView host) {
    int labels = 0;
    for (const QStringView label : host.tokenize(u'.')) {
        if (++labels > 4 || label.isEmpty() || label.size() > 3 || (label.size() > 1 && label[0] == u'0'))
            return false;
        int value = 0;
        for (const QChar c : label) {
            if (!isDigit(c.unicode()))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
    }
    return labels == 4;
}

} // namespace

// Text QUrl writes back unchanged: a lower-case scheme, "//", a lower-case letters-digits-hyphens
// host whose last label starts with a letter (so it is no IPv4 address
// in any of the forms Qt normalises) and is no punycode, or an IPv4 address in its canonical form, an
// optional port without leading zeros, and a path of unreserved characters and slashes. No userinfo, query,
// fragment, '%' or anything outside ASCII: those are what Qt decodes, encodes or re-cases. Anything else
// takes the full round trip, so a false "no" costs time, never a different answer.
qsizetype writtenFormOriginLength(QStringView text) {
    const char16_t* const begin = text.utf16();
    const char16_t* p = begin;
    const char16_t* const end = p + text.size();
    if (p == end || !isLowerAlpha(*p))
        return -1;
    while (p < end && (isLowerAlpha(*p) || isDigit(*p) || *p == u'+' || *p == u'-' || *p == u'.'))
        ++p;
    if (end - p < 3 || p[0] != u':' || p[1] != u'/' || p[2] != u'/')
        return -1;
    p += 3;
    const char16_t* const hostStart = p;
    const char16_t* labelStart = p;
    for (; p < end && *p != u':' && *p != u'/'; ++p) {
        if (*p == u'.') {
            if (p == labelStart)
                return -1; // empty label
            labelStart = p + 1;
        } else if (!isLowerAlpha(*p) && !isDigit(*p) && *p != u'-') {
            return -1;
        }
    }
    if (p == hostStart || labelStart == p)
        return -1;
    if (!isLowerAlpha(*labelStart) && !isCanonicalIPv4(QStringView(hostStart, p)))
        return -1;
    if (QStringView(hostStart, p).contains(u"xn--"))
        return -1;
    if (p < end && *p == u':') {
        ++p;
        if (p == end || !isDigit(*p) || *p == u'0')
            return -1;
        // Qt wraps a port past 65535 instead of refusing it, and writes the wrapped number.
        int port = 0;
        while (p < end && isDigit(*p)) {
            port = port * 10 + (*p - u'0');
            if (port > 65535)
                return -1;
            ++p;
        }
    }
    if (p < end && *p != u'/')
        return -1;
    const qsizetype originLength = p - begin;
    for (; p < end; ++p) {
        const char16_t c = *p;
        if (!isLowerAlpha(c) && !(c >= u'A' && c <= u'Z') && !isDigit(c) && c != u'-' && c != u'.' &&
            c != u'_' && c != u'~' && c != u'/')
            return -1;
    }
    return originLength;
}

QString encodingInvalidCharacters(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The host may hold brackets (IPv6) and non-ASCII (IDN); elsewhere both are encoded.
    qsizetype authorityStart = utf8.indexOf("://");
    qsizetype authorityEnd = -1;
    if (authorityStart > 0) {
        authorityStart += 3;
        authorityEnd = authorityStart;
        while (authorityEnd < utf8.size() && !QByteArrayView("/?#").contains(utf8[authorityEnd]))
            ++authorityEnd;
    } else {
        authorityStart = -1;
    }
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    static constexpr QByteArrayView allowed = "-._~:/?@!$&'()*+,;=";
    QByteArray out;
    out.reserve(utf8.size());
    bool seenHash = false;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto byte = uchar(c);
        const bool inAuthority = i >= authorityStart && i < authorityEnd;
        bool keep;
        if (byte >= 0x80)
            keep = inAuthority;
        else if (c == '%')
            keep = i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2]);
        else if (c == '#')
            keep = !std::exchange(seenHash, true);
        else if (c == '[' || c == ']')
            keep = inAuthority;
        else
            keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   allowed.contains(c);
        if (keep) {
            out += c;
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return QString::fromUtf8(out);
}

std::optional<QUrl> parse(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // Most saved URLs are in that form already; writing them out only to compare is the
    // dearer half of a parse.
    if (writtenFormOriginLength(text) > 0)
        return url;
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

QString origin(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(u':'))
        host = u'[' + host + u']'; // an IPv6 address
    const int port = url.port();
    const int defaultPort = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    QString text = scheme + QStringLiteral("://") + host;
    if (port != -1 && port != defaultPort)
        text += u':' + QString::number(port);
    return text;
}

bool isLoopbackHost(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace Url
