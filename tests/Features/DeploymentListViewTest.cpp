/*
 * Checks the deployment list from its pure parts up to the live widget: how snapshots fall into
 * sections, what text and URL a row yields and how elapsed time is worded, then painting, mouse,
 * keyboard and scrolling. The view tests pass snapshots to the view, show it, and ask its model
 * and delegate where rows and links lie before sending events there. URLs it opens are collected
 * by a fake workspace. A manual clock starts at the instant from which the snapshots' times are
 * counted back, which keeps relative times and refresh intervals predictable.
 */
#include "Features/MenuBar/DeploymentListView.h"
#include "Features/MenuBar/DeploymentListDelegate.h"
#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/RelativeTimeTicker.h"
#include "Platform/Core/RelativeTime.h"
#include "Platform/UI/Style.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/ViewTestSupport.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Reference instant for the snapshots and the clock; ages are written as seconds subtracted from
// it.
const Date now(800000000);

// The repository is separate from the id, so several rows can share one: "api" gives acme/api and
// its GitHub URL. The branch name, log URL and environment URL stay unset, which makes the
// fallbacks the default case.
DeploymentSnapshot deployment(const QString& id, DeploymentState state,
                              const QString& repo = QStringLiteral("web")) {
    DeploymentSnapshot d;
    d.id = id;
    d.repositoryNodeID = QStringLiteral("R_") + repo;
    d.repositoryName = QStringLiteral("acme/") + repo;
    d.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/") + repo);
    d.environment = QStringLiteral("production");
    d.commitOID = QStringLiteral("4f2a9c81d0e3b6a7c5d4e3f2a1b0c9d8e7f6a5b4");
    d.state = state;
    d.createdAt = now - 300;
    // Two minutes old by update and five by creation, so a text reading "2 min ago" proves which
    // of the two is shown.
    d.updatedAt = now - 120;
    return d;
}

// Reduces a list to its ids, so that one comparison checks both membership and order.
QStringList ids(const QList<DeploymentSnapshot>& list) {
    QStringList result;
    for (const auto& d : list)
        result << d.id;
    return result;
}

TEST(DeploymentListFilters, EveryStateLandsInExactlyOneSectionInInputOrder) {
    struct Case {
        DeploymentState state;
        const char* section;
    };
    const Case cases[] = {
        {DeploymentState::queued, "In progress"},  {DeploymentState::pending, "In progress"},
        {DeploymentState::waiting, "In progress"}, {DeploymentState::inProgress, "In progress"},
        {DeploymentState::failure, "Failed"},      {DeploymentState::error, "Failed"},
        {DeploymentState::success, "Completed"},   {DeploymentState::inactive, "Completed"},
        {DeploymentState::unknown, "Completed"},
    };
    for (const Case& c : cases) {
        // A list of one isolates the state: the single section that comes back is the one this
        // state leads to, and sections without rows are left out.
        const QList<DeploymentSnapshot> input{deployment(QStringLiteral("a"), c.state)};
        const auto sections = DeploymentListView::sections(input);
        ASSERT_EQ(sections.size(), 1) << DeploymentStates::rawValue(c.state).toStdString();
        EXPECT_EQ(sections[0].title(), QString::fromLatin1(c.section))
            << DeploymentStates::rawValue(c.state).toStdString();
        // Adds up the three filters for the same single snapshot. A sum of 0 would mean the state
        // is lost and 2 that it is listed twice, which the title check alone might not reveal.
        const int memberships = int(DeploymentListView::activeDeployments(input).size() +
                                    DeploymentListView::failedDeployments(input).size() +
                                    DeploymentListView::completedDeployments(input).size());
        EXPECT_EQ(memberships, 1);
    }

    // Mixed input: sections in fixed order, each keeping the input's order.
    const QList<DeploymentSnapshot> mixed{
        deployment("s1", DeploymentState::success), deployment("e1", DeploymentState::error),
        deployment("q1", DeploymentState::queued),  deployment("u1", DeploymentState::unknown),
        deployment("f1", DeploymentState::failure), deployment("i1", DeploymentState::inProgress),
        deployment("x1", DeploymentState::inactive)};
    // The input starts with a success, yet "Completed" comes last: section order is fixed and does
    // not follow the first row seen. Within "Failed", e1 stays ahead of f1 although their states
    // differ.
    const auto sections = DeploymentListView::sections(mixed);
    // Fatal on purpose, because the lines below index up to sections[2].
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].title(), "In progress");
    EXPECT_EQ(ids(sections[0].deployments()), QStringList({"q1", "i1"}));
    EXPECT_EQ(sections[1].title(), "Failed");
    EXPECT_EQ(ids(sections[1].deployments()), QStringList({"e1", "f1"}));
    EXPECT_EQ(sections[2].title(), "Completed");
    EXPECT_EQ(ids(sections[2].deployments()), QStringList({"s1", "u1", "x1"}));

    // No deployments means no sections at all, not three empty ones with headers.
    EXPECT_TRUE(DeploymentListView::sections({}).isEmpty());
}

