/*
 * Works out what one deployment row says, where its parts sit and which part a point hits, and
 * paints it. Symbol, colour and status words follow from the state, the other texts from the
 * deployment. paint and partAt both start from geometry, so drawing and hit testing rest on the
 * same rectangles as long as callers pass both the same fonts and row rectangle. Relative times
 * are formatted against the now that is passed in, so the caller decides when a row's time moves
 * on.
 */
#include "Features/MenuBar/DeploymentRowView.h"

#include "Platform/Core/RelativeTime.h"
#include "Platform/Core/Url.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <cmath>

namespace {

// Whole pixels rounded up: QFontMetrics rounds advances down, and eliding to such a width cuts
// off text that would have fitted.
int textWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Text that fits by its rounded-up width comes back untouched; longer text loses its end to an
// ellipsis. A caller passing a width measured with textWidth thus gets the whole text back.
QString fitted(const QFont& font, const QString& text, int width) {
    if (textWidth(font, text) <= width)
        return text;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// Two fonts share a line, so the taller one sets its height. height and geometry both measure this
// way and have to agree.
int lineHeight(const QFont& a, const QFont& b) {
    return std::max(QFontMetrics(a).height(), QFontMetrics(b).height());
}

} // namespace

DeploymentRowView::Fonts DeploymentRowView::fonts() {
    const QFont caption = Style::caption();
    return {Style::medium(Style::body()), caption, Style::monospaced(caption),
            Style::monospacedDigits(caption)};
}

// The switch has no default case, so a compiler that checks enum switches can point out a state
// added later; until then such a state gets the fallback at the end. The same goes for stateColor
// and stateText.
QString DeploymentRowView::symbolName(DeploymentState state) {
    switch (state) {
    case DeploymentState::queued:
    case DeploymentState::pending:
        return QStringLiteral("clock");
    case DeploymentState::waiting:
        return QStringLiteral("pause.circle.fill");
    case DeploymentState::inProgress:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case DeploymentState::success:
        return QStringLiteral("checkmark.circle.fill");
    case DeploymentState::failure:
    case DeploymentState::error:
        return QStringLiteral("xmark.circle.fill");
    case DeploymentState::inactive:
        return QStringLiteral("minus.circle");
    case DeploymentState::unknown:
        break;
    }
    return QStringLiteral("questionmark.circle");
}

// Failure and error share both colour and symbol, as do queued and pending, so stateText is what
// tells them apart.
QColor DeploymentRowView::stateColor(DeploymentState state, const QPalette& palette) {
    switch (state) {
    case DeploymentState::queued:
    case DeploymentState::pending:
    case DeploymentState::waiting:
        return Style::orange(palette);
    case DeploymentState::inProgress:
        return Style::blue(palette);
    case DeploymentState::success:
        return Style::green(palette);
    case DeploymentState::failure:
    case DeploymentState::error:
        return Style::red(palette);
    case DeploymentState::inactive:
    case DeploymentState::unknown:
        break;
    }
    return Style::secondaryText(palette);
}

QString DeploymentRowView::stateText(DeploymentState state) {
    switch (state) {
    case DeploymentState::queued:
        return tr("Queued");
    case DeploymentState::pending:
        return tr("Pending");
    case DeploymentState::waiting:
        return tr("Waiting");
    case DeploymentState::inProgress:
        return tr("In progress");
    case DeploymentState::success:
        return tr("Succeeded");
    case DeploymentState::failure:
        return tr("Failed");
    case DeploymentState::error:
        return tr("Error");
    case DeploymentState::inactive:
        return tr("Inactive");
    case DeploymentState::unknown:
        break;
    }
    return tr("Unknown");
}

// An OID shorter than seven characters comes back whole, and an empty one stays empty.
QString DeploymentRowView::shortCommit(const QString& commitOID) {
    return commitOID.left(7);
}

// Depends on the fonts alone, so a row without a ref name or link is as high as one with both. The
// sum mirrors the vertical steps in geometry: a change to one has to be made in the other.
int DeploymentRowView::height(const Fonts& fonts) {
    return 2 * verticalPadding + lineHeight(fonts.name, fonts.caption) + lineSpacing +
           lineHeight(fonts.caption, fonts.commit);
}

// The log comes before the deployments page, the same order as in UserNotificationService::url, so
// a row and its notification point to the same place.
QUrl DeploymentRowView::mainURL() const {
    if (m_deployment.logURL)
        return m_deployment.logURL->url();
    return Url::appendingPath(m_deployment.repositoryURL, QStringLiteral("deployments"));
}

QString DeploymentRowView::environmentToolTip() const {
    // QToolTip reads text that looks like markup as HTML, and environment names come from
    // GitHub: always hand it escaped rich text, so the name shows as written.
    return Qt::convertFromPlainText(tr("Open ") + m_deployment.environment);
}

QStringList DeploymentRowView::line2Texts(Date now) const {
    QStringList texts;
    if (m_deployment.refName)
        texts << *m_deployment.refName;
    texts << shortCommit(m_deployment.commitOID.text()) << tr("·")
          << RelativeTime::format(m_deployment.updatedAt, now);
    return texts;
}

QString DeploymentRowView::accessibleText(Date now) const {
    // What the row says, in words: a commit hash read out character by character helps nobody.
    QStringList parts{m_deployment.repositoryName, m_deployment.environment, stateText(m_deployment.state)};
    if (m_deployment.refName)
        parts << *m_deployment.refName;
    parts << RelativeTime::spokenFormat(m_deployment.updatedAt, now);
    // A null QString equals an empty one, so this drops empty parts too: without an environment
    // the text reads "api, Failed, …" rather than "api, , Failed, …".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString DeploymentRowView::accessibleDescription() const {
    if (!m_deployment.environmentURL)
        return {};
    return tr("Shift+Enter opens the environment %1").arg(m_deployment.environment);
}

DeploymentRowView::Geometry DeploymentRowView::geometry(const QRect& rowRect, const Fonts& fonts) const {
    Geometry g;
    const QRect content =
        rowRect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    int textRight = content.right();
    int mainRight = rowRect.right() - 4;
    if (m_deployment.environmentURL) {
        QRect link(0, 0, linkSize, linkSize);
        // Centred on the height the fonts give, not on rowRect's own, so the link stays level with
        // the text in a taller rectangle. moveRight then sets the horizontal place exactly, free
        // of the rounding in center.
        link.moveCenter(QPoint(content.right() - linkSize / 2, rowRect.top() + height(fonts) / 2));
        link.moveRight(content.right());
        g.link = link;
        textRight = link.left() - spacing - minimumSpacer;
        mainRight = link.left() - minimumSpacer;
    }
    const int line1Height = lineHeight(fonts.name, fonts.caption);
    const int line2Height = lineHeight(fonts.caption, fonts.commit);
    g.symbol = QRect(content.left(), content.top() + (line1Height - symbolFrameWidth) / 2, symbolFrameWidth,
                     symbolFrameWidth);
    const int textLeft = content.left() + symbolFrameWidth + spacing;
    // QRect::right() is the last pixel inside, hence the + 1: from 30 to 129 is a width of 100. In
    // a very narrow row the difference turns negative and the width stops at 0.
    g.line1 = QRect(textLeft, content.top(), std::max(0, textRight - textLeft + 1), line1Height);
    g.line2 = QRect(textLeft, g.line1.bottom() + 1 + lineSpacing, g.line1.width(), line2Height);
    // Both corner points are inside the rectangle. At a height of 40 it covers rows 2 to 37, which
    // leaves two pixels free above and two below.
    g.main = QRect(QPoint(rowRect.left() + 4, rowRect.top() + 2),
                   QPoint(mainRight, rowRect.top() + height(fonts) - 3));
    return g;
}

DeploymentRowView::Part DeploymentRowView::partAt(const QRect& rowRect, const Fonts& fonts,
                                                  const QPoint& point) const {
    if (!rowRect.contains(point))
        return Part::none;
    const Geometry g = geometry(rowRect, fonts);
    // The link answers three pixels beyond its drawn square on each side: one drawn from x = 100
    // to 119 takes 97 to 122. The rest of that column, above, below and to the right, hits
    // nothing, so a near miss does not trigger the main action.
    if (g.link && g.link->adjusted(-3, -3, 3, 3).contains(point))
        return Part::link;
    // Everything else of the row belongs to the main action, padding included.
    if (g.link && point.x() >= g.link->left() - 3)
        return Part::none;
    // g.main is not consulted: it bounds the highlight, while clicks count beyond it.
    return Part::main;
}

void DeploymentRowView::paint(QPainter* painter, const QRect& rowRect, const QPalette& palette,
                              const Fonts& fonts, Date now, PaintState state) const {
    const Geometry g = geometry(rowRect, fonts);
    const QColor secondary = Style::secondaryText(palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Drawn first, so that symbol and text land on top. A pressed row takes the stronger branch
    // even while it is hovered.
    if (state.hovered == Part::main || state.pressed == Part::main) {
        QPainterPath path;
        path.addRoundedRect(QRectF(g.main), 6, 6);
        painter->fillPath(path, state.pressed == Part::main ? Style::separator(palette)
                                                            : Style::hoverFill(palette));
    }
    if (state.focused) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 1.5));
        painter->setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.5, which keeps the whole stroke within g.main.
        painter->drawRoundedRect(QRectF(g.main).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }

