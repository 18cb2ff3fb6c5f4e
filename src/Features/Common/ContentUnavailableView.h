#pragma once
// A centred symbol, title and description for a part of the panel that has nothing to list.

#include <QWidget>

class QLabel;
class QPushButton;

class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(QString symbol, const QString& title, const QString& description,
                           QWidget* parent = nullptr);

    // Adds the action button below the description; the view owns it.
    QPushButton* addAction(const QString& text);
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyStyle();
    void renderIcon();

    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
    // Most of these views stay hidden: their symbol is drawn when first shown.
    bool m_iconDue = true;
};
