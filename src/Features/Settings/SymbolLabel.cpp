/*
 * Lays out an icon beside a wrapping text and tints both with one colour chosen by the tone. The
 * constructor builds the layout and calls applyStyle(), which changeEvent() repeats when the
 * palette or font changes. setText() touches only the words, so the styling stays as it was.
 */
#include "Features/Settings/SymbolLabel.h"

#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

SymbolLabel::SymbolLabel(QString symbol, Tone tone, const QFont& font, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tone(tone), m_icon(new QLabel(this)),
      m_text(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    m_text->setFont(font);
    m_text->setWordWrap(true);
    // Messages come from the stores at run time and are shown as they are, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyStyle();
}

void SymbolLabel::setText(const QString& text) {
    m_text->setText(text);
    setAccessibleName(text);
}

QString SymbolLabel::text() const {
    return m_text->text();
}

QColor SymbolLabel::color() const {
    return m_tone == Tone::red ? Style::red(palette()) : Style::orange(palette());
}

void SymbolLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
    QWidget::changeEvent(event);
}

// The symbol is as tall as one line of the text font, so it sits beside the first line of a
// wrapped message. The tint goes into the child label's palette while color() reads this widget's
// own, so restyling does not trigger itself.
void SymbolLabel::applyStyle() {
    const QColor tint = color();
    const int size = QFontMetrics(m_text->font()).height();
    m_icon->setPixmap(Symbols::pixmap(m_symbol, tint, size, devicePixelRatioF()));
    m_icon->setFixedSize(size, size);
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, tint);
    m_text->setPalette(textPalette);
}
