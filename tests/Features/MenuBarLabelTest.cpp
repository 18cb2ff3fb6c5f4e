/*
 * Checks the tray icon end to end, from the AppPresentation an icon is built from to the pixels
 * that come out. One table of presentations feeds both the label test and the tray contact sheet,
 * so a state added there is asserted on and drawn. The symbol tests work below that level: a name
 * must be known, must paint something and must take the requested tint. Pixel checks use counts
 * and single sample points instead of reference images, so a redrawn shape passes while a blank or
 * wrongly coloured one fails. The screenshot test also saves its sheets for viewing by eye.
 */
#include "Features/MenuBar/MenuBarLabel.h"
#include "Features/MenuBar/DeploymentRowView.h"
#include "Platform/UI/Symbols.h"
#include "Support/ViewTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The counts default to zero, so the rows for kinds other than ready state only their kind.
AppPresentation presentation(AppPresentation::Kind kind, int active = 0, int failed = 0) {
    AppPresentation p;
    p.kind = kind;
    p.activeCount = active;
    p.failedCount = failed;
    return p;
}

// Plain C strings keep the table short and can be streamed into failure messages as they are.
struct LabelCase {
    AppPresentation presentation;
    const char* symbol;
    const char* title;
};

// The first row has both running and failed deployments: the count 2 wins over the 3 failures. A
// failure changes the symbol only when nothing is running, and it never becomes the title. The
// table also sets the number of rows in the tray contact sheet.
const LabelCase labelCases[] = {
    {presentation(AppPresentation::Kind::ready, 2, 3), "arrow.up.circle.fill", "2"},
    {presentation(AppPresentation::Kind::ready, 1, 0), "arrow.up.circle.fill", "1"},
    {presentation(AppPresentation::Kind::ready, 120, 0), "arrow.up.circle.fill", "120"},
    {presentation(AppPresentation::Kind::ready, 0, 1), "exclamationmark.triangle.fill", "Vantrel"},
    {presentation(AppPresentation::Kind::ready, 0, 0), "checkmark.circle", "Vantrel"},
    {presentation(AppPresentation::Kind::loading), "arrow.triangle.2.circlepath", "Vantrel"},
    {presentation(AppPresentation::Kind::stale), "exclamationmark.circle", "Vantrel"},
    {presentation(AppPresentation::Kind::rateLimited), "clock.badge.exclamationmark", "Vantrel"},
    {presentation(AppPresentation::Kind::disconnected), "arrow.up.circle.dotted", "Vantrel"},
};

TEST(MenuBarLabel, SymbolAndTitleFollowThePresentation) {
    for (const LabelCase& c : labelCases) {
        const MenuBarLabel label = menuBarLabel(c.presentation);
        // Each check prints the other column, because the title "Vantrel" is shared by six rows
        // and would not say which one failed.
        EXPECT_EQ(label.symbol, QString::fromLatin1(c.symbol)) << c.title;
        EXPECT_EQ(label.title, QString::fromLatin1(c.title)) << c.symbol;
    }
}

TEST(MenuBarLabel, TheSummaryOfAMonitorStateReachesTheLabel) {
    // Through AppPresentation, as the shell draws it: 2 running and 3 failed show the count.
    QList<DeploymentSnapshot> list;
    // In progress and queued both count as running, failure and error both count as failed, and
    // success counts as neither.
    for (DeploymentState s : {DeploymentState::inProgress, DeploymentState::queued, DeploymentState::failure,
                              DeploymentState::error, DeploymentState::failure, DeploymentState::success}) {
        DeploymentSnapshot d;
        // The list size before the append gives the ids "0" to "5", so no two snapshots share one.
        d.id = QString::number(list.size());
        d.state = s;
        list << d;
    }
    const auto ready = DeploymentMonitorState::ready(Date(800000000));
    EXPECT_EQ(menuBarLabel(AppPresentation::make(ready, list)),
              (MenuBarLabel{QStringLiteral("arrow.up.circle.fill"), QStringLiteral("2")}));
    EXPECT_EQ(menuBarLabel(AppPresentation::make(ready, {})),
              (MenuBarLabel{QStringLiteral("checkmark.circle"), QStringLiteral("Vantrel")}));
}