    painter->drawPixmap(g.symbol.topLeft(),
                        Symbols::pixmap(symbolName(m_deployment.state),
                                        stateColor(m_deployment.state, palette), symbolFrameWidth,
                                        painter->device()->devicePixelRatioF()));

    // Line 1: the name keeps its width unless the environment would be squeezed below 40 %.
    const QFontMetrics nameMetrics(fonts.name);
    const QFontMetrics captionMetrics(fonts.caption);
    // drawText places text by its baseline. Taking the larger ascent puts both fonts on one
    // baseline without either rising above the line.
    const int baseline1 = g.line1.top() + std::max(nameMetrics.ascent(), captionMetrics.ascent());
    const int available = g.line1.width();
    int envWidth =
        m_deployment.environment.isEmpty() ? 0 : textWidth(fonts.caption, m_deployment.environment);
    int nameWidth = textWidth(fonts.name, m_deployment.repositoryName);
    const int gap = envWidth > 0 ? itemSpacing : 0;
    if (nameWidth + gap + envWidth > available) {
        // The environment gets what the name leaves, but at least 40 % of the line, and no more
        // than it needs. With 200 available and a gap of 6, a name of 180 and an environment of
        // 100 get 114 and 80; a name of 90 and an environment of 150 get 90 and 104.
        envWidth = std::min(envWidth, std::max(available * 2 / 5, available - gap - nameWidth));
        nameWidth = std::max(0, available - gap - envWidth);
    }
    painter->setFont(fonts.name);
    painter->setPen(Style::primaryText(palette));
    painter->drawText(g.line1.left(), baseline1, fitted(fonts.name, m_deployment.repositoryName, nameWidth));
    if (envWidth > 0) {
        painter->setFont(fonts.caption);
        painter->setPen(secondary);
        painter->drawText(g.line1.left() + nameWidth + gap, baseline1,
                          fitted(fonts.caption, m_deployment.environment, envWidth));
    }

