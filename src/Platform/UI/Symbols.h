#pragma once
// The symbol names used across the texts ("checkmark.circle.fill", ...) mapped to our own SVG
// drawings, tinted in the colour the caller asks for.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace Symbols {

// True when a drawing exists under that name.
bool exists(const QString& name);
// The drawing rendered into a square of `pixelSize` device pixels, every painted pixel in `tint`
// (alpha kept). Not cached: for callers that compose images of their own.
QImage image(const QString& name, const QColor& tint, int pixelSize);
// `size` is in device-independent pixels; the pixmap carries `devicePixelRatio` (0 = the app's).
// Cached by name, colour, size and ratio.
QPixmap pixmap(const QString& name, const QColor& tint, int size, qreal devicePixelRatio = 0);
QIcon icon(const QString& name, const QColor& tint, int size = 16);

// The application's own mark, untinted.
QIcon appIcon();

} // namespace Symbols
