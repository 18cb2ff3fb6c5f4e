#include "Platform/Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <tuple>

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

struct Key {
    QString name;
    QRgb rgba;
    int size;
    qreal ratio;
    bool operator==(const Key& other) const {
        return std::tie(name, rgba, size, ratio) == std::tie(other.name, other.rgba, other.size, other.ratio);
    }
};

size_t qHash(const Key& key, size_t seed = 0) {
    return qHashMulti(seed, key.name, key.rgba, key.size, key.ratio);
}

QHash<Key, QPixmap>& pixmapCache() {
    static QHash<Key, QPixmap> cache;
    return cache;
}

QSvgRenderer* renderer(const QString& name) {
    // One parsed renderer per drawing; parsing costs more than painting.
    static QHash<QString, QSvgRenderer*> renderers;
    auto it = renderers.find(name);
    if (it != renderers.end())
        return *it;
    initResources();
    QSvgRenderer* r = nullptr;
    if (QFile::exists(resourcePath(name))) {
        r = new QSvgRenderer(resourcePath(name));
        if (!r->isValid()) {
            delete r;
            r = nullptr;
        }
    }
    renderers.insert(name, r);
    return r;
}

} // namespace

bool exists(const QString& name) {
    return renderer(name) != nullptr;
}

QImage image(const QString& name, const QColor& tint, int pixelSize) {
    QImage result(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QSvgRenderer* r = renderer(name);
    if (!r || pixelSize <= 0)
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    r->render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), tint);
    return result;
}

QPixmap pixmap(const QString& name, const QColor& tint, int size, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0)
        devicePixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    const Key key{name, tint.rgba(), size, devicePixelRatio};
    auto& cache = pixmapCache();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QPixmap pm = QPixmap::fromImage(image(name, tint, qRound(size * devicePixelRatio)));
    pm.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pm);
    return pm;
}

QIcon icon(const QString& name, const QColor& tint, int size) {
    QIcon result;
    const qreal appRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    result.addPixmap(pixmap(name, tint, size, 1.0));
    if (appRatio > 1.0)
        result.addPixmap(pixmap(name, tint, size, appRatio));
    return result;
}

QIcon appIcon() {
    initResources();
    return QIcon(resourcePath(QStringLiteral("vantrel")));
}

} // namespace Symbols
