#pragma once
// Where the panel opens: next to the tray icon (or the cursor where the tray host does not say
// where its icon is), on the side away from the bar, wholly on the screen that holds it.
// Every rectangle is in Qt's device-independent pixels, as QScreen and QSystemTrayIcon give them.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

struct PanelScreen {
    QRect geometry;  // the whole screen, bars included
    QRect available; // without the bars that reserve space
};

// icon: the tray icon's rectangle, or none when unknown (then cursor is the anchor).
QPoint panelPosition(const std::optional<QRect>& icon, QPoint cursor, QSize panel,
                     const QList<PanelScreen>& screens);
