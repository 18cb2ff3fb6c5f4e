/*
 * Lists deployments grouped by state and lets the mouse or keyboard open them. setDeployments()
 * sorts the snapshots into sections, gives those to the model and then restores the current row,
 * scroll position and hover, which the model reset would lose. partAt() turns mouse positions into
 * a part of a row, and the hover and press state built from it is read by the delegate when it
 * paints. While visible and non-empty, the view subscribes to a shared ticker so relative times
 * stay current. Mouse and keyboard both end in activate() or openEnvironment().
 */
#include "Features/MenuBar/DeploymentListView.h"

#include "Features/MenuBar/DeploymentListDelegate.h"
#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/RelativeTimeTicker.h"
#include "Platform/Core/Coro.h"
#include "Platform/Core/RelativeTime.h"
#include "Platform/Core/Workspace.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace {

// Keeps the input order. The predicate runs twice per snapshot, once to count and once to copy, so
// it must give the same answer both times or the reservation is off.
template <typename Keep>
QList<DeploymentSnapshot> filtered(const QList<DeploymentSnapshot>& deployments, Keep keep) {
    QList<DeploymentSnapshot> result;
    // Counted first: a snapshot is large, and regrowing copies every one of them again.
    result.reserve(std::count_if(deployments.cbegin(), deployments.cend(),
                                 [&keep](const DeploymentSnapshot& d) { return keep(d.state); }));
    for (const DeploymentSnapshot& d : deployments) {
        if (keep(d.state))
            result.append(d);
    }
    return result;
}

} // namespace

DeploymentListView::DeploymentListView(Workspace& workspace, Clock& clock, QWidget* parent)
    : QListView(parent), m_workspace(workspace), m_clock(clock),
      m_model(new DeploymentListModel(clock, this)), m_delegate(new DeploymentListDelegate(this, clock)) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Headers, rows and rows with a divider can differ in height, so one size cannot stand for all
    // items.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The panel's own background shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(tr("Deployments"));

    connect(&RelativeTimeTicker::shared(), &RelativeTimeTicker::ticked, this, [this] {
        if (!isVisible())
            return;
        viewport()->update();
        // The interval is worked out again after a tick because the ages it depends on have moved
        // on.
        subscribeToTicks();
    });
}

QList<DeploymentSnapshot>
DeploymentListView::activeDeployments(const QList<DeploymentSnapshot>& deployments) {
    return filtered(deployments, DeploymentStates::isActive);
}

QList<DeploymentSnapshot>
DeploymentListView::failedDeployments(const QList<DeploymentSnapshot>& deployments) {
    return filtered(deployments, DeploymentStates::isFailed);
}

QList<DeploymentSnapshot>
DeploymentListView::completedDeployments(const QList<DeploymentSnapshot>& deployments) {
    // Defined as the remainder, so a state that neither predicate claims still shows up instead of
    // vanishing from the list.
    return filtered(deployments, [](DeploymentState s) {
        return !DeploymentStates::isActive(s) && !DeploymentStates::isFailed(s);
    });
}

QList<DeploymentSectionView> DeploymentListView::sections(const QList<DeploymentSnapshot>& deployments) {
    QList<DeploymentSectionView> result;
    // An empty group adds no section, so there is no header without rows and an empty input gives
    // an empty model.
    const auto add = [&](const QString& title, QList<DeploymentSnapshot> list) {
        if (!list.isEmpty())
            result.append(DeploymentSectionView(title, std::move(list)));
    };
    add(tr("In progress"), activeDeployments(deployments));
    add(tr("Failed"), failedDeployments(deployments));
    add(tr("Completed"), completedDeployments(deployments));
    return result;
}

