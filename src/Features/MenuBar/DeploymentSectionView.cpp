/*
 * Paints a section's header and the thin line under a row, and decides which rows get that line.
 * Fonts are rebuilt from Style on each call, and headerHeight and paintHeader use the same two, so
 * the reserved height always suits the text drawn in it.
 */
#include "Features/MenuBar/DeploymentSectionView.h"

#include "Platform/UI/Style.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

bool DeploymentSectionView::hasDivider(int row) const {
    // A row that passes this check also proves the list isn't empty, which constLast below
    // requires.
    if (row < 0 || row >= m_deployments.size())
        return false;
    return m_deployments.at(row).id != m_deployments.constLast().id;
}

QString DeploymentSectionView::formattedCount(qsizetype count, const QLocale& locale) {
    // The cast selects one integer overload of toString; the locale adds its grouping, so 1234
    // reads "1,234" in US English.
    return locale.toString(qint64(count));
}

QFont DeploymentSectionView::titleFont() {
    return Style::semibold(Style::caption());
}

QFont DeploymentSectionView::countFont() {
    return Style::monospacedDigits(Style::caption());
}

int DeploymentSectionView::headerHeight() {
    // Font heights of 15 and 14 give 16 + 15 = 31 pixels.
    return 2 * verticalPadding +
           std::max(QFontMetrics(titleFont()).height(), QFontMetrics(countFont()).height());
}

void DeploymentSectionView::paintHeader(QPainter* painter, const QRect& rect, const QPalette& palette,
                                        const QLocale& locale) const {
    const QRect content =
        rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QString count = formattedCount(m_deployments.size(), locale);
    // The qualified call is needed: in its own initialiser the plain name already means the new
    // variable.
    const QFont countFont = DeploymentSectionView::countFont();
    const int countWidth = int(std::ceil(QFontMetricsF(countFont).horizontalAdvance(count)));
    painter->save();
    painter->setFont(countFont);
    painter->setPen(Style::tertiaryText(palette));
    painter->drawText(content, Qt::AlignRight | Qt::AlignVCenter, count);
    const QFont titleFont = DeploymentSectionView::titleFont();
    const QFontMetricsF titleMetrics(titleFont);
    painter->setFont(titleFont);
    painter->setPen(Style::secondaryText(palette));
    // The count keeps its full width and the title gives way: a 300 pixel header has 272 inside
    // its padding, so a count of 20 leaves the title 244.
    painter->drawText(
        content.adjusted(0, 0, -countWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.horizontalAdvance(m_title) <= content.width() - countWidth - 8
            ? m_title
            : titleMetrics.elidedText(m_title, Qt::ElideRight, content.width() - countWidth - 8));
    painter->restore();
}

void DeploymentSectionView::paintDivider(QPainter* painter, const QRect& rowRect, const QPalette& palette) {
    // Uses the row's own last pixel line, so it adds no height. It is indented on the left but
    // runs to the right edge.
    painter->fillRect(
        QRect(rowRect.left() + dividerInset, rowRect.bottom(), rowRect.width() - dividerInset, 1),
        Style::separator(palette));
}
