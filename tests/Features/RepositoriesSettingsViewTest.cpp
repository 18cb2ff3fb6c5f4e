/*
 * Drives the repository settings view with real clicks, key presses and typed text, and checks
 * both what it shows and what the installation store holds. The stores come first, in the order
 * simulator, accounts, stores; the view is then built on references to two of them. A refresh, by
 * the button or straight through the store, brings the records in, and the view's model narrows
 * them by the search text. The switches and the two bulk buttons write to the store, so tests
 * compare the rows on show with the full set of records. Pausing the simulator holds a refresh
 * half-way.
 */
#include "Features/Settings/RepositoriesSettingsView.h"

#include "Features/Common/ContentUnavailableView.h"
#include "Features/Settings/RepositoryListModel.h"
#include "Features/Settings/RepositoryRowDelegate.h"
#include "Features/Settings/SwitchToggle.h"
#include "Features/Settings/SymbolLabel.h"
#include "Platform/UI/Style.h"
#include "SettingsFixture.h"
#include "Support/ViewTestSupport.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

using settingstest::shows;

// GoogleTest builds a new fixture for each test, so a switch flipped or a fault injected in one
// does not reach the `stores` member of the next. Tests that need other accounts, or none, build
// their own `SettingsStores` instead.
class RepositoriesSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        stores.startSimulator();
        stores.saveAccounts({{1001, "ada", "ghu_ada"}});
        stores.makeStores();
    }

    // Building and showing the view loads nothing, so a test that wants rows at once calls
    // `stores.refreshInstallations()` first. The view is sized and shown here because the mouse
    // clicks need laid-out geometry. It holds on to the fixture's stores and must be destroyed
    // before them, which a local in the test body is.
    std::unique_ptr<RepositoriesSettingsView> makeView() {
        auto view = std::make_unique<RepositoriesSettingsView>(*stores.authentication, *stores.installations);
        view->resize(620, 416);
        view->show();
        return view;
    }

    // Reads the display text of every row in the model, so it gives the names left by the search,
    // in row order, whether or not they are scrolled into sight.
    QStringList shownNames(RepositoriesSettingsView& view) {
        QStringList names;
        RepositoryListModel* model = view.model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row).data().toString());
        return names;
    }

    // Asks the store and not the model, so it also sees repositories that the search hides.
    // Comparing it with `shownNames` tells a change to the visible rows from a change to all
    // records.
    QStringList includedNames() {
        QStringList names;
        for (const RepositoryRecord& record : stores.installations->repositories()) {
            if (record.isIncluded)
                names.append(record.repository.nameWithOwner);
        }
        return names;
    }

    // Finds the row by its name under the current search and clicks its centre. `visualRect` is in
    // viewport coordinates, hence the click on the viewport and not on the list; the row has to be
    // scrolled into sight. A name that is filtered out gives -1, and the assertion then leaves
    // only this helper: the calling test carries on.
    void clickRow(RepositoriesSettingsView& view, const QString& name) {
        const int row = int(shownNames(view).indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect rect = view.listView()->visualRect(view.model()->index(row));
        QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    settingstest::SettingsStores stores;
};

TEST_F(RepositoriesSettingsViewTest, FirstLoadingShowsTheProgressAndDisablesRefresh) {
    auto view = makeView();
    // Nothing starts on appearance.
    EXPECT_TRUE(stores.simulator.requests().isEmpty());
    EXPECT_EQ(view->refreshButton()->toolTip(), "Refresh repositories");
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    // Paused before the click, so the refresh cannot finish while the checks below look at the
    // loading state.
    stores.simulator.setPaused(true);

    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);

    EXPECT_TRUE(view->isRefreshing());
    EXPECT_EQ(view->currentContent(), view->loadingView());
    EXPECT_NE(settingstest::withText<QLabel>(view->loadingView(), "Loading repositories…"), nullptr);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_EQ(view->refreshButton()->toolTip(), "Refreshing repositories");
    EXPECT_EQ(view->refreshButton()->text(), "Refresh");
    EXPECT_TRUE(view->isShowingRefreshSpinner());
    settingstest::screenshot(view.get(), QStringLiteral("repositories-settings-loading"));

    stores.simulator.setPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return !view->isRefreshing(); }));
    EXPECT_EQ(view->currentContent(), view->listView());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    EXPECT_FALSE(view->isShowingRefreshSpinner());
    EXPECT_EQ(view->refreshButton()->toolTip(), "Refresh repositories");
    // Flat and in the store's order, owners interleaved.
    EXPECT_EQ(shownNames(*view),
              QStringList({"acme/site", "ada/blog", "BigAcmeCo/app", "other/acmetools", "other/misc"}));
    EXPECT_FALSE(shows(view->staleLabel(), view.get()));
    settingstest::screenshot(view.get(), QStringLiteral("repositories-settings-list"));
}

