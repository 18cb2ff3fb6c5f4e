#include "Platform/Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <future>
#include <optional>
#include <system_error>

// The icons live in the static platform library; without this the linker may drop them.
static void initResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace Symbols {
namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

// The SVG text of each drawing, read once; a renderer is built only on a pixmap cache miss.
// Locked: the drawings made ahead read it on their worker.
QByteArray svgData(const QString& name) {
    static QMutex mutex;
    static QHash<QString, QByteArray> data;
    QMutexLocker lock(&mutex);
    auto it = data.find(name);
    if (it == data.end()) {
        initResources();
        QFile file(resourcePath(name));
        it = data.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *it;
}

qreal effectiveRatio(qreal devicePixelRatio) {
    if (devicePixelRatio > 0)
        return devicePixelRatio;
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QString cacheKey(const QString& name, const QColor& tint, int size, qreal devicePixelRatio) {
    return QStringLiteral("vantrel-symbol:%1:%2:%3:%4")
        .arg(name)
        .arg(tint.rgba(), 8, 16, QLatin1Char('0'))
        .arg(size)
        .arg(devicePixelRatio);
}

// Images drawn ahead, by pixmap cache key; only the thread that asks for pixmaps uses it.
struct DrawnAhead {
    std::future<QHash<QString, QImage>> pending;
    QHash<QString, QImage> images;
};

DrawnAhead& drawnAhead() {
    static DrawnAhead ahead;
    return ahead;
}

std::optional<QImage> takeDrawnAhead(const QString& key) {
    DrawnAhead& ahead = drawnAhead();
    if (ahead.pending.valid())
        ahead.images = ahead.pending.get();
    const auto it = ahead.images.constFind(key);
    if (it == ahead.images.constEnd())
        return std::nullopt;
    QImage image = *it;
    ahead.images.erase(it);
    return image;
}

} // namespace

bool exists(const QString& name) {
    return !svgData(name).isEmpty() && QSvgRenderer(svgData(name)).isValid();
}

QImage image(const QString& name, const QColor& tint, int pixelSize) {
    QImage result(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const QByteArray data = svgData(name);
    if (data.isEmpty() || pixelSize <= 0)
        return result;
    QSvgRenderer renderer(data);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), tint);
    return result;
}

QPixmap pixmap(const QString& name, const QColor& tint, int size, qreal devicePixelRatio) {
    devicePixelRatio = effectiveRatio(devicePixelRatio);
    // Qt's own pixmap cache: bounded, and released with the application.
    const QString key = cacheKey(name, tint, size, devicePixelRatio);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    std::optional<QImage> ahead = takeDrawnAhead(key);
    pm = QPixmap::fromImage(ahead ? *std::move(ahead) : image(name, tint, qRound(size * devicePixelRatio)));
    pm.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pm);
    return pm;
}

QList<Request> iconRequests(const QString& name, const QColor& tint, int size) {
    QList<Request> requests{{name, tint, size, 1.0}};
    const qreal appRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (appRatio > 1.0)
        requests.append({name, tint, size, appRatio});
    return requests;
}

QIcon icon(const QString& name, const QColor& tint, int size) {
    QIcon result;
    for (const Request& request : iconRequests(name, tint, size))
        result.addPixmap(pixmap(request.name, request.tint, request.size, request.devicePixelRatio));
    return result;
}

void renderAhead(const QList<Request>& requests) {
    QList<std::pair<QString, Request>> work;
    for (Request request : requests) {
        request.devicePixelRatio = effectiveRatio(request.devicePixelRatio);
        work.append({cacheKey(request.name, request.tint, request.size, request.devicePixelRatio), request});
    }
    DrawnAhead& ahead = drawnAhead();
    ahead.images.clear();
    try {
        // Replacing an earlier future waits for its worker.
        ahead.pending = std::async(std::launch::async, [work = std::move(work)] {
            QHash<QString, QImage> images;
            for (const auto& [key, request] : work)
                images.insert(
                    key, image(request.name, request.tint, qRound(request.size * request.devicePixelRatio)));
            return images;
        });
    } catch (const std::system_error&) {
        // No thread to spare: pixmap() draws each when it is asked for it.
    }
}

QIcon appIcon() {
    initResources();
    return QIcon(resourcePath(QStringLiteral("vantrel")));
}

} // namespace Symbols
