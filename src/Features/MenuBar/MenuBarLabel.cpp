/*
 * Turns the monitor's summary into a symbol with a title, a badge colour and finally the tray
 * icon. trayIcon calls trayImage once per size, and trayImage combines menuBarLabel with
 * trayBadgeColor. The title doubles as a signal: trayImage draws a counter when it parses as a
 * number, which happens only in the ready state with active deployments.
 */
#include "Features/MenuBar/MenuBarLabel.h"

#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

MenuBarLabel menuBarLabel(const AppPresentation& presentation) {
    // The title is the product name as it is, never a translated text.
    const QString name = QStringLiteral("Vantrel");
    switch (presentation.kind) {
    case AppPresentation::Kind::ready:
        // Running deployments outrank failed ones: 2 active and 3 failed give the upward arrow and
        // "2", and the failures show once nothing is active.
        if (presentation.activeCount >= 1)
            return {QStringLiteral("arrow.up.circle.fill"), QString::number(presentation.activeCount)};
        if (presentation.failedCount >= 1)
            return {QStringLiteral("exclamationmark.triangle.fill"), name};
        return {QStringLiteral("checkmark.circle"), name};
    case AppPresentation::Kind::loading:
        return {QStringLiteral("arrow.triangle.2.circlepath"), name};
    case AppPresentation::Kind::stale:
        return {QStringLiteral("exclamationmark.circle"), name};
    case AppPresentation::Kind::rateLimited:
        return {QStringLiteral("clock.badge.exclamationmark"), name};
    case AppPresentation::Kind::disconnected:
        break;
    }
    return {QStringLiteral("arrow.up.circle.dotted"), name};
}

QColor trayBadgeColor(const AppPresentation& presentation) {
    // The light-theme variants are the deeper ones, so white stays legible on top of them.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    // The cases and their order mirror menuBarLabel. Change both together, or the symbol and its
    // badge colour will tell different stories.
    switch (presentation.kind) {
    case AppPresentation::Kind::ready:
        if (presentation.activeCount >= 1)
            return Style::blue(light);
        if (presentation.failedCount >= 1)
            return Style::red(light);
        return Style::green(light);
    case AppPresentation::Kind::loading:
        return Style::blue(light);
    case AppPresentation::Kind::stale:
    case AppPresentation::Kind::rateLimited:
        return Style::orange(light);
    case AppPresentation::Kind::disconnected:
        break;
    }
    return Style::gray(light);
}

QImage trayImage(const AppPresentation& presentation, int pixelSize) {
    const MenuBarLabel label = menuBarLabel(presentation);
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the area around the disc must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const double s = pixelSize;
    const QRectF disc(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trayBadgeColor(presentation));
    painter.drawEllipse(disc);

    // At 32 pixels the glyph is 25 and its offset 3; at 16 they are 12 and 2.
    const int glyph = qRound(s * 0.78);
    const int offset = (pixelSize - glyph) / 2;
    painter.drawImage(QPoint(offset, offset), Symbols::image(label.symbol, Qt::white, glyph));

    bool isCount = false;
    // The product name doesn't parse, so the counter is skipped for it.
    const int count = label.title.toInt(&isCount);
    if (isCount) {
        // Three characters at most fit at tray sizes; the tooltip carries the rest.
        const QString text = count > 99 ? QStringLiteral("99+") : label.title;
        QFont font = Style::body();
        font.setBold(true);
        // Starts at half the icon, 16 for a 32 pixel image, but never below 7.
        int fontPixels = std::max(7, qRound(s * 0.5));
        double height = 0;
        double width = 0;
        // Shrink the digits until the counter fits inside the icon.
        for (;; --fontPixels) {
            font.setPixelSize(fontPixels);
            const QFontMetricsF metrics(font);
            // The width is never less than the height, so a single digit sits in a circle rather
            // than a narrow oval.
            height = std::max(metrics.capHeight() + s * 0.16, s * 0.52);
            width = std::max(height, metrics.horizontalAdvance(text) + s * 0.18);
            // The lower limit of 5 ends the loop even if the text still doesn't fit.
            if (width <= s || fontPixels <= 5)
                break;
        }
        // Needed for that second way out of the loop: it keeps the left edge of the pill from
        // going below zero.
        width = std::min(width, s);
        const QRectF pill(s - width, s - height, width, height);
        QPainterPath path;
        path.addRoundedRect(pill, height / 2, height / 2);
        painter.setBrush(QColor(QStringLiteral("#212529")));
        // The outline grows with the icon: 1 pixel up to size 24, 2 at 48.
        painter.setPen(QPen(Qt::white, std::max(1.0, s / 24.0)));
        painter.drawPath(path);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, text);
    }
    return image;
}

QIcon trayIcon(const AppPresentation& presentation) {
    QIcon icon;
    // Each size is drawn afresh instead of scaled, because the digits are fitted to the actual
    // pixels.
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(trayImage(presentation, size)));
    return icon;
}
