/*
 * Checks a switch in its two modes: unbound it keeps its own state, bound it asks a writer and
 * then shows whatever the reader returns. Backing plays the store for the bound tests and records
 * what was asked, so a refused request can be told from one never made. The remaining tests cover
 * keyboard use, accessibility and the painted pixels, which are sampled from a grab of a shown
 * window.
 */
#include "Features/Settings/SwitchToggle.h"

#include "Support/ViewTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A store in miniature: the value lives here, and the writer may refuse.
struct Backing {
    bool value = false;
    bool accepts = true;
    // Each value asked for, in order, refused ones included.
    QList<bool> requests;

    // Both lambdas capture this, so the Backing must stay at its address for as long as the toggle
    // may call them.
    void bind(SwitchToggle& toggle) {
        toggle.bind([this] { return value; },
                    [this](bool requested) {
                        requests.append(requested);
                        if (accepts)
                            value = requested;
                    });
    }
};

TEST(SwitchToggle, UnboundItFlipsItselfLikeACheckBox) {
    SwitchToggle toggle(QStringLiteral("Plain"));
    QSignalSpy toggled(&toggle, &SwitchToggle::toggled);
    EXPECT_TRUE(toggle.isCheckable());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isChecked());
    // One signal for each of the two flips.
    EXPECT_EQ(toggled.count(), 2);
}

TEST(SwitchToggle, BoundItShowsTheStoreAfterTheWriterRan) {
    struct Case {
        const char* name;
        bool initial;
        bool accepts;
        bool expected;
    };
    // In "refused on" the value starts false and the click asks for true; the writer records true
    // but keeps false, so the switch must show false again.
    const Case cases[] = {
        {"accepted on", false, true, true},
        {"refused on", false, false, false},
        {"accepted off", true, true, false},
        {"refused off", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Backing backing{c.initial, c.accepts, {}};
        SwitchToggle toggle(QStringLiteral("Bound"));
        backing.bind(toggle);
        EXPECT_EQ(toggle.isChecked(), c.initial);
        QSignalSpy requested(&toggle, &SwitchToggle::toggleRequested);
        QSignalSpy clicked(&toggle, &SwitchToggle::clicked);

        QTest::mouseClick(&toggle, Qt::LeftButton);

        // Exactly one write per click, asking for the opposite of the initial value even when it
        // is refused.
        EXPECT_EQ(backing.requests, QList<bool>{!c.initial});
        ASSERT_EQ(requested.count(), 1);
        EXPECT_EQ(requested.first().first().toBool(), !c.initial);
        EXPECT_EQ(toggle.isChecked(), c.expected);
        // The click reports the value that shows, not the one that was asked for.
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked.first().first().toBool(), c.expected);
    }
}

TEST(SwitchToggle, SyncFollowsAChangeMadeElsewhere) {
    Backing backing;
    SwitchToggle toggle(QStringLiteral("Bound"));
    backing.bind(toggle);
    backing.value = true;
    // A bound switch doesn't notice a changed value by itself; it keeps showing the old one until
    // sync() reads it again.
    EXPECT_FALSE(toggle.isChecked());
    toggle.sync();
    EXPECT_TRUE(toggle.isChecked());
}

TEST(SwitchToggle, SpaceTogglesTheFocusedSwitchAndNothingWhenDisabled) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new SwitchToggle(QStringLiteral("First"), {}, &window);
    auto* second = new SwitchToggle(QStringLiteral("Second"), {}, &window);
    layout->addWidget(first);
    layout->addWidget(second);
    Backing backing;
    // Only the second switch is bound, so its request list counts what reaches the writer, while
    // the first shows that its neighbour's key press leaves it alone.
    backing.bind(*second);
    window.show();
    EXPECT_EQ(second->focusPolicy(), Qt::StrongFocus);

    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_TRUE(second->isChecked());
    EXPECT_TRUE(backing.value);
    EXPECT_FALSE(first->isChecked());

    second->setEnabled(false);
    QTest::keyClick(second, Qt::Key_Space);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(second->isChecked());
    // Still the one request from the space key above: while disabled, neither key nor click
    // reached the writer.
    EXPECT_EQ(backing.requests.size(), 1);
}

