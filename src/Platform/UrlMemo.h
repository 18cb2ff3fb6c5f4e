#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

// Url::parse with the answers remembered, for the length of one decode: a list of deployments
// repeats its repository and environment URLs many times, and parsing costs more than the rest
// of a deployment. Texts that fail are not remembered (the decode stops at the first one).
class UrlMemo {
public:
    std::optional<QUrl> parse(const QString& text);

private:
    QHash<QString, QUrl> m_known;
};
