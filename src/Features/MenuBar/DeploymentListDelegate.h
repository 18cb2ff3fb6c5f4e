/*
 * Declares the item delegate that DeploymentListView installs, which keeps cached fonts and
 * heights next to the view and clock it reads while painting.
 */
#pragma once
// Paints the list's headers and rows; the view owns hover, press and focus.

#include "Features/MenuBar/DeploymentRowView.h"

#include <QStyledItemDelegate>

class Clock;
class DeploymentListView;

class DeploymentListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    DeploymentListDelegate(DeploymentListView* view, Clock& clock);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    const DeploymentRowView::Fonts& fonts() const { return m_fonts; }
    void updateFonts();

private:
    // Not owned: the view is also the QObject parent and deletes this delegate.
    DeploymentListView* m_view;
    Clock& m_clock;
    DeploymentRowView::Fonts m_fonts;
    // Filled by updateFonts(), which the constructor calls, so these zeros are not used for
    // layout.
    int m_rowHeight = 0;
    int m_headerHeight = 0;
};