TEST(DeploymentRowView, ShortCommitAndSecondLine) {
    struct Case {
        const char* oid;
        const char* shortCommit;
    };
    // The short form is the first seven characters. An id of seven or fewer comes back whole, and
    // an empty one stays empty.
    for (const Case& c :
         {Case{"4f2a9c81d0e3b6a7", "4f2a9c8"}, Case{"4f2a9c8", "4f2a9c8"}, Case{"abc", "abc"}, Case{"", ""}})
        EXPECT_EQ(DeploymentRowView::shortCommit(QString::fromLatin1(c.oid)),
                  QString::fromLatin1(c.shortCommit));

    DeploymentSnapshot d = deployment("a", DeploymentState::success);
    d.commitOID = QStringLiteral("abc");
    // A missing branch name drops its entry from the list; it does not leave an empty string in
    // front of the commit.
    EXPECT_EQ(DeploymentRowView(d).line2Texts(now), QStringList({"abc", "·", "2 min ago"}));
    d.refName = QStringLiteral("main");
    EXPECT_EQ(DeploymentRowView(d).line2Texts(now), QStringList({"main", "abc", "·", "2 min ago"}));
}

TEST(DeploymentRowView, MainURLPrefersTheLogAndFallsBackToTheDeploymentsPage) {
    DeploymentSnapshot d = deployment("a", DeploymentState::failure);
    // Without a log the page is the repository URL plus "/deployments".
    EXPECT_EQ(DeploymentRowView(d).mainURL(), QUrl("https://github.com/acme/web/deployments"));
    // A trailing slash on the repository URL must not lead to "web//deployments".
    d.repositoryURL = QUrl("https://github.com/acme/web/");
    EXPECT_EQ(DeploymentRowView(d).mainURL(), QUrl("https://github.com/acme/web/deployments"));
    // The environment URL has its own link in the row and must not change where the row itself
    // leads.
    d.environmentURL = QUrl("https://web.example.com");
    EXPECT_EQ(DeploymentRowView(d).mainURL(), QUrl("https://github.com/acme/web/deployments"));
    // Once a log URL is set it wins over the fallback page.
    d.logURL = QUrl("https://github.com/acme/web/actions/runs/42");
    EXPECT_EQ(DeploymentRowView(d).mainURL(), QUrl("https://github.com/acme/web/actions/runs/42"));
}

