/*
 * Downloads pictures by URL and keeps them in memory, moving a URL from in flight to either loaded
 * or failed. load() turns away URLs already in one of those states and starts fetch(), a coroutine
 * that records the outcome and then emits the matching signal. A failed URL stays refused until
 * forgetFailures() is called.
 */
#include "Features/Settings/AvatarCache.h"

#include "Platform/Core/HttpSession.h"

#include <QTimer>

AvatarCache::AvatarCache(HttpSession& session, QObject* parent) : QObject(parent), m_session(session) {}

AvatarCache::~AvatarCache() {
    // Cancelling aborts the reply, which may resume the fetch at once; do it once this object is
    // gone, so the fetch finds its guard empty.
    for (const QPointer<CancellationToken>& token : std::as_const(m_inFlight)) {
        if (!token)
            continue;
        // The token is a child of the cache and would be deleted with it; detached, it survives
        // until the timer has cancelled it.
        token->setParent(nullptr);
        CancellationToken* raw = token.data();
        QTimer::singleShot(0, raw, [raw] {
            raw->cancel();
            raw->deleteLater();
        });
    }
}

bool AvatarCache::isFetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

std::optional<QImage> AvatarCache::image(const QUrl& url) const {
    const auto found = m_images.constFind(url);
    if (found == m_images.constEnd())
        return std::nullopt;
    return *found;
}

void AvatarCache::load(const QUrl& url) {
    if (!isFetchable(url) || m_images.contains(url) || m_inFlight.contains(url) || m_failed.contains(url))
        return;
    auto* token = new CancellationToken(this);
    // Registered before fetch() starts, because the coroutine runs at once up to its first
    // suspension and removes this entry when it ends.
    m_inFlight.insert(url, token);
    fetch(url, token);
}

QCoro::Task<void> AvatarCache::fetch(QUrl url, QPointer<CancellationToken> token) {
    const QPointer<AvatarCache> self(this);
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(30000);
    QImage image;
    try {
        const HttpResponse response = co_await m_session.send(request, token.data());
        if (response.isHttp && response.statusCode >= 200 && response.statusCode < 300)
            image.loadFromData(response.body);
    } catch (...) {
        // A picture that cannot be fetched shows the placeholder; there is nothing to report.
    }
    if (!self)
        co_return;
    m_inFlight.remove(url);
    if (token)
        token->deleteLater();
    // Null covers a thrown error, a status such as 404 and a body that does not decode.
    if (image.isNull()) {
        m_failed.insert(url);
        Q_EMIT imageFailed(url);
        co_return;
    }
    m_images.insert(url, image);
    Q_EMIT imageLoaded(url);
}