TEST(Symbols, EveryNameTheViewsUseHasADrawing) {
    QStringList names{"arrow.up.circle.fill",
                      "arrow.up.circle.dotted",
                      "exclamationmark.triangle.fill",
                      "checkmark.circle",
                      "checkmark.circle.fill",
                      "arrow.triangle.2.circlepath",
                      "exclamationmark.circle",
                      "clock.badge.exclamationmark",
                      "clock",
                      "pause.circle.fill",
                      "xmark.circle.fill",
                      "minus.circle",
                      "questionmark.circle",
                      "arrow.clockwise",
                      "gearshape",
                      "arrow.up.right",
                      "person.2",
                      "folder",
                      "person.crop.circle.fill",
                      "person.crop.circle.badge.plus",
                      "plus"};
    // Adds the symbol of each deployment state, so a new state without a drawing fails here. A
    // name already in the list is simply checked twice.
    for (DeploymentState s : DeploymentStates::allCases)
        names << DeploymentRowView::symbolName(s);
    for (const QString& name : names) {
        EXPECT_TRUE(Symbols::exists(name)) << name.toStdString();
        const QImage image = Symbols::image(name, Qt::black, 24);
        int painted = 0;
        // The comparison adds 0 or 1 per pixel. Any alpha above zero counts, so thin, antialiased
        // strokes are included.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, 20) << name.toStdString() << " draws nothing";
    }
    // Without this check, an exists() that accepted every name would pass the loop above.
    EXPECT_FALSE(Symbols::exists(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(Symbols::appIcon().isNull());
}

TEST(Symbols, TintColoursEveryPaintedPixelAndIsPartOfTheCacheKey) {
    const QColor tint(0xe0, 0x31, 0x31);
    const QImage image = Symbols::image(QStringLiteral("xmark.circle.fill"), tint, 32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only fully opaque pixels are compared. On blended edges the colour can shift by
            // rounding when alpha is multiplied in and divided out again.
            if (c.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(c.rgb(), tint.rgb()) << x << "," << y;
            }
        }
    }
    // Keeps the loop from passing with nothing compared: at least 201 pixels of the 32 by 32 image
    // must be solid.
    EXPECT_GT(opaque, 200);
    // The X is cut out of the disc: the centre is see-through.
    EXPECT_EQ(image.pixelColor(16, 16).alpha(), 0);

    // The first two pixmaps differ only in colour. A cache that left the colour out of its key
    // would hand the red one back for the blue request, and the two images would be equal.
    const QPixmap red = Symbols::pixmap(QStringLiteral("clock"), Qt::red, 16, 1.0);
    const QPixmap blue = Symbols::pixmap(QStringLiteral("clock"), Qt::blue, 16, 1.0);
    // Differs from the red pixmap only in the ratio: 16 logical pixels at 2.0 give 32 real ones,
    // while the device independent size stays 16.
    const QPixmap large = Symbols::pixmap(QStringLiteral("clock"), Qt::red, 16, 2.0);
    EXPECT_NE(red.toImage(), blue.toImage());
    EXPECT_EQ(red.size(), QSize(16, 16));
    EXPECT_EQ(large.size(), QSize(32, 32));
    EXPECT_EQ(large.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(TrayIcon, HoldsEveryTraySizeAndBadgesOnlyACount) {
    const auto counted = presentation(AppPresentation::Kind::ready, 2, 3);
    // Three failures but nothing running: failures alone must not bring up the badge.
    const auto plain = presentation(AppPresentation::Kind::ready, 0, 3);
    const QList<QSize> sizes = trayIcon(counted).availableSizes();
    for (int s : {16, 22, 24, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;

    // The counter sits in the bottom-right corner, dark with a white rim; without a count that
    // corner stays transparent (the badge is round).
    for (int s : {16, 22, 32, 48}) {
        const QImage withCount = trayImage(counted, s);
        const QImage withoutCount = trayImage(plain, s);
        // The sample point scales with the icon: at 16 it is (13, 13), at 48 it is (39, 41). It
        // lies inside the badge, away from its antialiased rim.
        const QColor corner = withCount.pixelColor(s - 1 - s / 6, s - 1 - s / 8);
        EXPECT_GT(corner.alpha(), 200) << s;
        EXPECT_EQ(withoutCount.pixelColor(s - 1, s - 1).alpha(), 0) << s;
        // The top middle must carry some paint, so an entirely blank icon cannot pass the
        // transparent corner check.
        EXPECT_GT(withoutCount.pixelColor(s / 2, s / 8).alpha(), 0) << s;
    }
}

TEST(TrayIcon, Screenshots) {
    // Every label state at every size, on a light and a dark panel.
    const int sizes[] = {16, 22, 24, 32, 48};
    // The largest icon, 48, leaves a margin of 4 on each side of its cell; the smallest, 16,
    // leaves 20.
    const int cell = 56;
    const int count = int(std::size(labelCases));
    for (const bool dark : {false, true}) {
        // One column per entry of sizes and one row per label case. The 5 here and in the column
        // loop has to follow the length of sizes.
        QImage sheet(cell * 5, cell * count, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(dark ? QColor(0x20, 0x21, 0x24) : QColor(0xf2, 0xf2, 0xf2));
        QPainter painter(&sheet);
        for (int row = 0; row < count; ++row) {
            for (int col = 0; col < 5; ++col) {
                const int s = sizes[col];
                const QImage icon = trayImage(labelCases[row].presentation, s);
                // Every state draws something at every size.
                ASSERT_FALSE(icon.isNull()) << row << " at " << s;
                int opaque = 0;
                for (int y = 0; y < icon.height(); ++y)
                    for (int x = 0; x < icon.width(); ++x)
                        opaque += qAlpha(icon.pixel(x, y)) > 128;
                // A twentieth of the area must be more than half opaque: over 12 pixels at size
                // 16, over 115 at size 48.
                EXPECT_GT(opaque, icon.width() * icon.height() / 20) << row << " at " << s;
                painter.drawImage(QPoint(col * cell + (cell - s) / 2, row * cell + (cell - s) / 2), icon);
            }
        }
        // Ends painting before the image is saved and before the next pass builds a new sheet.
        painter.end();
        const QString path = test::saveImage(sheet, dark ? QStringLiteral("tray-icons-dark")
                                                         : QStringLiteral("tray-icons-light"));
        // Reads the file back, which shows that it was written and decodes at the full size.
        EXPECT_EQ(QImage(path).size(), sheet.size()) << path.toStdString();
    }
    // The drawings themselves, for a look at their shapes.
    QStringList names{"arrow.up.circle.fill",
                      "arrow.up.circle.dotted",
                      "exclamationmark.triangle.fill",
                      "checkmark.circle",
                      "checkmark.circle.fill",
                      "arrow.triangle.2.circlepath",
                      "exclamationmark.circle",
                      "clock.badge.exclamationmark",
                      "clock",
                      "pause.circle.fill",
                      "xmark.circle.fill",
                      "minus.circle",
                      "questionmark.circle",
                      "arrow.clockwise",
                      "gearshape",
                      "arrow.up.right",
                      "person.2",
                      "folder",
                      "person.crop.circle.fill",
                      "person.crop.circle.badge.plus",
                      "plus"};
    // Seven columns by four rows of 64. The 21 names fill the first three rows, which leaves the
    // last row free for the application icon in its final cell.
    QImage sheet(64 * 7, 64 * 4, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // Column is the remainder and row the quotient: index 9 lands in column 2, row 1, at (136, 72)
    // with the margin of 8.
    for (int i = 0; i < names.size(); ++i)
        painter.drawImage(QPoint((i % 7) * 64 + 8, (i / 7) * 64 + 8),
                          Symbols::image(names[i], Qt::black, 48));
    painter.drawPixmap(QRect(6 * 64 + 8, 3 * 64 + 8, 48, 48), Symbols::appIcon().pixmap(48));
    painter.end();
    EXPECT_EQ(QImage(test::saveImage(sheet, QStringLiteral("symbols"))).size(), sheet.size());
}

} // namespace