TEST(RelativeTime, ElapsedTimeInTheLargestWholeUnit) {
    struct Case {
        double elapsed;
        const char* text;
    };
    // Values are cut down, not rounded: 59.9 stays "59 s ago", 5 * 60 + 59 = 359 seconds is "5 min
    // ago", and 86399, one second short of a day, is "23 h ago". A time 30 seconds in the future,
    // as with clocks that disagree, reads as "0 s ago".
    const Case cases[] = {{0, "0 s ago"},
                          {12, "12 s ago"},
                          {59.9, "59 s ago"},
                          {60, "1 min ago"},
                          {5 * 60 + 59, "5 min ago"},
                          {3599, "59 min ago"},
                          {3600, "1 h ago"},
                          {3 * 3600 + 1, "3 h ago"},
                          {86399, "23 h ago"},
                          {2 * 86400, "2 d ago"},
                          {-30, "0 s ago"}};
    for (const Case& c : cases)
        EXPECT_EQ(RelativeTime::format(now - c.elapsed, now), QString::fromLatin1(c.text)) << c.elapsed;
}

class DeploymentListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Low enough that long lists overflow; the scrolling and painting tests rely on the 360
        // pixels.
        view.resize(410, 360);
        view.setPalette(test::lightPalette());
    }
    // Can be called again on a visible view to replace its list. Waiting for exposure makes sure
    // the rows are laid out before positions are read.
    void showWith(const QList<DeploymentSnapshot>& deployments) {
        view.setDeployments(deployments);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Looks the row up afresh on each call, so an index from before a new list is not reused by
    // accident.
    QModelIndex rowOf(const QString& id) { return view.listModel()->indexOfDeployment(id); }
    // Gives the row's clickable areas in viewport coordinates, ready for mouse events. The id must
    // be in the current list.
    DeploymentRowView::Geometry geometryOf(const QString& id) {
        const QModelIndex index = rowOf(id);
        return DeploymentRowView(*view.listModel()->deployment(index))
            .geometry(view.visualRect(index), view.listDelegate()->fonts());
    }
    // Walks the flat list of rows, headers included. A row that gives no value for the role counts
    // as zero.
    int dividers() {
        int count = 0;
        for (int r = 0; r < view.listModel()->rowCount(); ++r)
            count += view.listModel()->index(r).data(DeploymentListModel::HasDividerRole).toBool();
        return count;
    }

    test::ManualClock clock{now};
    test::FakeWorkspace workspace;
    // Declared after the workspace and the clock it is built from, so it is also destroyed before
    // them.
    DeploymentListView view{workspace, clock};
};

TEST_F(DeploymentListViewTest, DividersSitBetweenRowsButNeverUnderASectionsLastRow) {
    showWith({deployment("s1", DeploymentState::success)});
    // One row is both first and last in its section, so it has no divider.
    EXPECT_EQ(dividers(), 0);

    showWith({deployment("s1", DeploymentState::success), deployment("s2", DeploymentState::success),
              deployment("s3", DeploymentState::success)});
    // A section of n rows has n - 1 dividers: three rows give two, and the last one goes without.
    EXPECT_EQ(dividers(), 2);
    EXPECT_FALSE(rowOf("s3").data(DeploymentListModel::HasDividerRole).toBool());

    // Two sections of two: one divider each, none at the section boundary.
    showWith({deployment("q1", DeploymentState::queued), deployment("q2", DeploymentState::waiting),
              deployment("s1", DeploymentState::success), deployment("s2", DeploymentState::inactive)});
    // One divider per section makes 2. A third would have to sit at the boundary, below q2.
    EXPECT_EQ(dividers(), 2);
    EXPECT_FALSE(rowOf("q2").data(DeploymentListModel::HasDividerRole).toBool());
    // Row 0 is the header of the first section, and its count covers that section's two
    // deployments, not all four.
    EXPECT_EQ(view.listModel()->index(0).data(DeploymentListModel::CountRole).toInt(), 2);
}

