#pragma once
// Account pictures fetched once per URL through the app's HTTP session and kept in memory.

#include "Platform/Core/Coro.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <optional>

class HttpSession;

class AvatarCache : public QObject {
    Q_OBJECT
public:
    explicit AvatarCache(HttpSession& session, QObject* parent = nullptr);
    ~AvatarCache() override;

    // Only plain web addresses are fetched: the URL comes from GitHub's answers.
    static bool isFetchable(const QUrl& url);

    std::optional<QImage> image(const QUrl& url) const;
    bool hasFailed(const QUrl& url) const { return m_failed.contains(url); }
    // Starts a fetch unless the image is cached, already on its way, failed before, or the URL is
    // not fetchable. Emits imageLoaded or imageFailed when it ends.
    void load(const QUrl& url);
    // Lets failed URLs be tried again (the network may be back).
    void forgetFailures() { m_failed.clear(); }

Q_SIGNALS:
    void imageLoaded(const QUrl& url);
    void imageFailed(const QUrl& url);

private:
    QCoro::Task<void> fetch(QUrl url, QPointer<CancellationToken> token);

    HttpSession& m_session;
    QHash<QUrl, QImage> m_images;
    QHash<QUrl, QPointer<CancellationToken>> m_inFlight;
    QSet<QUrl> m_failed;
};
