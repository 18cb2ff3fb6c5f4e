#include "Features/MenuBar/PanelPlacement.h"

#include <algorithm>
#include <limits>

namespace {

// Between the panel and its anchor, and between the panel and a screen edge it is pushed to.
constexpr int gap = 4;
// No desktop bar is thicker than this.
constexpr int barThickness = 64;
// The pointer is somewhere on a tray icon, which is 16 to 24 px: the panel keeps clear of that.
constexpr int cursorReach = 12;

enum class Edge { top, bottom, left, right };

int distance(const QRect& rect, QPoint point) {
    const int dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
    const int dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
    return dx + dy;
}

// The bar the anchor sits in: where it lies outside the free area, that side. Inside it (an
// auto-hiding bar, no window manager to reserve space) a bar near the top or bottom wins over
// one near a side, as in a corner; far from both, the nearest edge.
Edge barEdge(const QRect& anchor, const PanelScreen& screen) {
    const QPoint c = anchor.center();
    const QRect& free = screen.available;
    if (c.y() < free.top())
        return Edge::top;
    if (c.y() > free.bottom())
        return Edge::bottom;
    if (c.x() < free.left())
        return Edge::left;
    if (c.x() > free.right())
        return Edge::right;
    const QRect& all = screen.geometry;
    const int top = c.y() - all.top();
    const int bottom = all.bottom() - c.y();
    const int left = c.x() - all.left();
    const int right = all.right() - c.x();
    const int vertical = std::min(top, bottom);
    if (vertical <= barThickness || vertical <= std::min(left, right))
        return top <= bottom ? Edge::top : Edge::bottom;
    return left <= right ? Edge::left : Edge::right;
}

// The panel's start on one axis: inside [low, high] with the gap where it fits, at low where it
// does not (so the header, not the footer, stays on screen).
int fitted(int wanted, int length, int low, int high) {
    const int first = low + gap;
    const int last = high - gap - length + 1;
    if (last < first)
        return std::max(low, std::min(wanted, high - length + 1));
    return std::clamp(wanted, first, last);
}

} // namespace

QPoint panelPosition(const std::optional<QRect>& icon, QPoint cursor, QSize panel,
                     const QList<PanelScreen>& screens) {
    const QRect anchor =
        icon && icon->isValid() && !icon->isEmpty()
            ? *icon
            : QRect(cursor - QPoint(cursorReach, cursorReach), QSize(2 * cursorReach, 2 * cursorReach));
    if (screens.isEmpty())
        return anchor.bottomLeft() + QPoint(0, gap + 1);

    // The screen holding the anchor, else the nearest: an icon may report a spot just outside.
    const PanelScreen* screen = &screens.constFirst();
    int best = std::numeric_limits<int>::max();
    for (const PanelScreen& candidate : screens) {
        const int d = distance(candidate.geometry, anchor.center());
        if (d < best) {
            best = d;
            screen = &candidate;
        }
    }
    const QRect free = screen->available.isValid() ? screen->available : screen->geometry;

    int x = anchor.center().x() - panel.width() / 2;
    int y = anchor.center().y() - panel.height() / 2;
    switch (barEdge(anchor, *screen)) {
    case Edge::top:
        y = anchor.bottom() + 1 + gap;
        break;
    case Edge::bottom:
        y = anchor.top() - gap - panel.height();
        break;
    case Edge::left:
        x = anchor.right() + 1 + gap;
        y = anchor.top();
        break;
    case Edge::right:
        x = anchor.left() - gap - panel.width();
        y = anchor.top();
        break;
    }
    return {fitted(x, panel.width(), free.left(), free.right()),
            fitted(y, panel.height(), free.top(), free.bottom())};
}
