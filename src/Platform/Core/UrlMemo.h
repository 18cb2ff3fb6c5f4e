#pragma once

#include "Platform/Core/WrittenUrl.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

// Url::parse with the answers remembered, for the length of one decode: a list of deployments
// repeats its repository and environment URLs many times, and parsing costs more than the rest
// of a deployment. Texts that fail are not remembered (the decode stops at the first one).
// A text in written form is built from its origin's URL, parsed once, and its path: parsing the
// host is most of a parse, and every log URL is new.
class UrlMemo {
public:
    std::optional<QUrl> parse(const QString& text);
    // The same for a text that will not come again (a log URL names one job): only its origin
    // is remembered, and the URL is kept as text. A text in written form is that text already,
    // so only its origin is parsed.
    std::optional<WrittenUrl> parseUnique(const QString& text);

private:
    std::optional<QUrl> build(const QString& text);
    // The URL of a written form's origin, parsed once; none when it is no URL.
    const QUrl* origin(QStringView text);

    QHash<QString, QUrl> m_known;
    QHash<QString, QUrl> m_origins;
    QString m_lastOriginText;
    QUrl m_lastOrigin;
};