void DeploymentListView::setDeployments(const QList<DeploymentSnapshot>& deployments) {
    if (deployments == m_deployments && m_model->rowCount() > 0)
        return;
    // The monitor republishes every few seconds: keep the reader's place and keyboard row.
    const int scroll = verticalScrollBar()->value();
    // Ids are taken before setSections() because the reset invalidates the indexes. A header or no
    // current item gives an empty string, and then nothing is restored.
    const QString currentID = currentIndex().data(DeploymentListModel::DeploymentIDRole).toString();
    const QString hoveredID = m_hoveredIndex.data(DeploymentListModel::DeploymentIDRole).toString();
    const DeploymentRowView::Part hoveredPart = m_hoveredPart;
    m_deployments = deployments;
    m_model->setSections(sections(deployments));
    // Lays out immediately: the scroll bar's range must already match the new items, or setValue()
    // below would be clamped to an outdated range.
    doItemsLayout();
    if (!currentID.isEmpty()) {
        const QModelIndex current = m_model->indexOfDeployment(currentID);
        if (current.isValid())
            setCurrentIndex(current);
    }
    // After the current row: making it current scrolls it into view.
    verticalScrollBar()->setValue(scroll);
    // If the hovered deployment is gone, the lookup returns an invalid index and setHovered()
    // clears the part and the cursor.
    if (!hoveredID.isEmpty())
        setHovered(m_model->indexOfDeployment(hoveredID), hoveredPart);
    if (isVisible())
        subscribeToTicks();
}

void DeploymentListView::activate(const QModelIndex& index) {
    if (const DeploymentSnapshot* deployment = m_model->deployment(index))
        m_workspace.open(DeploymentRowView(*deployment).mainURL());
}

void DeploymentListView::openEnvironment(const QModelIndex& index) {
    const DeploymentSnapshot* deployment = m_model->deployment(index);
    if (deployment && deployment->environmentURL)
        m_workspace.open(*deployment->environmentURL);
}

DeploymentRowView::Part DeploymentListView::partAt(const QPoint& point) const {
    // Empty space and headers have no deployment and count as none, which keeps them from reacting
    // to a click.
    const QModelIndex index = indexAt(point);
    const DeploymentSnapshot* deployment = m_model->deployment(index);
    if (!deployment)
        return DeploymentRowView::Part::none;
    return DeploymentRowView(*deployment).partAt(visualRect(index), m_delegate->fonts(), point);
}

int DeploymentListView::tickInterval() const {
    const Date now = m_clock.now();
    // The most frequent demand wins, with 30 seconds as the ceiling: rows asking for 1000 and
    // 60000 ms give 1000, and a lone 60000 gives 30000.
    int interval = 30000;
    for (const DeploymentSnapshot& d : m_deployments)
        interval = std::min(interval, RelativeTime::refreshIntervalMs(d.updatedAt, now));
    return interval;
}

void DeploymentListView::subscribeToTicks() {
    if (m_deployments.isEmpty())
        RelativeTimeTicker::shared().unsubscribe(this);
    else
        RelativeTimeTicker::shared().subscribe(this, tickInterval());
}

void DeploymentListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    subscribeToTicks();
}

void DeploymentListView::hideEvent(QHideEvent* event) {
    RelativeTimeTicker::shared().unsubscribe(this);
    // Clears the hover here as well as on leave, so a row hidden under the pointer does not still
    // look hovered when shown again.
    setHovered({}, DeploymentRowView::Part::none);
    QListView::hideEvent(event);
}

void DeploymentListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange)
        viewport()->update();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // sizeHint() returns heights cached by the delegate, so they must be refreshed before the
        // layout runs. The locale change above needs just a repaint.
        m_delegate->updateFonts();
        scheduleDelayedItemsLayout();
    }
    QListView::changeEvent(event);
}

void DeploymentListView::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // Tabbing in with no current row picks the first deployment, so Enter and the arrow keys have
    // a starting point. Focus gained by mouse leaves that choice to the click.
    if (m_keyboardFocus && !currentIndex().isValid())
        setCurrentIndex(moveCursor(MoveHome, Qt::NoModifier));
    QListView::focusInEvent(event);
}

