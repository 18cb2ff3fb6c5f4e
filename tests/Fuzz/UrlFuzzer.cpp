// URLs from outside text (GitHub's answers, the cache, the account list, the base URL settings):
// a parsed URL written out and parsed again is the same value, the quick written-form check
// agrees with the full round trip, a URL kept as text is that value, and the origin a credential
// is bound to is well formed.

#include "FuzzSupport.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UrlMemo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<QUrl> url = Url::parse(text);
    const qsizetype originLength = Url::writtenFormOriginLength(text);
    // A log URL is kept as text, written form or not, and must be the URL it stands for.
    UrlMemo memo;
    const std::optional<WrittenUrl> kept = memo.parseUnique(text);
    fuzz::check(kept.has_value() == url.has_value(), "a URL kept as text is accepted as a parsed one",
                [&] { return text; });
    // The written-form check only speeds up text QUrl accepts; validity is QUrl's to decide.
    if (!url)
        return 0;
    const QString written = Url::absoluteString(*url);
    fuzz::check(kept->text() == written && kept->url() == *url, "a URL kept as text reads back as the URL",
                [&] { return text + QStringLiteral("\n→ ") + kept->text(); });
    if (originLength >= 0)
        fuzz::check(written == text, "text in the written form is written back unchanged",
                    [&] { return text + QStringLiteral("\n→ ") + written; });
    const std::optional<QUrl> again = Url::parse(written);
    fuzz::check(again.has_value() && *again == *url && Url::absoluteString(*again) == written,
                "a written URL reads back as the same value",
                [&] { return text + QStringLiteral("\n→ ") + written; });

    if (Url::isWebScheme(*url)) {
        const QString origin = Url::origin(*url);
        const QString prefix = url->scheme().toLower() + QStringLiteral("://");
        const QString authority = origin.mid(prefix.size());
        fuzz::check(origin.startsWith(prefix) && origin == origin.toLower() && !authority.isEmpty() &&
                        !authority.contains(u'/') && !authority.endsWith(u':'),
                    "an origin is scheme://host[:port] in lower case",
                    [&] { return text + QStringLiteral("\n→ ") + origin; });
        // The same origin whichever form of the URL it is taken from.
        fuzz::check(Url::origin(*again) == origin, "the origin survives the round trip",
                    [&] { return text + QStringLiteral("\n→ ") + origin; });
    }
    return 0;
}
