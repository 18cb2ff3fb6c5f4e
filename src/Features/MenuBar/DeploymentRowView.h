#pragma once
// One deployment of the list: its layout, its drawing and what clicking it opens. Rows are
// painted by the list's delegate rather than built as widgets, so a list of a thousand stays
// cheap to build and scroll.

#include "Deployments/DeploymentModels.h"
#include "Platform/UI/Symbols.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <optional>

class QPainter;

class DeploymentRowView {
    Q_DECLARE_TR_FUNCTIONS(DeploymentRowView)
public:
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;
    static constexpr int spacing = 10;
    static constexpr int symbolFrameWidth = 16;
    static constexpr int lineSpacing = 4;
    static constexpr int itemSpacing = 6;
    static constexpr int minimumSpacer = 4;
    static constexpr int linkSize = 22;
    static constexpr int linkIconSize = 14;

    enum class Part { none, main, link };

    struct Fonts {
        QFont name;
        QFont caption;
        QFont commit;
        QFont time;
    };
    static Fonts fonts();

    struct Geometry {
        QRect main; // the whole clickable area of the main action
        QRect symbol;
        QRect line1;
        QRect line2;
        std::optional<QRect> link;
    };

    struct PaintState {
        Part hovered = Part::none;
        Part pressed = Part::none;
        bool focused = false;
    };

    explicit DeploymentRowView(const DeploymentSnapshot& deployment) : m_deployment(deployment) {}

    static QString symbolName(DeploymentState state);
    static QColor stateColor(DeploymentState state, const QPalette& palette);
    static QString stateText(DeploymentState state);
    // The first 7 characters, or all of a shorter value.
    static QString shortCommit(const QString& commitOID);
    static int height(const Fonts& fonts);

    // The log when there is one, else the repository's deployments page.
    QUrl mainURL() const;
    std::optional<QUrl> environmentURL() const { return m_deployment.environmentURL; }
    // "Open " and the environment, as rich text with the name escaped.
    QString environmentToolTip() const;
    // refName (when present), short commit, separator, relative time.
    QStringList line2Texts(Date now) const;
    QString accessibleText(Date now) const;
    // How to reach the environment link from the keyboard, when there is one.
    QString accessibleDescription() const;

    Geometry geometry(const QRect& rowRect, const Fonts& fonts) const;
    Part partAt(const QRect& rowRect, const Fonts& fonts, const QPoint& point) const;
    void paint(QPainter* painter, const QRect& rowRect, const QPalette& palette, const Fonts& fonts, Date now,
               PaintState state) const;

private:
    const DeploymentSnapshot& m_deployment;
};