TEST(SwitchToggle, AccessibleNameAndDescriptionComeFromTheLabel) {
    SwitchToggle toggle(QStringLiteral("acme"), QStringLiteral("Organization"));
    toggle.setChecked(true);
    // Qt owns this interface, so the test doesn't delete it. The same pointer is used after
    // setLabel, which proves that the name follows the label instead of being fixed at the query.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("acme"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Organization"));
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked);

    toggle.setLabel(QStringLiteral("other"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("other"));
}

TEST(SwitchToggle, PaintsTrackAndKnobPerState) {
    // Off, on, disabled on, focused off; light and dark, side by side for a look.
    const QPalette palettes[] = {test::lightPalette(), test::darkPalette()};
    // Two palettes side by side, each 320 wide, and four rows of 40: each 320 by 160 window grab
    // fills one half.
    QImage sheet(2 * 320, 4 * 40, QImage::Format_ARGB32_Premultiplied);
    QPainter sheetPainter(&sheet);
    for (int p = 0; p < 2; ++p) {
        QWidget window;
        window.setPalette(palettes[p]);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        QList<SwitchToggle*> toggles;
        for (int i = 0; i < 4; ++i) {
            auto* toggle =
                new SwitchToggle(QStringLiteral("Notify me when deployments fail"),
                                 i == 3 ? QStringLiteral("Focused with the keyboard") : QString(), &window);
            // Row 0 is off, 1 on, 2 on but disabled, and 3 off, to be focused later.
            toggle->setChecked(i == 1 || i == 2);
            toggle->setEnabled(i != 2);
            layout->addWidget(toggle);
            toggles.append(toggle);
        }
        window.resize(320, 160);
        window.show();
        // A widget only has the focus while its window is active; without this the focus check
        // below could fail.
        QApplication::setActiveWindow(&window);
        // Tab marks the window as keyboard-driven, so the ring shows; it skips the disabled one.
        toggles[1]->setFocus();
        QTest::keyClick(toggles[1], Qt::Key_Tab);
        ASSERT_TRUE(toggles[3]->hasFocus());
        const QImage shot = window.grab().toImage();
        sheetPainter.drawImage(p * 320, 0, shot);

        // Track pixels beside the knob: the highlight when on, a grey when off.
        const auto trackPixel = [&](SwitchToggle* toggle, int fromTrackLeft) {
            // The track sits at the right edge with a margin of 3. The knob is at the right when
            // on and at the left when off, so the samples are taken 4 and 32 pixels from the
            // track's left end.
            const int trackLeft = toggle->width() - 3 - SwitchToggle::switchSize().width();
            return shot.pixelColor(
                toggle->mapTo(&window, QPoint(trackLeft + fromTrackLeft, toggle->height() / 2)));
        };
        const QColor highlight = palettes[p].color(QPalette::Highlight);
        const QColor on = trackPixel(toggles[1], 4);
        const QColor off = trackPixel(toggles[0], 32);
        // Hue is compared with a tolerance, and saturation is checked too because hue says little
        // about a near-grey. The off track is judged by low saturation alone, as a grey has no
        // hue.
        EXPECT_LT(std::abs(on.hue() - highlight.hue()), 8) << on.name().toStdString();
        EXPECT_GT(on.saturation(), 100) << on.name().toStdString();
        EXPECT_LT(off.saturation(), 40) << off.name().toStdString();
        EXPECT_NE(off.rgb(), palettes[p].color(QPalette::Window).rgb()) << "the off track must show";
    }
    // Ends painting before the image is saved, so no painter is still active on it.
    sheetPainter.end();
    test::saveImage(sheet, QStringLiteral("switch-toggle-states"));
}

} // namespace
