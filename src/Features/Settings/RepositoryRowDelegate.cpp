/*
 * Draws each row straight from the model's roles and turns a click or key press into a write of
 * the check state. The delegate keeps no state of its own: paint() and editorEvent() both ask the
 * model whether the row is on, so a flipped row looks different once the model reports the new
 * value. switchRect() places the switch, and the label gets the width left of it.
 */
#include "Features/Settings/RepositoryRowDelegate.h"

#include "Features/Settings/RepositoryListModel.h"
#include "Features/Settings/SwitchToggle.h"
#include "Platform/UI/Style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int labelSpacing = 2;

QFont titleFont() {
    return Style::medium(Style::body());
}

} // namespace

QRect RepositoryRowDelegate::switchRect(const QRect& row) {
    const QSize size = SwitchToggle::switchSize();
    // QRect::right() is the last pixel inside the row, hence the + 1. In a 200 × 40 row at the
    // origin, x is 199 - 8 - 36 + 1 = 156, so the switch covers 156 to 191 and leaves the 8 pixels
    // of padding; y is 19 - 10 + 1 = 10, with 10 pixels free above and below.
    return QRect(row.right() - horizontalPadding - size.width() + 1, row.center().y() - size.height() / 2 + 1,
                 size.width(), size.height());
}

QSize RepositoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const int text =
        QFontMetrics(titleFont()).height() + labelSpacing + QFontMetrics(Style::caption()).height();
    // The taller of label and switch decides: a label 34 high gives 34 + 6 = 40, one of 20 gives
    // way to the switch's 24 and makes 30. The index plays no part, which the list view's uniform
    // item sizes depend on.
    return QSize(200, std::max(text, SwitchToggle::switchSize().height() + 4) + 2 * verticalPadding);
}

void RepositoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    if (option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(row, Style::hoverFill(palette));

    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The ring needs the keyboard flag too, so focus gained by a mouse click doesn't draw one.
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) &&
                         option.state.testFlag(QStyle::State_KeyboardFocusChange);
    const QRect track = switchRect(row);
    SwitchToggle::paintSwitch(painter, track, checked ? 1.0 : 0.0, palette,
                              option.state.testFlag(QStyle::State_Enabled), focused);

    const int left = row.left() + horizontalPadding;
    // What remains after a gap of 12 before the switch: 156 - 12 - 8 = 136 in a row 200 wide. A
    // very narrow row gets 0 rather than a negative width.
    const int width = std::max(0, track.left() - 12 - left);
    const QFont title = titleFont();
    const QFont caption = Style::caption();
    const QFontMetrics titleMetrics(title);
    const QFontMetrics captionMetrics(caption);
    const int block = titleMetrics.height() + labelSpacing + captionMetrics.height();
    int y = row.top() + (row.height() - block) / 2;
    painter->setFont(title);
    painter->setPen(Style::primaryText(palette));
    painter->drawText(
        QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width));
    y += titleMetrics.height() + labelSpacing;
    painter->setFont(caption);
    painter->setPen(Style::secondaryText(palette));
    painter->drawText(QRect(left, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(RepositoryListModel::OwnerRole).toString(),
                                                Qt::ElideRight, width));
    painter->restore();
}

bool RepositoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!index.flags().testFlag(Qt::ItemIsUserCheckable) || !index.flags().testFlag(Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The whole row is the target, not just the switch. Dragging off the row before letting go
        // cancels the flip.
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double click flips twice, as two clicks do; the second release does it.
        return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    // The state is read at the time of the event, so two quick flips each start from what the
    // model says then.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
