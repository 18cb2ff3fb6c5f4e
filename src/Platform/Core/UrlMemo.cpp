/*
 * Builds URLs from text while reusing earlier results. Both entry points go through build, which
 * splits a text in written form into origin and path and copies the origin's URL; other text takes
 * the full Url::parse. The last origin is kept beside the hash, so a run of texts on one host
 * skips the lookup.
 */
#include "Platform/Core/UrlMemo.h"

#include "Platform/Core/Url.h"

std::optional<QUrl> UrlMemo::parse(const QString& text) {
    if (const auto known = m_known.constFind(text); known != m_known.cend())
        return *known;
    auto url = build(text);
    if (url)
        m_known.insert(text, *url);
    return url;
}

std::optional<QUrl> UrlMemo::parseUnique(const QString& text) {
    return build(text);
}

std::optional<QUrl> UrlMemo::build(const QString& text) {
    std::optional<QUrl> url;
    const qsizetype originLength = Url::writtenFormOriginLength(text);
    if (originLength > 0) {
        const QStringView origin = QStringView(text).first(originLength);
        if (m_lastOriginText.isNull() || origin != m_lastOriginText) {
            const QString originText = origin.toString();
            auto found = m_origins.constFind(originText);
            if (found == m_origins.cend()) {
                // The origin alone decides what the whole is: its path cannot fail.
                const auto parsed = Url::parse(originText);
                if (!parsed)
                    return std::nullopt;
                found = m_origins.insert(originText, *parsed);
            }
            m_lastOriginText = originText;
            m_lastOrigin = *found;
        }
        url = m_lastOrigin;
        if (originLength < text.size())
            url->setPath(text.sliced(originLength), QUrl::TolerantMode);
    } else {
        url = Url::parse(text);
    }
    return url;
}
