#pragma once
// What the tray icon shows: a symbol and a title worked out from the monitor's summary, and the
// icon image drawn from them.

#include "Deployments/DeploymentModels.h"

#include <QColor>
#include <QIcon>
#include <QString>

struct MenuBarLabel {
    QString symbol;
    QString title;
    bool operator==(const MenuBarLabel&) const = default;
};

MenuBarLabel menuBarLabel(const AppPresentation& presentation);

// The badge colour behind the symbol, chosen to read on light and dark panels alike.
QColor trayBadgeColor(const AppPresentation& presentation);
// The symbol in white on a round badge, with the active count as a small counter when the title
// is a number. Holds pixmaps of 16, 22, 24, 32 and 48 pixels.
QIcon trayIcon(const AppPresentation& presentation);
QImage trayImage(const AppPresentation& presentation, int pixelSize);