    // Line 2: the ref name gives way first.
    const QFontMetrics commitMetrics(fonts.commit);
    const int baseline2 = g.line2.top() + std::max(captionMetrics.ascent(), commitMetrics.ascent());
    const QString commit = shortCommit(m_deployment.commitOID.text());
    const QString separator = tr("·");
    const QString time = RelativeTime::format(m_deployment.updatedAt, now);
    // Commit, separator and time with the two gaps between them; the gap after the ref name is
    // taken off separately, since it exists only when a ref is drawn.
    const int fixedWidth = textWidth(fonts.commit, commit) + itemSpacing +
                           textWidth(fonts.caption, separator) + itemSpacing + textWidth(fonts.time, time);
    painter->setPen(secondary);
    int x = g.line2.left();
    if (m_deployment.refName) {
        const int refWidth = g.line2.width() - fixedWidth - itemSpacing;
        // Room for two ellipses or less would show next to nothing of the ref, so it is left out
        // along with its gap. With an ellipsis of 10 pixels, 20 is too little and 21 is enough; a
        // negative width fails here as well.
        if (refWidth > textWidth(fonts.caption, QStringLiteral("…")) * 2) {
            painter->setFont(fonts.caption);
            const QString ref = fitted(fonts.caption, *m_deployment.refName, refWidth);
            painter->drawText(x, baseline2, ref);
            // Moves on by the width of the text as drawn, not by the room allotted, so the commit
            // follows a short ref directly.
            x += textWidth(fonts.caption, ref) + itemSpacing;
        }
    }
    painter->setFont(fonts.commit);
    painter->drawText(x, baseline2, commit);
    x += textWidth(fonts.commit, commit) + itemSpacing;
    painter->setFont(fonts.caption);
    painter->drawText(x, baseline2, separator);
    x += textWidth(fonts.caption, separator) + itemSpacing;
    painter->setFont(fonts.time);
    // The time takes what is left up to the line's last pixel and is the one part after the ref
    // that gets elided; commit and separator are drawn whole.
    painter->drawText(x, baseline2, fitted(fonts.time, time, g.line2.right() - x + 1));

    if (g.link) {
        const bool hovered = state.hovered == Part::link || state.pressed == Part::link;
        if (hovered) {
            QPainterPath path;
            path.addRoundedRect(QRectF(*g.link), 5, 5);
            painter->fillPath(path, Style::hoverFill(palette));
        }
        const QColor tint = hovered ? Style::primaryText(palette) : secondary;
        // For an even size QRect::center() is the pixel left of and above the true middle, which
        // the - 1 evens out. In a square from 0 to 19 the center is 9, so an icon of 12 starts at
        // 4 and ends at 15, with four pixels on either side.
        painter->drawPixmap(g.link->center() - QPoint(linkIconSize / 2 - 1, linkIconSize / 2 - 1),
                            Symbols::pixmap(QStringLiteral("arrow.up.right"), tint, linkIconSize,
                                            painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}
