/*
 * Computes fonts and colours on every call from the application font and the palette passed in,
 * and caches nothing, so views see a theme change once they ask again. Text sizes and weights
 * build on body, the fainter text shades are the window text colour at reduced opacity, and the
 * accent colours choose between two fixed values through isDark.
 */
#include "Platform/UI/Style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace Style {
namespace {

QFont resized(double delta) {
    QFont font = body();
    // A font sized in pixels reports a point size of -1, and the delta then counts pixels. The
    // floor keeps the size valid: 2 points with a delta of -2 gives 1, not 0.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, font.pointSizeF() + delta));
    else
        font.setPixelSize(std::max(1, font.pixelSize() + int(delta)));
    return font;
}

QColor withAlpha(QColor color, double alpha) {
    // Replaces the colour's own alpha instead of scaling it.
    color.setAlphaF(float(alpha));
    return color;
}

QColor pick(const QPalette& palette, const char* light, const char* dark) {
    return QColor(QString::fromLatin1(isDark(palette) ? dark : light));
}

} // namespace

QFont body() {
    return QGuiApplication::font();
}

QFont headline() {
    return semibold(body());
}

QFont subheadline() {
    return resized(-1);
}

QFont caption() {
    return resized(-2);
}

QFont title2() {
    return semibold(resized(+5));
}

QFont title3() {
    return semibold(resized(+3));
}

QFont medium(QFont font) {
    font.setWeight(QFont::Medium);
    return font;
}

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont monospaced(const QFont& font) {
    // The system's fixed font comes with its own size and weight, so both are copied from the
    // given font; other traits, such as italics, are not.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pointSizeF() > 0)
        fixed.setPointSizeF(font.pointSizeF());
    else
        fixed.setPixelSize(font.pixelSize());
    fixed.setWeight(font.weight());
    return fixed;
}

QFont monospacedDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // One digit that differs from "0" is enough to switch fonts; the fuzzy comparison ignores
        // floating-point noise in the advances.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
            return monospaced(font);
    }
    return font;
}

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255: a #202020 window has 32 and is dark, while exactly 128 counts
    // as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor primaryText(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryText(const QPalette& palette) {
    return withAlpha(primaryText(palette), 0.62);
}

QColor tertiaryText(const QPalette& palette) {
    return withAlpha(primaryText(palette), 0.42);
}

QColor separator(const QPalette& palette) {
    return withAlpha(primaryText(palette), 0.14);
}

QColor hoverFill(const QPalette& palette) {
    return withAlpha(primaryText(palette), 0.07);
}

QColor orange(const QPalette& palette) {
    return pick(palette, "#e67700", "#ff9f0a");
}

QColor blue(const QPalette& palette) {
    return pick(palette, "#1971c2", "#4dabf7");
}

QColor green(const QPalette& palette) {
    return pick(palette, "#2b8a3e", "#40c057");
}

QColor red(const QPalette& palette) {
    return pick(palette, "#e03131", "#ff6b6b");
}

QColor gray(const QPalette& palette) {
    return pick(palette, "#868e96", "#adb5bd");
}

} // namespace Style
