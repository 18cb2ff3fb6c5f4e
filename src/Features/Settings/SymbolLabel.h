#pragma once
// A symbol beside a text, both in one colour: the error and warning lines of the settings panes.

#include <QWidget>

class QLabel;

class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    enum class Tone { red, orange };

    SymbolLabel(QString symbol, Tone tone, const QFont& font, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* textLabel() const { return m_text; }
    QColor color() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QString m_symbol;
    Tone m_tone;
    QLabel* m_icon;
    QLabel* m_text;
};