TEST_F(DeploymentListViewTest, SectionHeadersReadLikeTheRowsNotLikeDisabledItems) {
    // Desktop palettes grey out the Disabled group; here it is as faint as it gets.
    const QPalette palettes[] = {test::lightPalette(), test::darkPalette()};
    // Taken by value, because the loop changes the disabled colours of its copy.
    for (QPalette palette : palettes) {
        // Disabled text gets the window's own colour, so a header drawn with the disabled group
        // would vanish into the background.
        palette.setColor(QPalette::Disabled, QPalette::WindowText, palette.color(QPalette::Window));
        palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Window));
        view.setPalette(palette);
        showWith({deployment("s1", DeploymentState::success)});
        // The viewport is grabbed, not the whole view, so that row rectangles can be used directly
        // as pixel positions.
        const QImage shot = view.viewport()->grab().toImage();
        const QRect header = view.visualRect(view.listModel()->index(0));
        // Two pixels in from the left edge at half height serves as the background sample, so
        // header text must not start there.
        const int background = QColor(shot.pixel(header.left() + 2, header.center().y())).lightness();
        int contrast = 0;
        for (int y = header.top(); y <= header.bottom(); ++y) {
            // Keeps the largest lightness difference found in the header. One solid text pixel is
            // enough, so antialiased edges do not matter.
            for (int x = header.left(); x <= header.right(); ++x)
                contrast = std::max(contrast, std::abs(QColor(shot.pixel(x, y)).lightness() - background));
        }
        EXPECT_GT(contrast, 60) << "header text nearly invisible on "
                                << (Style::isDark(palette) ? "dark" : "light");
    }
}

TEST_F(DeploymentListViewTest, ClickingARowOpensItsLogOrDeploymentsPage) {
    DeploymentSnapshot withLog = deployment("a", DeploymentState::failure, "api");
    withLog.logURL = QUrl("https://github.com/acme/api/actions/runs/7");
    const DeploymentSnapshot withoutLog = deployment("b", DeploymentState::success, "web");
    showWith({withLog, withoutLog});

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, geometryOf("a").line1.center());
    // The padding around the text belongs to the main action too.
    const QRect rowRect = view.visualRect(rowOf("b"));
    // Six pixels in from the row's left edge lies in the padding, and the click still has to open
    // the page.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(rowRect.left() + 6, rowRect.center().y()));
    // The order matters: the first click yields the log of "a", the second the fallback page of
    // "b", which has no log.
    EXPECT_EQ(workspace.opened, QList<QUrl>({QUrl("https://github.com/acme/api/actions/runs/7"),
                                             QUrl("https://github.com/acme/web/deployments")}));

    // Headers do nothing.
    workspace.opened.clear();
    // Row 0 is the "Failed" header here, since "a" failed.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(view.listModel()->index(0)).center());
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(DeploymentListViewTest, EnterOrSpaceActivatesTheFocusedRow) {
    // The different states put the rows into two sections, giving header, a, header, b. The step
    // from a to b therefore has to cross a header.
    showWith(
        {deployment("a", DeploymentState::queued, "api"), deployment("b", DeploymentState::success, "web")});
    view.setFocus(Qt::TabFocusReason);
    // Focus lands on the first row, never on a header.
    EXPECT_EQ(view.currentIndex(), rowOf("a"));
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex(), rowOf("b")) << "the arrow keys step over the \"Completed\" header";
    // Return opens b, Up goes back over the header to a, and Space opens that, so the expected
    // list has b's page first.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(workspace.opened, QList<QUrl>({QUrl("https://github.com/acme/web/deployments"),
                                             QUrl("https://github.com/acme/api/deployments")}));
    // The row paints its own content, so a screen reader depends on this text being supplied by
    // the model.
    EXPECT_FALSE(rowOf("a").data(Qt::AccessibleTextRole).toString().isEmpty());
}

