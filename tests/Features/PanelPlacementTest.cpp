// Where the panel opens, for a bar on every edge, in corners, with the icon's place unknown, on
// two screens and at a device pixel ratio of 2.

#include "Features/MenuBar/PanelPlacement.h"

#include "Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QSize panel(410, 520);
const QRect screen(0, 0, 1280, 800);
// A 28 px bar on each edge, as the window manager leaves the rest free.
const PanelScreen topBar{screen, QRect(0, 28, 1280, 772)};
const PanelScreen bottomBar{screen, QRect(0, 0, 1280, 772)};
const PanelScreen leftBar{screen, QRect(28, 0, 1252, 800)};
const PanelScreen rightBar{screen, QRect(0, 0, 1252, 800)};
// No window manager, or a bar that hides itself: nothing is reserved.
const PanelScreen bare{screen, screen};

struct PlacementCase {
    const char* name;
    std::optional<QRect> icon;
    QPoint cursor;
    QSize size;
    QList<PanelScreen> screens;
    QPoint expected;
};

const PlacementCase placementCases[] = {
    // Centred under or over the icon where it fits, pushed in from the edge where it does not.
    {"top bar, middle", QRect(628, 2, 24, 24), {}, panel, {topBar}, {434, 32}},
    {"top bar, right corner", QRect(1250, 2, 24, 24), {}, panel, {topBar}, {866, 32}},
    {"top bar, left corner", QRect(4, 2, 24, 24), {}, panel, {topBar}, {4, 32}},
    {"bottom bar, right corner", QRect(1250, 774, 24, 24), {}, panel, {bottomBar}, {866, 248}},
    {"bottom bar, left corner", QRect(4, 774, 24, 24), {}, panel, {bottomBar}, {4, 248}},
    // Beside a vertical bar, level with the icon, pulled up where it would run off the bottom.
    {"left bar, top", QRect(2, 10, 24, 24), {}, panel, {leftBar}, {32, 10}},
    {"left bar, bottom", QRect(2, 770, 24, 24), {}, panel, {leftBar}, {32, 276}},
    {"right bar, top", QRect(1254, 10, 24, 24), {}, panel, {rightBar}, {838, 10}},
    {"right bar, bottom", QRect(1254, 770, 24, 24), {}, panel, {rightBar}, {838, 276}},
    // Nothing reserved: the nearest edge decides, a top or bottom one in a corner.
    {"bare screen, top-right icon", QRect(1250, 2, 24, 24), {}, panel, {bare}, {866, 30}},
    {"bare screen, bottom-right icon", QRect(1250, 774, 24, 24), {}, panel, {bare}, {866, 250}},
    {"bare screen, left icon", QRect(2, 400, 24, 24), {}, panel, {bare}, {30, 276}},
    // The host does not say where its icon is: the cursor stands in for it.
    {"unknown icon, cursor in the top bar", std::nullopt, {1262, 14}, panel, {topBar}, {866, 32}},
    {"unknown icon, cursor in the bottom bar", std::nullopt, {1262, 786}, panel, {bottomBar}, {866, 248}},
    {"unknown icon, cursor in a bare corner", std::nullopt, {1275, 795}, panel, {bare}, {866, 259}},
    // Clear of the icon under the pointer, also where nothing tells where the bar ends.
    {"unknown icon, cursor on a bare top edge", std::nullopt, {1256, 14}, panel, {bare}, {866, 30}},
    {"empty icon rectangle", QRect(1250, 2, 0, 0), {1262, 14}, panel, {topBar}, {866, 32}},
    // Two screens: on the one that holds the icon, never across the seam.
    {"two screens, icon on the right one",
     QRect(3170, 2, 24, 24),
     {},
     panel,
     {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
      {QRect(1920, 0, 1280, 800), QRect(1920, 28, 1280, 772)}},
     {2786, 32}},
    {"two screens, icon at the seam of the left one",
     QRect(1890, 1050, 24, 24),
     {},
     panel,
     {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1044)},
      {QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 800)}},
     {1506, 520}},
    {"two screens, cursor on the left one",
     std::nullopt,
     {1900, 10},
     panel,
     {{QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052)},
      {QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 800)}},
     {1506, 32}},
    // 2560 × 1600 pixels at ratio 2: 1280 × 800 device-independent ones, a 14 pt bar.
    {"ratio 2, top-right icon",
     QRect(1255, 1, 12, 12),
     {},
     panel,
     {{QRect(0, 0, 1280, 800), QRect(0, 14, 1280, 786)}},
     {866, 18}},
    {"ratio 2, bottom-right icon",
     QRect(1255, 787, 12, 12),
     {},
     panel,
     {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 786)}},
     {866, 262}},
    // An icon said to be just off every screen goes to the nearest.
    {"icon beyond the right edge", QRect(1290, 2, 24, 24), {}, panel, {topBar}, {866, 32}},
};

TEST(PanelPlacement, NextToTheIconAndWhollyOnItsScreen) {
    for (const PlacementCase& c : placementCases) {
        SCOPED_TRACE(c.name);
        const QPoint position = panelPosition(c.icon, c.cursor, c.size, c.screens);
        EXPECT_EQ(position, c.expected);
        // Whatever the numbers, it lies on one screen's free area.
        const QRect placed(position, c.size);
        const bool onOneScreen = std::any_of(c.screens.cbegin(), c.screens.cend(), [&](const PanelScreen& s) {
            return s.available.contains(placed);
        });
        EXPECT_TRUE(onOneScreen) << placed;
    }
}

TEST(PanelPlacement, APanelTallerThanTheScreenKeepsItsHeaderOnIt) {
    const PanelScreen small{QRect(0, 0, 1024, 400), QRect(0, 0, 1024, 372)};
    EXPECT_EQ(panelPosition(QRect(1000, 374, 24, 24), {}, panel, {small}), QPoint(610, 0));
    const PanelScreen smallTop{QRect(0, 0, 1024, 400), QRect(0, 28, 1024, 372)};
    EXPECT_EQ(panelPosition(QRect(1000, 2, 24, 24), {}, panel, {smallTop}), QPoint(610, 28));
}

} // namespace
