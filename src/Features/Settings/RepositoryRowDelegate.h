#pragma once
// Paints a repository row as a switch with its two-line label, and flips it on a click or Space,
// so a list of thousands needs no widget per row.

#include <QStyledItemDelegate>

class RepositoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int verticalPadding = 3;
    static constexpr int horizontalPadding = 8;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QRect switchRect(const QRect& row);
};
