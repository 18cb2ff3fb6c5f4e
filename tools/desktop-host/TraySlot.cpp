/*
 * Shows a small gray square in a screen corner and turns a left click on it into Activate calls to
 * the tray items. The constructor fixes the place; the items come from a callback.
 */
#include "TraySlot.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TraySlot::TraySlot(QDBusConnection bus, const QString& corner, std::function<QStringList()> items)
    : m_bus(std::move(bus)), m_items(std::move(items)) {
    // Bypassing the window manager keeps it from moving or framing the window, so the position set
    // below holds.
    setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Inside a 28 px bar along the top or the bottom edge, 12 px from the right.
    const int x = screen.right() - 12 - size + 1;
    // QRect's bottom() is the last pixel inside, hence the + 1. On a 1920 x 1080 screen x is 1884
    // and y is 1054, or 2 at the top. Any corner but "bottom-right" means the top.
    const int y = corner == QLatin1String("bottom-right") ? screen.bottom() - 2 - size + 1 : screen.top() + 2;
    setGeometry(x, y, size, size);
}

void TraySlot::paintEvent(QPaintEvent*) {
    // Qualified because the class's own constant named size hides QWindow::size().
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), QWindow::size()), QColor(60, 60, 60));
}

void TraySlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->globalPosition().toPoint();
    // Asked for at click time, so items that registered after the window was made are included.
    for (const QString& item : m_items()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            item.section(u'/', 0, 0), u'/' + item.section(u'/', 1),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call << at.x() << at.y();
        // Sent without waiting for a reply, so a slow item does not hold up the others.
        m_bus.asyncCall(call);
    }
}
