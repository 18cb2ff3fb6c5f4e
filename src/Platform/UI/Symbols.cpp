/*
 * Renders tinted icons from SVG resources through two caches: the SVG bytes by name, held for the
 * life of the process, and the finished pixmaps in QPixmapCache. An icon is assembled from
 * pixmaps, and a pixmap missing from the cache is rendered as an image from the cached bytes. The
 * map of SVG bytes has no lock, so calls must not overlap on several threads.
 */
#include "Platform/UI/Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// The icons live in the static platform library; without this the linker may drop them.
static void initResources() {
    // Q_INIT_RESOURCE must be used outside any namespace, which is why this function is at file
    // scope; the static runs it once.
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
QByteArray svgData(const QString& name) {
    static QHash<QString, QByteArray> data;
    auto it = data.find(name);
    if (it == data.end()) {
        initResources();
        QFile file(resourcePath(name));
        // A drawing that can't be opened is remembered as empty data, so an unknown name costs one
        // file lookup.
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

} // namespace

bool exists(const QString& name) {
    return !svgData(name).isEmpty() && QSvgRenderer(svgData(name)).isValid();
}

QImage image(const QString& name, const QColor& tint, int pixelSize) {
    QImage result(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, which would show through wherever the drawing
    // paints nothing.
    result.fill(Qt::transparent);
    const QByteArray data = svgData(name);
    if (data.isEmpty() || pixelSize <= 0)
        return result;
    QSvgRenderer renderer(data);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    // SourceIn takes the tint's colour and scales it by the alpha already drawn, so smoothed edges
    // stay smooth.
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
    // Size 16 at ratio 1.5 renders 24 device pixels. The ratio is set before the insert, so a
    // cache hit also lays out as 16.
    pm = QPixmap::fromImage(image(name, tint, qRound(size * devicePixelRatio)));
    pm.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon icon(const QString& name, const QColor& tint, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, tint, size, 1.0));
    const qreal appRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    // On a scaled display the icon carries a sharper second pixmap beside the plain one.
    if (appRatio > 1.0)
        result.addPixmap(pixmap(name, tint, size, appRatio));
    return result;
}

QIcon appIcon() {
    initResources();
    return QIcon(resourcePath(QStringLiteral("vantrel")));
}

} // namespace Symbols
