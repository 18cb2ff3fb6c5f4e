#pragma once
// Reads a registered tray item's tooltip and icon over D-Bus, the way a tray host does.

#include <QDBusConnection>
#include <QImage>
#include <QString>

struct TrayItemSnapshot {
    QString iconName;
    QString iconThemePath;
    QString toolTipTitle;
    QString toolTipText;
    QImage icon; // the largest IconPixmap, or the file IconName points at
};

// item: "service/path" as the watcher lists it.
TrayItemSnapshot readTrayItem(QDBusConnection bus, const QString& item);
