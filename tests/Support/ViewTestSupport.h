#pragma once
// Helpers for view tests: screenshots under the build tree, and a palette switch.

#include <QImage>
#include <QPalette>
#include <QString>

class QWidget;

namespace test {

// $VANTREL_TEST_OUTPUT/screenshots (set by ctest), else a folder in the temp directory.
QString screenshotDirectory();
// Saves widget->grab() as <name>.png and returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);
QString saveImage(const QImage& image, const QString& name);

QPalette lightPalette();
QPalette darkPalette();

} // namespace test