TEST_F(DeploymentListViewTest, EnvironmentLinkOnlyWithAnEnvironmentURL) {
    DeploymentSnapshot linked = deployment("a", DeploymentState::success, "api");
    linked.environment = QStringLiteral("staging");
    linked.environmentURL = QUrl("https://staging.example.com");
    const DeploymentSnapshot plain = deployment("b", DeploymentState::success, "web");
    showWith({linked, plain});

    const auto linkedGeometry = geometryOf("a");
    ASSERT_TRUE(linkedGeometry.link.has_value());
    // No environment URL, no link area: the geometry leaves it empty instead of giving a rectangle
    // that leads nowhere.
    EXPECT_FALSE(geometryOf("b").link.has_value());

    // The link opens the environment, not the row's page, and names it in its tooltip.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, linkedGeometry.link->center());
    // A list of exactly one URL also shows that the click on the link did not trigger the row's
    // main action as well.
    EXPECT_EQ(workspace.opened, QList<QUrl>({QUrl("https://staging.example.com")}));
    QHelpEvent help(QEvent::ToolTip, linkedGeometry.link->center(),
                    view.viewport()->mapToGlobal(linkedGeometry.link->center()));
    QCoreApplication::sendEvent(view.viewport(), &help);
    // The tooltip may contain markup or entities, so it is parsed and compared by its visible
    // text.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), "Open staging");
    QToolTip::hideText();

    // Without a URL the same spot is plain row: it opens the row's own page.
    workspace.opened.clear();
    const QRect plainRow = view.visualRect(rowOf("b"));
    // Takes the column from the linked row and the height from the plain one, which lands where a
    // link would be if "b" had one.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      QPoint(linkedGeometry.link->center().x(), plainRow.center().y()));
    EXPECT_EQ(workspace.opened, QList<QUrl>({QUrl("https://github.com/acme/web/deployments")}));
}

TEST_F(DeploymentListViewTest, RepublishingKeepsTheScrollPosition) {
    QList<DeploymentSnapshot> many;
    // Sixty rows overflow the viewport by far, so 400 is within the scroll range. A scroll bar
    // would clamp a value beyond its maximum.
    for (int i = 0; i < 60; ++i)
        many << deployment(QString::number(i), DeploymentState::success, QStringLiteral("repo%1").arg(i));
    showWith(many);
    view.verticalScrollBar()->setValue(400);
    // Changes one snapshot, so the second list really differs from the first and the view has
    // something to update.
    many[0].updatedAt = now - 5;
    view.setDeployments(many);
    EXPECT_EQ(view.verticalScrollBar()->value(), 400);
}

TEST_F(DeploymentListViewTest, RelativeTimesTickOnlyWhileShownAndFasterUnderAMinute) {
    // The ticker is shared by the process, so what is read here is the state left by the view now
    // showing.
    auto& ticker = RelativeTimeTicker::shared();
    DeploymentSnapshot fresh = deployment("a", DeploymentState::inProgress);
    // Ten seconds old, so its text counts seconds and needs a tick every 1000 ms.
    fresh.updatedAt = now - 10;
    showWith({fresh});
    EXPECT_TRUE(ticker.isRunning());
    EXPECT_EQ(ticker.interval(), 1000);

    showWith({deployment("b", DeploymentState::success)}); // two minutes old
    // At two minutes the text changes once a minute, so 30 seconds is frequent enough. The
    // interval has to follow the new list while the view stays visible.
    EXPECT_EQ(ticker.interval(), 30000);

    view.hide();
    // Hiding must stop the ticker, or it would go on waking the process for text that is not on
    // screen.
    EXPECT_FALSE(ticker.isRunning());
}

class CountingDelegate : public DeploymentListDelegate {
public:
    using DeploymentListDelegate::DeploymentListDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Counts calls for headers as well as rows, then hands over to the real painting so that
        // the timing includes its cost.
        ++paints;
        DeploymentListDelegate::paint(painter, option, index);
    }
    // Mutable because paint is const in Qt's delegate interface.
    mutable int paints = 0;
};

