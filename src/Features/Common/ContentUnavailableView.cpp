/*
 * Stacks an icon, a title and a description between two equal stretches so they sit centred.
 * Fonts, colours and the icon go through applyStyle(), which runs at construction and again on
 * palette or application font changes. Drawing the icon is put off while the view is hidden:
 * m_iconDue records that it is owed and showEvent() catches up.
 */
#include "Features/Common/ContentUnavailableView.h"

#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(QString symbol, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_icon(new QLabel(this)),
      m_title(new QLabel(title, this)), m_description(new QLabel(description, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addStretch(1);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);
    layout->addSpacing(4);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    layout->addStretch(1);
    applyStyle();
}

QPushButton* ContentUnavailableView::addAction(const QString& text) {
    auto* button = new QPushButton(text, this);
    // The cast relies on the constructor having installed a QVBoxLayout. For the first action the
    // layout holds six items, so the spacing goes in at 5 and, the count now being 7, the button
    // at 6, just ahead of the stretch.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Keep the trailing stretch last so the block stays centred.
    layout->insertSpacing(layout->count() - 1, 6);
    layout->insertWidget(layout->count() - 1, button, 0, Qt::AlignHCenter);
    return button;
}

void ContentUnavailableView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange)
        applyStyle();
    QWidget::changeEvent(event);
}

void ContentUnavailableView::showEvent(QShowEvent* event) {
    if (m_iconDue)
        renderIcon();
    QWidget::showEvent(event);
}

void ContentUnavailableView::renderIcon() {
    m_iconDue = false;
    m_icon->setPixmap(Symbols::pixmap(m_symbol, Style::secondaryText(palette()), 40, devicePixelRatioF()));
}

void ContentUnavailableView::applyStyle() {
    const QPalette base = palette();
    // A hidden view marks its icon stale even if one was drawn before, so a theme change made
    // meanwhile takes effect at the next show.
    if (isVisible())
        renderIcon();
    else
        m_iconDue = true;
    m_title->setFont(Style::title3());
    m_description->setFont(Style::caption());
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, Style::secondaryText(base));
    m_description->setPalette(secondary);
}
