/*
 * Answers repeated texts from a map and parses only on a miss, keeping successes.
 */
#include "Platform/UrlMemo.h"

#include "Platform/Url.h"

std::optional<QUrl> UrlMemo::parse(const QString& text) {
    if (const auto known = m_known.constFind(text); known != m_known.cend())
        return *known;
    auto url = Url::parse(text);
    if (url)
        m_known.insert(text, *url);
    return url;
}