// The refresh goes through the store and not through the button. `isRefreshing` tells only of the
// view's own refresh and stays false, while the button, its tooltip and the spinner follow the
// store. The five rows already loaded stay on show instead of giving way to the loading view.
TEST_F(RepositoriesSettingsViewTest, ALoadingStartedElsewhereKeepsTheListAndShowsTheSpinner) {
    stores.refreshInstallations();
    auto view = makeView();
    stores.simulator.setPaused(true);
    auto elsewhere = stores.installations->refresh(*stores.authentication);

    EXPECT_FALSE(view->isRefreshing());
    EXPECT_EQ(view->currentContent(), view->listView());
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(view->isShowingRefreshSpinner());
    EXPECT_EQ(view->refreshButton()->toolTip(), "Refreshing repositories");

    // Resumed before the task is run to its end, since the task waits for answers that the paused
    // simulator holds back.
    stores.simulator.setPaused(false);
    test::runTask(std::move(elsewhere));
    EXPECT_TRUE(view->refreshButton()->isEnabled());
}

// Uses stores with no accounts and no simulator in place of the fixture's. Without records there
// is nothing to switch on or off, so both bulk buttons are disabled, but refreshing stays
// possible.
TEST_F(RepositoriesSettingsViewTest, NoIdentitiesShowsTheNoResultsPlaceholderWithBothButtonsDisabled) {
    settingstest::SettingsStores empty;
    empty.makeStores();
    RepositoriesSettingsView view(*empty.authentication, *empty.installations);
    view.resize(620, 416);
    view.show();
    QTest::mouseClick(view.refreshButton(), Qt::LeftButton); // no sessions: disconnected at once
    EXPECT_EQ(empty.installations->state().kind(), InstallationLoadingState::Kind::disconnected);
    EXPECT_EQ(view.currentContent(), view.noResultsView());
    EXPECT_EQ(view.noResultsView()->titleLabel()->text(), "No Results");
    EXPECT_FALSE(view.enableAllButton()->isEnabled());
    EXPECT_FALSE(view.disableAllButton()->isEnabled());
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    settingstest::screenshot(&view, QStringLiteral("repositories-settings-empty"));
}

TEST_F(RepositoriesSettingsViewTest, SearchMatchesNamesAndOwnersIgnoringCaseAndUsesTheTextAsTyped) {
    stores.refreshInstallations();
    auto view = makeView();
    struct Case {
        const char* search;
        QStringList expected;
    };
    // The text is matched as a plain substring, without trimming: " acme" and "acme " find nothing
    // because no name or owner contains the space. "acme/" finds only "acme/site", since
    // "BigAcmeCo/app" has "Co" before its slash and "other/acmetools" has no slash after "acme".
    const Case cases[] = {
        {"ACME", {"acme/site", "BigAcmeCo/app", "other/acmetools"}},
        {"acme/", {"acme/site"}},
        {"bigacme", {"BigAcmeCo/app"}},
        {" acme", {}},
        {"acme ", {}},
        {"zzz", {}},
        {"", {"acme/site", "ada/blog", "BigAcmeCo/app", "other/acmetools", "other/misc"}},
    };
    for (const Case& c : cases) {
        const QString search = QString::fromUtf8(c.search);
        SCOPED_TRACE("search \"" + search.toStdString() + "\"");
        view->searchField()->setText(search);
        EXPECT_EQ(shownNames(*view), c.expected);
        // Runs the filter directly on the store's records as well, so a mismatch between it and
        // the rows in the view shows up here.
        EXPECT_EQ(
            RepositoryListModel::filteredRepositories(stores.installations->repositories(), search).size(),
            c.expected.size());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(view->currentContent(), view->noResultsView());
            EXPECT_EQ(view->noResultsView()->titleLabel()->text(),
                      QStringLiteral("No Results for “%1”").arg(search));
        } else {
            EXPECT_EQ(view->currentContent(), view->listView());
        }
    }
    // The title repeats what the user typed. Plain text format makes it appear literally, where a
    // label left to detect rich text would take the tags as markup.
    view->searchField()->setText(QStringLiteral("<b>zzz</b>"));
    EXPECT_EQ(view->noResultsView()->titleLabel()->textFormat(), Qt::PlainText);
    settingstest::screenshot(view.get(), QStringLiteral("repositories-settings-no-results"));
    view->searchField()->setText(QStringLiteral("ACME"));
    settingstest::screenshot(view.get(), QStringLiteral("repositories-settings-search"));
}