TEST_F(DeploymentListViewTest, AThousandRowsPaintOnlyWhatIsOnScreen) {
    QList<DeploymentSnapshot> many;
    const DeploymentState states[] = {DeploymentState::inProgress, DeploymentState::failure,
                                      DeploymentState::success};
    // The states rotate by i % 3, giving 334 running, 333 failed and 333 successful deployments,
    // and so three sections.
    for (int i = 0; i < 1000; ++i)
        many << deployment(QString::number(i), states[i % 3], QStringLiteral("repo%1").arg(i));
    auto* counting = new CountingDelegate(&view, clock);
    // Installed before the deployments arrive, so no paint of the long list goes uncounted.
    view.setItemDelegate(counting);

    QElapsedTimer timer;
    timer.start();
    view.setDeployments(many);
    // Grabbing lays out and paints the view without showing a window, so the timer covers building
    // and first paint together.
    const QPixmap first = view.grab();
    const qint64 elapsed = timer.elapsed();
    // The duration is recorded for reading, not checked, because it depends on the machine. The
    // paint count is what decides.
    RecordProperty("build_and_first_paint_ms", int(elapsed));
    std::printf("1000 rows: built and painted in %lld ms\n", static_cast<long long>(elapsed));

    // 1000 deployments plus one header for each of the three sections.
    EXPECT_EQ(view.listModel()->rowCount(), 1003);
    // Guards the limit below, which a delegate that was not used at all would also satisfy.
    EXPECT_GT(counting->paints, 0);
    EXPECT_LT(counting->paints, 20) << "only the rows inside the 360-pixel viewport are painted";
}

TEST_F(DeploymentListViewTest, Screenshots) {
    DeploymentSnapshot running = deployment("r1", DeploymentState::inProgress, "storefront");
    running.refName = QStringLiteral("release/2024-06");
    // The ages are spread on purpose: this row reads "12 s ago", a later one "3 h ago" and another
    // "2 d ago".
    running.updatedAt = now - 12;
    running.environmentURL = QUrl("https://shop.example.com");
    DeploymentSnapshot queued =
        deployment("r2", DeploymentState::queued, "payments-service-with-a-long-name");
    // Long environment, branch and repository names in one row show how the parts share a narrow
    // width.
    queued.environment = QStringLiteral("preview-feature-branch-with-many-words");
    queued.refName = QStringLiteral("feature/very-long-branch-name-that-needs-eliding");
    DeploymentSnapshot waiting = deployment("r3", DeploymentState::waiting, "docs");
    DeploymentSnapshot failed = deployment("f1", DeploymentState::failure, "api");
    failed.updatedAt = now - 3 * 3600;
    failed.environmentURL = QUrl("https://api.example.com");
    DeploymentSnapshot errored = deployment("f2", DeploymentState::error, "worker");
    errored.commitOID = QStringLiteral("abc");
    DeploymentSnapshot ok = deployment("c1", DeploymentState::success, "web");
    ok.updatedAt = now - 2 * 86400;
    DeploymentSnapshot inactive = deployment("c2", DeploymentState::inactive, "legacy");
    DeploymentSnapshot unknown = deployment("c3", DeploymentState::unknown, "infra");
    // Twice the fixture's height, to make room for eight rows and three headers.
    view.resize(410, 720);
    showWith({running, queued, waiting, failed, errored, ok, inactive, unknown});
    const QImage light(test::saveScreenshot(&view, QStringLiteral("deployment-list-light")));
    // The palette is the sole change between the two shots, so a difference in pixels comes from
    // it.
    view.setPalette(test::darkPalette());
    const QImage dark(test::saveScreenshot(&view, QStringLiteral("deployment-list-dark")));

    // Written whole, and drawn in each palette: the dark shot is not the light one again.
    ASSERT_EQ(light.size(), view.grab().size());
    // Images of different size also compare as unequal, so the sizes are matched before the
    // contents.
    ASSERT_EQ(dark.size(), light.size());
    EXPECT_NE(dark, light);
    // A point near the bottom right corner, away from the rows. Its grey value on the 0 to 255
    // scale must lie above the middle in light and below it in dark.
    const QPoint background(light.width() - 2, light.height() - 2);
    EXPECT_GT(qGray(light.pixel(background)), 128);
    EXPECT_LT(qGray(dark.pixel(background)), 128);
}

} // namespace
