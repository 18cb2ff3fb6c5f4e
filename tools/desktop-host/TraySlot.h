#pragma once
// The icon's place in a panel, for the tray tests on a bare X server: a small window in a screen
// corner that, like the panels of real desktops, activates the registered items when a click on
// it is released, passing where it happened (Activate(x, y)).

#include <QDBusConnection>
#include <QRasterWindow>
#include <functional>

class TraySlot : public QRasterWindow {
    Q_OBJECT
public:
    static constexpr int size = 24;
    // corner: "top-right" or "bottom-right"; items: what to activate, as the watcher lists them.
    TraySlot(QDBusConnection bus, const QString& corner, std::function<QStringList()> items);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QDBusConnection m_bus;
    std::function<QStringList()> m_items;
};