// In the world above every installation owner is also in its repositories' names, so only
// records whose names leave the owner out show a match by the owner alone.
TEST(RepositorySearch, MatchesByTheInstallationOwnerAloneAndByTheNameAlone) {
    const auto record = [](const char* owner, const char* name) {
        RepositoryRecord r;
        r.installationAccount.login = QString::fromLatin1(owner);
        r.repository.nodeID = QString::fromLatin1(name);
        r.repository.nameWithOwner = QString::fromLatin1(name);
        return r;
    };
    const QList<RepositoryRecord> records = {record("BigAcmeCo", "legacy/app"), record("other", "acme/site"),
                                             record("other", "misc/tools")};
    // A record matches if either its owner or its name contains the text, and the results keep the
    // order of the input. "acme" finds "legacy/app" through its owner "BigAcmeCo" and "acme/site"
    // through its name; "other" appears in no name and matches two records by owner.
    const struct {
        const char* search;
        QStringList expected;
    } cases[] = {
        {"bigACME", {"legacy/app"}}, // the owner alone
        {"LEGACY", {"legacy/app"}},  // the name alone
        {"acme", {"legacy/app", "acme/site"}},
        {"other", {"acme/site", "misc/tools"}},
        {"nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        QStringList names;
        for (const RepositoryRecord& r :
             RepositoryListModel::filteredRepositories(records, QString::fromLatin1(c.search)))
            names.append(r.repository.nameWithOwner);
        EXPECT_EQ(names, c.expected);
    }
}

// One row is on show while the store holds five records. The bulk buttons act on all five: none is
// included after the first click and all five are after the second. The visible row's check state
// follows without another refresh.
TEST_F(RepositoriesSettingsViewTest, DisableAllUnderASearchSwitchesOffHiddenRepositoriesToo) {
    stores.refreshInstallations();
    auto view = makeView();
    view->searchField()->setText(QStringLiteral("acme/"));
    ASSERT_EQ(shownNames(*view), QStringList{"acme/site"});

    QTest::mouseClick(view->disableAllButton(), Qt::LeftButton);
    EXPECT_TRUE(includedNames().isEmpty());
    EXPECT_TRUE(stores.installations->monitoredRepositories().isEmpty());
    EXPECT_EQ(view->model()->index(0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    QTest::mouseClick(view->enableAllButton(), Qt::LeftButton);
    EXPECT_EQ(includedNames().size(), 5);
}

// Enabling all is offered while at least one record is off, disabling all while at least one is
// on. With "ada/blog" off and the other four on, both are offered, even when the search "acme"
// hides the one that is off.
TEST_F(RepositoriesSettingsViewTest, EnableAndDisableAllFollowEveryRecord) {
    stores.refreshInstallations();
    auto view = makeView();
    const QString blog = stores.simulator.repositoryNodeId(QStringLiteral("ada/blog"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool enableAll;
        bool disableAll;
    };
    const Case cases[] = {
        {"all on", [&] { stores.installations->setAllRepositories(true); }, false, true},
        {"one off",
         [&] {
             stores.installations->setAllRepositories(true);
             stores.installations->setRepository(blog, false);
         },
         true, true},
        {"one off, hidden by the search",
         [&] {
             stores.installations->setAllRepositories(true);
             stores.installations->setRepository(blog, false);
             view->searchField()->setText(QStringLiteral("acme"));
         },
         true, true},
        {"all off", [&] { stores.installations->setAllRepositories(false); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before `arrange`, because an earlier case may have left a search behind and a
        // case may set its own, which clearing afterwards would wipe out.
        view->searchField()->clear();
        c.arrange();
        EXPECT_EQ(view->enableAllButton()->isEnabled(), c.enableAll);
        EXPECT_EQ(view->disableAllButton()->isEnabled(), c.disableAll);
    }
}

TEST_F(RepositoriesSettingsViewTest, ARowSwitchesItsRepositoryByClickAndBySpace) {
    stores.refreshInstallations();
    auto view = makeView();
    view->searchField()->setText(QStringLiteral("other"));
    ASSERT_EQ(shownNames(*view), QStringList({"other/acmetools", "other/misc"}));

    clickRow(*view, QStringLiteral("other/misc"));
    EXPECT_FALSE(includedNames().contains("other/misc"));
    EXPECT_TRUE(includedNames().contains("other/acmetools"));
    EXPECT_EQ(view->model()->index(1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(view->enableAllButton()->isEnabled(), true);

    // The space key acts on the current row, so the list gets the focus and row 0 is made current
    // in place of the row just clicked. Two presses switch it off and on again.
    view->listView()->setFocus();
    view->listView()->setCurrentIndex(view->model()->index(0));
    QTest::keyClick(view->listView(), Qt::Key_Space);
    EXPECT_FALSE(includedNames().contains("other/acmetools"));
    QTest::keyClick(view->listView(), Qt::Key_Space);
    EXPECT_TRUE(includedNames().contains("other/acmetools"));
    // Flipping a switch keeps the rows and the current one in place.
    EXPECT_EQ(view->listView()->currentIndex().row(), 0);
    EXPECT_EQ(shownNames(*view), QStringList({"other/acmetools", "other/misc"}));
}

TEST_F(RepositoriesSettingsViewTest, TheStaleLabelShowsOneLinePerFailedIdentity) {
    settingstest::SettingsStores three;
    three.startSimulator();
    three.saveAccounts(
        {{1001, "ada", "ghu_ada"}, {1002, "grace", "ghu_grace"}, {1003, "linus", "ghu_linus"}});
    three.makeStores();
    // The first two identities' installation listings fail; ada is listed first.
    sim::Fault fault;
    fault.pathPrefix = "/api/user/installations";
    // The fault is used up after two requests. The first refresh therefore fails for two of the
    // three identities and leaves the state stale, and the second one succeeds for all three.
    fault.count = 2;
    fault.status = 500;
    three.simulator.injectFault(fault);
    RepositoriesSettingsView view(*three.authentication, *three.installations);
    view.resize(620, 416);
    view.show();
    EXPECT_FALSE(shows(view.staleLabel(), &view));

    QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
    // This waits for the end only because the click has already set `isRefreshing` when it
    // returns; if that were put off, the condition would hold at once and the checks below would
    // run too early.
    ASSERT_TRUE(test::waitUntil([&] { return !view.isRefreshing(); }));

    ASSERT_EQ(three.installations->state().kind(), InstallationLoadingState::Kind::stale);
    ASSERT_TRUE(shows(view.staleLabel(), &view));
    const QStringList lines = view.staleLabel()->text().split(QLatin1Char('\n'));
    // Fatal, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2) << view.staleLabel()->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("ada: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("grace: ")) << lines[1].toStdString();
    EXPECT_EQ(view.staleLabel()->color(), Style::orange(view.palette()));
    EXPECT_EQ(view.staleLabel()->textLabel()->font().pointSizeF(), Style::caption().pointSizeF());
    settingstest::screenshot(&view, QStringLiteral("repositories-settings-stale"));

    // A complete listing takes the label away again.
    QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !view.isRefreshing(); }));
    EXPECT_FALSE(shows(view.staleLabel(), &view));
}

TEST(RepositoriesSettingsViewScale, TwoThousandRepositoriesArePaintedNotBuiltAsWidgets) {
    settingstest::SettingsStores stores;
    // One user with two installations of 1000 repositories each gives the 2000 records asserted
    // below.
    stores.startSimulator(R"({"clientId": "Iv1.simulator",
        "generate": {"users": 1, "installationsPerUser": 2, "repositoriesPerInstallation": 1000,
                     "deploymentsPerRepository": 0},
        "tokens": [{"login": "sim-user1", "accessToken": "ghu_many"}]})");
    stores.saveAccounts({{1, "sim-user1", "ghu_many"}});
    stores.makeStores();
    stores.refreshInstallations();
    ASSERT_EQ(stores.installations->repositories().size(), 2000);

    RepositoriesSettingsView view(*stores.authentication, *stores.installations);
    view.resize(620, 416);
    view.show();
    // Counted with the view shown and all 2000 rows in the model, then compared at the end:
    // typing, scrolling and clicking must not add a widget.
    const int widgetsBefore = int(view.findChildren<QWidget*>().size());
    EXPECT_EQ(view.model()->rowCount(), 2000);
    EXPECT_TRUE(view.findChildren<SwitchToggle*>().isEmpty());

    // Typing narrows and widens the list without a widget per row, and a switch keeps the rows.
    for (const char* text : {"s", "si", "sim", "sim-", ""})
        view.searchField()->setText(QString::fromLatin1(text));
    EXPECT_EQ(view.model()->rowCount(), 2000);
    // The last row has to be scrolled into the viewport first, or the click would land outside it.
    // The search ends on an empty text, so row 1999 is also the last record in the store.
    view.listView()->scrollToBottom();
    const QModelIndex last = view.model()->index(1999);
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {},
                      view.listView()->visualRect(last).center());
    EXPECT_FALSE(stores.installations->repositories().last().isIncluded);
    EXPECT_EQ(view.listView()->indexAt(view.listView()->visualRect(last).center()).row(), 1999);
    EXPECT_EQ(int(view.findChildren<QWidget*>().size()), widgetsBefore);
}

} // namespace
