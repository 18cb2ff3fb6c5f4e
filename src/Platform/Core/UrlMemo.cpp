/*
 * Splits a text in written form into origin and path, so that the costly host parsing happens once
 * per origin. The origin is looked up in a one-entry cache, then in a hash, and only then parsed;
 * other texts go to Url::parse whole.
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

std::optional<WrittenUrl> UrlMemo::parseUnique(const QString& text) {
    const qsizetype originLength = Url::writtenFormOriginLength(text);
    if (originLength <= 0) {
        const auto url = Url::parse(text);
        return url ? std::optional<WrittenUrl>(*url) : std::nullopt;
    }
    if (!origin(QStringView(text).first(originLength)))
        return std::nullopt;
    return WrittenUrl::ofWrittenForm(text);
}

// The result points at m_lastOrigin, which a later call with another origin overwrites, so use or
// copy it at once.
const QUrl* UrlMemo::origin(QStringView text) {
    if (m_lastOriginText.isNull() || text != m_lastOriginText) {
        const QString originText = text.toString();
        auto found = m_origins.constFind(originText);
        if (found == m_origins.cend()) {
            const auto parsed = Url::parse(originText);
            if (!parsed)
                return nullptr;
            found = m_origins.insert(originText, *parsed);
        }
        // Reached only on success, so a failing text leaves the previous text and URL a matching
        // pair.
        m_lastOriginText = originText;
        m_lastOrigin = *found;
    }
    return &m_lastOrigin;
}

std::optional<QUrl> UrlMemo::build(const QString& text) {
    const qsizetype originLength = Url::writtenFormOriginLength(text);
    if (originLength <= 0)
        return Url::parse(text);
    // The origin alone decides what the whole is: its path cannot fail.
    const QUrl* base = origin(QStringView(text).first(originLength));
    if (!base)
        return std::nullopt;
    std::optional<QUrl> url = *base;
    if (originLength < text.size())
        url->setPath(text.sliced(originLength), QUrl::TolerantMode);
    return url;
}
