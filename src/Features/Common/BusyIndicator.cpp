/*
 * Draws a full ring with a 100-degree arc turning clockwise on top. The timer advances the angle
 * and asks for a repaint; showing the widget starts it and hiding stops it, so a hidden indicator
 * causes no wakeups and later resumes from the angle it had.
 */
#include "Features/Common/BusyIndicator.h"

#include "Platform/UI/Style.h"

#include <QPainter>

BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Eight degrees every 16 ms makes 45 steps, about 0.72 seconds, per turn.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // It sits in the refresh button, which is disabled while busy; the activity must still show.
    QPalette colours = palette();
    colours.setCurrentColorGroup(QPalette::Active);
    const double width = std::max(1.5, m_diameter / 10.0);
    const QRectF ring = QRectF(rect()).adjusted(width, width, -width, -width);
    painter.setPen(QPen(Style::separator(colours), width));
    painter.drawEllipse(ring);
    QPen arc(Style::secondaryText(colours), width);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts sixteenths of a degree, anticlockwise from three o'clock: 90 is the top,
    // subtracting the angle moves the start clockwise, and the negative span sweeps the same way.
    painter.drawArc(ring, (90 - m_angle) * 16, -100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}
