/*
 * Draws a switch with a title and an optional detail line, which either keeps its own on/off state
 * or is bound to a reader and a writer. Once bound, a click is a request: the writer gets the
 * wanted value, and sync() adopts what the reader then reports. The knob's place, m_position from
 * 0 for off to 1 for on, is kept apart from the checked state so that an animation can slide it.
 * Size hints, switchRect() and paintEvent() share the same margins and have to change together.
 */
#include "Features/Settings/SwitchToggle.h"

#include "Platform/UI/Style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace {

constexpr int trackWidth = 36;
constexpr int trackHeight = 20;
constexpr int labelSpacing = 12;
constexpr int detailSpacing = 2;
constexpr int focusMargin = 3;

// Blends each channel in a straight line, alpha included, from `a` at 0 to `b` at 1. Halfway
// between an off colour with alpha 46 of 255 and an opaque one, alpha is about 0.59.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

SwitchToggle::SwitchToggle(const QString& title, const QString& detail, QWidget* parent)
    : QAbstractButton(parent), m_titleFont(Style::body()) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation.setDuration(120);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
    setLabel(title, detail);
}

void SwitchToggle::setLabel(const QString& title, const QString& detail) {
    setText(title);
    m_detail = detail;
    setAccessibleName(title);
    setAccessibleDescription(detail);
    updateGeometry();
    update();
}

void SwitchToggle::setTitleFont(const QFont& font) {
    m_titleFont = font;
    // Keeps changeEvent() from putting the body font back when the application font changes.
    m_customTitleFont = true;
    updateGeometry();
    update();
}

void SwitchToggle::bind(Reader reader, Writer writer) {
    m_reader = std::move(reader);
    m_writer = std::move(writer);
    // Shows the reader's value at once, without waiting for a first click.
    sync();
}

void SwitchToggle::sync() {
    if (m_reader)
        setChecked(m_reader());
}

void SwitchToggle::nextCheckState() {
    if (!m_writer) {
        QAbstractButton::nextCheckState();
        return;
    }
    // The button doesn't flip itself here. If the writer turns the request down, the reader still
    // gives the old value and the checked state stays; a writer that finishes later needs another
    // sync() once the value has changed.
    const bool requested = !isChecked();
    Q_EMIT toggleRequested(requested);
    m_writer(requested);
    sync();
}

void SwitchToggle::checkStateSet() {
    animateTo(isChecked());
}

void SwitchToggle::animateTo(bool checked) {
    const qreal target = checked ? 1.0 : 0.0;
    // A slide still running would go on overwriting m_position, so it ends before either path
    // below.
    m_animation.stop();
    // A switch that isn't on screen jumps, so one set before its window opens appears in its final
    // place.
    if (!isVisible()) {
        m_position = target;
        update();
        return;
    }
    // Starts from where the knob is now: turned back at 0.4, it slides from 0.4 to 0 instead of
    // jumping to 1 first.
    m_animation.setStartValue(m_position);
    m_animation.setEndValue(target);
    m_animation.start();
}

void SwitchToggle::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange && !m_customTitleFont)
        m_titleFont = Style::body();
    QAbstractButton::changeEvent(event);
}

QSize SwitchToggle::switchSize() {
    return QSize(trackWidth, trackHeight);
}

QSize SwitchToggle::textBlockSize() const {
    const QFontMetrics title(m_titleFont);
    int width = title.horizontalAdvance(text());
    int height = text().isEmpty() ? 0 : title.height();
    if (!m_detail.isEmpty()) {
        const QFontMetrics detail(Style::caption());
        width = std::max(width, detail.horizontalAdvance(m_detail));
        height += detailSpacing + detail.height();
    }
    return QSize(width, height);
}

QSize SwitchToggle::sizeHint() const {
    const QSize textSize = textBlockSize();
    const int switchWidth = trackWidth + 2 * focusMargin;
    // The gap counts just when there is text. A text block 120 wide gives 120 + 12 + 42 = 174;
    // without text the width is 42, the track with its margin on both sides.
    const int width = textSize.width() > 0 ? textSize.width() + labelSpacing + switchWidth : switchWidth;
    return QSize(width, std::max(textSize.height(), trackHeight + 2 * focusMargin));
}

QSize SwitchToggle::minimumSizeHint() const {
    // Long titles elide rather than push the switch out of view.
    return QSize(trackWidth + 2 * focusMargin + labelSpacing + 40, sizeHint().height());
}

QRect SwitchToggle::switchRect() const {
    const QRect area = rect();
    // In a widget 174 wide, x is 173 - 3 - 36 + 1 = 135, so the track covers 135 to 170 and leaves
    // the margin of 3 at the right. paintEvent() then has 135 - 3 - 12 = 120 for the text, just
    // what sizeHint() allowed for.
    return QRect(area.right() - focusMargin - trackWidth + 1, area.center().y() - trackHeight / 2 + 1,
                 trackWidth, trackHeight);
}

void SwitchToggle::paintSwitch(QPainter* painter, const QRectF& track, qreal position,
                               const QPalette& palette, bool enabled, bool focusRing) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(painter->opacity() * 0.45);

    const QColor off = Style::isDark(palette) ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 46);
    // Taken from the active group, so the switch keeps its colour when the window loses focus.
    const QColor on = palette.color(QPalette::Active, QPalette::Highlight);
    const qreal radius = track.height() / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(mix(off, on, position));
    painter->drawRoundedRect(track, radius, radius);

    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    // On a 36 × 20 track the knob is 16 wide and travels 16: its left edge goes from 2 at position
    // 0 through 10 at 0.5 to 18 at 1, where 2 pixels remain at the right.
    const qreal x = track.left() + inset + position * (track.width() - knob - 2 * inset);
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    painter->setBrush(QColor(0, 0, 0, 40));
    painter->drawEllipse(knobRect.translated(0, 0.5));
    painter->setBrush(Qt::white);
    painter->drawEllipse(knobRect);

    if (focusRing) {
        QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
        ring.setAlphaF(0.6f);
        // Without this the ring's shape would be filled and cover the track and knob.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(ring, 2.5));
        const QRectF outer = track.adjusted(-2, -2, 2, 2);
        painter->drawRoundedRect(outer, outer.height() / 2, outer.height() / 2);
    }
    painter->restore();
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const bool focusRing = option.state.testFlag(QStyle::State_HasFocus) &&
                           option.state.testFlag(QStyle::State_KeyboardFocusChange);
    const QRect track = switchRect();
    paintSwitch(&painter, track, m_position, palette(), isEnabled(), focusRing);

    const QSize textSize = textBlockSize();
    const int textWidth = std::max(0, track.left() - focusMargin - labelSpacing);
    int y = (height() - textSize.height()) / 2;
    // Dims the text alone: paintSwitch() has already applied its own opacity to the track and
    // restored the painter.
    if (!isEnabled())
        painter.setOpacity(0.5);
    if (!text().isEmpty()) {
        const QFontMetrics metrics(m_titleFont);
        painter.setFont(m_titleFont);
        painter.setPen(Style::primaryText(palette()));
        painter.drawText(QRect(0, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideMiddle, textWidth));
        y += metrics.height() + detailSpacing;
    }
    if (!m_detail.isEmpty()) {
        const QFont caption = Style::caption();
        const QFontMetrics metrics(caption);
        painter.setFont(caption);
        painter.setPen(Style::secondaryText(palette()));
        painter.drawText(QRect(0, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_detail, Qt::ElideRight, textWidth));
    }
}
