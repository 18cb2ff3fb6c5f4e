/*
 * Saves images and widget grabs as PNG files in one screenshot folder, and builds a fixed light
 * and a fixed dark palette. saveScreenshot() goes through saveImage(), which asks
 * screenshotDirectory() for the folder, so callers need no setup.
 */
#include "Support/ViewTestSupport.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace test {

QString screenshotDirectory() {
    QString root = qEnvironmentVariable("VANTREL_TEST_OUTPUT");
    // A variable set to an empty text counts as unset.
    if (root.isEmpty())
        root = QDir::temp().filePath(QStringLiteral("vantrel-test-output"));
    const QString dir = QDir(root).filePath(QStringLiteral("screenshots"));
    // Creates missing parent folders too, and does no harm when the folder is already there.
    QDir().mkpath(dir);
    return dir;
}

QString saveImage(const QImage& image, const QString& name) {
    // The name is the whole identity: a second image of the same name takes the place of the
    // first.
    const QString path = QDir(screenshotDirectory()).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
    return saveImage(widget->grab().toImage(), name);
}

QPalette lightPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf6, 0xf6, 0xf6));
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Button, QColor(0xe9, 0xe9, 0xeb));
    p.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Highlight, QColor(0x1c, 0x7e, 0xd6));
    return p;
}

// Sets the same roles as lightPalette(), so switching between the two leaves none of these colors
// behind. Roles not named here keep QPalette's defaults.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x26, 0x27, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x22));
    p.setColor(QPalette::Text, QColor(0xec, 0xec, 0xee));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3b, 0x40));
    p.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x4d, 0xab, 0xf7));
    return p;
}

} // namespace test
