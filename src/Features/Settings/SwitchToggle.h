#pragma once
// A switch-style toggle with its label (a title and an optional caption line beneath).
//
// Bound to a store, it never keeps a value of its own: a click or Space asks the writer for the
// new value and then shows whatever the reader answers, so a refused change springs back.

#include <QAbstractButton>
#include <QVariantAnimation>
#include <functional>

class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    using Reader = std::function<bool()>;
    using Writer = std::function<void(bool)>;

    explicit SwitchToggle(const QString& title = {}, const QString& detail = {}, QWidget* parent = nullptr);

    // Sets the visible label and the accessible name and description with it.
    void setLabel(const QString& title, const QString& detail = {});
    QString detail() const { return m_detail; }
    void setTitleFont(const QFont& font);

    // While bound, clicking calls writer(!reader()) and then shows reader().
    void bind(Reader reader, Writer writer);
    // Re-reads the bound value; call it whenever the store announces a change.
    void sync();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The track, shared with list delegates that paint rows of switches. position: 0 off, 1 on.
    static QSize switchSize();
    static void paintSwitch(QPainter* painter, const QRectF& track, qreal position, const QPalette& palette,
                            bool enabled, bool focusRing);

Q_SIGNALS:
    // Emitted before the writer runs, with the value the user asked for.
    void toggleRequested(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void checkStateSet() override;
    void changeEvent(QEvent* event) override;

private:
    QRect switchRect() const;
    QSize textBlockSize() const;
    void animateTo(bool checked);

    QString m_detail;
    QFont m_titleFont;
    bool m_customTitleFont = false;
    Reader m_reader;
    Writer m_writer;
    qreal m_position = 0;
    QVariantAnimation m_animation;
};