void DeploymentListView::keyPressEvent(QKeyEvent* event) {
    m_keyboardFocus = true;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keyboard's way to the environment link of the row.
        if (currentIndex().isValid() && (event->modifiers() & Qt::ShiftModifier)) {
            openEnvironment(currentIndex());
            event->accept();
            return;
        }
        [[fallthrough]];
    case Qt::Key_Space:
        // Enter without Shift and Space with any modifier arrive here. With no current row the key
        // goes on to QListView.
        if (currentIndex().isValid()) {
            activate(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
    viewport()->update();
}

QModelIndex DeploymentListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Step over section headers; they are not rows the user can act on.
    const int count = m_model->rowCount();
    if (count == 0)
        return {};
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    int step = 1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        step = -1;
        break;
    case MoveDown:
    case MoveNext:
        break;
    case MoveHome:
        row = -1;
        break;
    case MoveEnd:
        row = count;
        step = -1;
        break;
    default:
        return QListView::moveCursor(action, modifiers);
    }
    // Take five items with headers at 0 and 3. Down from 2 tries 3, finds a header and lands on 4;
    // Home starts at -1 and lands on 1; End starts at 5 and lands on 4. Up from 1 runs out of
    // items, so the current index is kept.
    for (int r = row + step; r >= 0 && r < count; r += step) {
        if (m_model->deployment(m_model->index(r)))
            return m_model->index(r);
    }
    return currentIndex();
}

void DeploymentListView::setHovered(const QModelIndex& index, DeploymentRowView::Part part) {
    if (index == m_hoveredIndex && part == m_hoveredPart)
        return;
    // Old and new rows are both repainted: the first to drop its highlight, the second to gain it.
    if (m_hoveredIndex.isValid())
        viewport()->update(visualRect(m_hoveredIndex));
    m_hoveredIndex = index;
    m_hoveredPart = index.isValid() ? part : DeploymentRowView::Part::none;
    if (m_hoveredIndex.isValid())
        viewport()->update(visualRect(m_hoveredIndex));
    if (m_hoveredPart == DeploymentRowView::Part::none)
        viewport()->unsetCursor();
    else
        viewport()->setCursor(Qt::PointingHandCursor);
}

void DeploymentListView::mousePressEvent(QMouseEvent* event) {
    m_keyboardFocus = false;
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    m_pressedPart = partAt(pos);
    // A press outside the active parts leaves the pressed index invalid, so the matching release
    // does nothing.
    m_pressedIndex = m_pressedPart == DeploymentRowView::Part::none ? QModelIndex() : index;
    if (m_pressedIndex.isValid()) {
        setCurrentIndex(index);
        viewport()->update(visualRect(index));
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

void DeploymentListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    setHovered(indexAt(pos), partAt(pos));
    event->accept();
}

void DeploymentListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const DeploymentRowView::Part part = partAt(pos);
    const QModelIndex pressed = m_pressedIndex;
    const DeploymentRowView::Part pressedPart = m_pressedPart;
    // Cleared whatever the outcome, so a release elsewhere does not leave the row looking pressed.
    // The copies above serve the comparison below.
    m_pressedIndex = QModelIndex();
    m_pressedPart = DeploymentRowView::Part::none;
    if (pressed.isValid())
        viewport()->update(visualRect(pressed));
    // Like a button: the action runs only when released over what was pressed.
    if (pressed.isValid() && pressed == index && part == pressedPart) {
        if (part == DeploymentRowView::Part::main)
            activate(index);
        else if (part == DeploymentRowView::Part::link)
            openEnvironment(index);
    }
    event->accept();
}

// Qt sends press, release, double click, release. Recording no press here leaves the last release
// with nothing to act on, so the page opens once.
void DeploymentListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is two presses; the first already opened the page.
    event->accept();
}

void DeploymentListView::leaveEvent(QEvent* event) {
    setHovered({}, DeploymentRowView::Part::none);
    QListView::leaveEvent(event);
}
