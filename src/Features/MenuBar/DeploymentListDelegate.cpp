/*
 * Measures and paints the list's items, asking the model whether an index is a deployment row or a
 * section header and passing the drawing to DeploymentRowView or DeploymentSectionView. Fonts and
 * heights are cached by updateFonts(), so sizes, painting and link hit tests agree; after a font
 * change it must run before the view lays out again. Hover, press and focus are read from the view
 * at paint time.
 */
#include "Features/MenuBar/DeploymentListDelegate.h"

#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/DeploymentListView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

DeploymentListDelegate::DeploymentListDelegate(DeploymentListView* view, Clock& clock)
    : QStyledItemDelegate(view), m_view(view), m_clock(clock) {
    updateFonts();
}

void DeploymentListDelegate::updateFonts() {
    m_fonts = DeploymentRowView::fonts();
    m_rowHeight = DeploymentRowView::height(m_fonts);
    m_headerHeight = DeploymentSectionView::headerHeight();
}

void DeploymentListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const auto* model = qobject_cast<const DeploymentListModel*>(index.model());
    if (!model)
        return;
    // Rows are tested first because section() also answers for a row, with the section that
    // contains it; the other order would paint rows as headers.
    if (const DeploymentSnapshot* deployment = model->deployment(index)) {
        DeploymentRowView::PaintState state;
        if (m_view->hoveredIndex() == index)
            state.hovered = m_view->hoveredPart();
        if (m_view->pressedIndex() == index)
            state.pressed = m_view->pressedPart();
        state.focused = (option.state & QStyle::State_HasFocus) && m_view->hasFocus() &&
                        m_view->currentIndex() == index && m_view->showsFocus();
        DeploymentRowView(*deployment)
            .paint(painter, option.rect, option.palette, m_fonts, m_clock.now(), state);
        if (model->hasDivider(index))
            DeploymentSectionView::paintDivider(painter, option.rect, option.palette);
    } else if (const DeploymentSectionView* section = model->section(index)) {
        // Headers are disabled items only so the keyboard skips them; the view hands them the
        // Disabled colour group, which real desktop palettes grey out to near nothing.
        QPalette palette = option.palette;
        palette.setCurrentColorGroup(m_view->isEnabled() ? QPalette::Active : QPalette::Disabled);
        section->paintHeader(painter, option.rect, palette, option.locale);
    }
}

QSize DeploymentListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const DeploymentListModel*>(index.model());
    // Anything that is not a deployment gets the header height, including an index from another
    // kind of model.
    if (!model || !model->deployment(index))
        return QSize(1, m_headerHeight);
    // Rows are as wide as the view; the divider takes one pixel of its own.
    return QSize(1, m_rowHeight + (model->hasDivider(index) ? 1 : 0));
}

bool DeploymentListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = qobject_cast<const DeploymentListModel*>(index.model());
    const DeploymentSnapshot* deployment = model ? model->deployment(index) : nullptr;
    if (event->type() != QEvent::ToolTip || !deployment)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const DeploymentRowView row(*deployment);
    // The row is hit-tested with the rectangle and fonts used for painting, so the tip appears
    // over the link alone.
    if (row.partAt(option.rect, m_fonts, event->pos()) == DeploymentRowView::Part::link) {
        QToolTip::showText(event->globalPos(), row.environmentToolTip(), view->viewport(), option.rect);
    } else {
        // The tip is shown with the whole row as its rectangle, so it could outlast the link;
        // elsewhere in the row it is taken down explicitly.
        QToolTip::hideText();
    }
    return true;
}
