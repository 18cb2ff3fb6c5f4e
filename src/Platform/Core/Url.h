#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace Url {

// A URL from outside text: strict parsing, absolute, nothing else.
std::optional<QUrl> parse(const QString& text);
// The text with every character a URL may not hold percent-encoded (as UTF-8), the way the
// URL readers of web platforms take free text: a space, '|', '"', '<', '>', '\\', '^', '`', '{',
// '}', controls, a '%' without two hex digits, a second '#', brackets outside the host, and
// non-ASCII outside the host. Text that needs none of this comes back unchanged.
QString encodingInvalidCharacters(const QString& text);
// For text Url::parse would return unchanged in its written form (lower-case scheme and host, a
// path of unreserved characters, nothing else), the length of its "scheme://host[:port]" part;
// -1 for any other text.
qsizetype writtenFormOriginLength(QStringView text);
// The absolute text written to JSON.
QString absoluteString(const QUrl& url);
// base + "/" + path, as appending a path component does (no doubled slash).
QUrl appendingPath(const QUrl& base, const QString& path);
// Only these may be handed to a browser.
bool isWebScheme(const QUrl& url);
bool isLoopbackHost(const QUrl& url);
// "scheme://host[:port]" in lower case, the scheme's default port left out: what a credential
// issued through this URL is bound to.
QString origin(const QUrl& url);

} // namespace Url
