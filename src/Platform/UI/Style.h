#pragma once
// The few text styles and colours the views share, derived from the application font and
// palette so they follow the desktop's theme.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace Style {

QFont body();
QFont headline();    // body, semibold
QFont subheadline(); // body, one point smaller
QFont caption();     // body, two points smaller
QFont title2();      // larger, semibold
QFont title3();      // a little larger, semibold
QFont medium(QFont font);
QFont semibold(QFont font);
QFont monospaced(const QFont& font);
// The font itself when its digits already share one advance, else a fixed-pitch one of that size.
QFont monospacedDigits(const QFont& font);

bool isDark(const QPalette& palette);
QColor primaryText(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
QColor separator(const QPalette& palette);
// A faint wash for hovered rows.
QColor hoverFill(const QPalette& palette);

// Colours picked to read on both light and dark backgrounds.
QColor orange(const QPalette& palette);
QColor blue(const QPalette& palette);
QColor green(const QPalette& palette);
QColor red(const QPalette& palette);
QColor gray(const QPalette& palette);

} // namespace Style
