/*
 * Runs the settings window over the fixture's stores and simulated GitHub, and checks both what
 * the widgets show and what the stores keep. SetUp starts the simulator, makes the stores and sets
 * the avatar answers; makeView then builds the window on those objects. Each test holds its view
 * in a local, so the window is destroyed before the stores and sessions it was given. Sign-in and
 * listing finish through the event loop, so those steps are awaited with waitUntil before their
 * widgets are read.
 */
#include "Features/Settings/SettingsView.h"

#include "Features/Settings/AccountsSettingsView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/RepositoriesSettingsView.h"
#include "Features/Settings/RepositoryListModel.h"
#include "Features/Settings/SwitchToggle.h"
#include "GitHub/AppConfiguration.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"
#include "SettingsFixture.h"
#include "Support/FakeHttpSession.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        stores.startSimulator();
        stores.makeStores();
        // Avatars go through their own fake session, apart from the stores' network session. Each
        // request gets a 404, so no test depends on a picture arriving.
        avatars.setHandler(
            [](const HttpRequest&) -> test::FakeAnswer { return test::jsonResponse(404, "{}"); });
    }

    std::unique_ptr<SettingsView> makeView() {
        return std::make_unique<SettingsView>(*stores.authentication, *stores.installations, *stores.general,
                                              stores.workspace, avatars, stores.notificationSettings);
    }

    test::FakeHttpSession avatars;
    settingstest::SettingsStores stores;
};

TEST_F(SettingsViewTest, ThreeTabsInOrderWithTheirSymbolsInAFixedFrame) {
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->windowTitle(), "Vantrel Settings");
    QTabWidget* tabs = view->tabWidget();
    ASSERT_EQ(tabs->count(), 3);
    const struct {
        const char* text;
        const char* symbol;
        QWidget* pane;
    } expected[] = {
        {"Accounts", "person.2", view->accountsView()},
        {"Repositories", "folder", view->repositoriesView()},
        {"General", "gearshape", view->generalView()},
    };
    // Taken once with the first tab showing and compared after each switch, so a pane that makes
    // the window grow or shrink is caught.
    const QSize windowSize = view->size();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(tabs->tabText(i), expected[i].text);
        const QImage icon = tabs->tabIcon(i).pixmap(16).toImage();
        // Icons are compared as 16-pixel images, which covers both the drawing and its tint.
        EXPECT_EQ(icon, Symbols::icon(QString::fromLatin1(expected[i].symbol),
                                      Style::primaryText(view->palette()), 16)
                            .pixmap(16)
                            .toImage());
        tabs->setCurrentIndex(i);
        // Switching tabs may leave layout requests queued; they are delivered here so the geometry
        // below is final.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(tabs->size(), QSize(620, 440));
        EXPECT_EQ(view->size(), windowSize);
        // The pane sits 12 below the top of its tab page.
        EXPECT_EQ(expected[i].pane->mapTo(tabs->widget(i), QPoint(0, 0)), QPoint(0, 12));
        settingstest::screenshot(view.get(), QStringLiteral("settings-window-%1").arg(i + 1));
    }
    // The tab symbols are distinct drawings, not one fallback.
    EXPECT_NE(tabs->tabIcon(0).pixmap(16).toImage(), tabs->tabIcon(1).pixmap(16).toImage());
    EXPECT_NE(tabs->tabIcon(1).pixmap(16).toImage(), tabs->tabIcon(2).pixmap(16).toImage());
}

TEST_F(SettingsViewTest, ADarkPaletteRetintsTheTabSymbols) {
    auto view = makeView();
    // The palette changes after the view is built, so icons tinted once in the constructor with
    // the earlier text colour would fail the comparison below.
    view->setPalette(test::darkPalette());
    view->show();
    const QColor text = Style::primaryText(test::darkPalette());
    EXPECT_EQ(view->tabWidget()->tabIcon(0).pixmap(16).toImage(),
              Symbols::icon(QStringLiteral("person.2"), text, 16).pixmap(16).toImage());
    for (int i = 0; i < 3; ++i) {
        view->tabWidget()->setCurrentIndex(i);
        settingstest::screenshot(view.get(), QStringLiteral("settings-window-dark-%1").arg(i + 1));
    }
}

TEST_F(SettingsViewTest, ShowPageSelectsATabByNameInAnyCase) {
    auto view = makeView();
    struct Case {
        const char* name;
        int expected;
    };
    // Case is ignored but the rest must match exactly: "GENERAL" selects 2, while "general " with
    // its trailing space selects nothing and the tab stays at 0.
    const Case cases[] = {
        {"repositories", 1}, {"GENERAL", 2}, {"Accounts", 0}, {"nonsense", 0}, {"", 0}, {"general ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->tabWidget()->setCurrentIndex(0);
        view->showPage(QString::fromLatin1(c.name));
        EXPECT_EQ(view->tabWidget()->currentIndex(), c.expected);
    }
    // The cases above start from tab 0, so they can't tell "stays put" from "falls back to the
    // first". Starting from 2, an unknown name must leave 2 selected.
    view->showPage(QStringLiteral("general"));
    view->showPage(QStringLiteral("bogus"));
    EXPECT_EQ(view->tabWidget()->currentIndex(), 2);
}

// A new user adds an account from the Accounts pane, approves it on (simulated) GitHub, and
// chooses what to watch.
TEST_F(SettingsViewTest, AddAnAccountThenChooseItsRepositories) {
    auto view = makeView();
    view->show();
    AccountsSettingsView* accounts = view->accountsView();

    QTest::mouseClick(accounts->addAccountButton(), Qt::LeftButton);
    // The code comes from a request to the simulator, so the event loop has to run until the label
    // is filled.
    ASSERT_TRUE(test::waitUntil([&] { return !accounts->userCodeLabel()->text().isEmpty(); }));
    const QString userCode = accounts->userCodeLabel()->text();
    EXPECT_TRUE(settingstest::shows(accounts->codePanel(), view.get()));
    // Approval uses the text read from the label, so this also proves that the user is shown the
    // code GitHub expects. The scenario's device flow then signs in ada.
    ASSERT_TRUE(stores.simulator.approveDevice(userCode));

    ASSERT_TRUE(test::waitUntil([&] { return accounts->accountRows().size() == 1; }));
    EXPECT_EQ(accounts->accountRows().first()->findChild<QLabel*>("login")->text(), "ada");
    EXPECT_EQ(accounts->accountRows().first()->findChild<QLabel*>("status")->text(), "Connected");
    EXPECT_FALSE(settingstest::shows(accounts->codePanel(), view.get()));
    EXPECT_TRUE(accounts->addAccountButton()->isEnabled());
    // The store opened the verification page and then the installation page.
    ASSERT_GE(stores.workspace.opened.size(), 2);
    EXPECT_EQ(stores.workspace.opened.last(), AppConfiguration::installationURL());

    // Leaving and coming back to the pane lists the installations (the store has never listed).
    view->showPage(QStringLiteral("repositories"));
    view->showPage(QStringLiteral("accounts"));
    ASSERT_TRUE(test::waitUntil([&] { return accounts->installationToggles().size() == 4; }));
    // The toggles can be there before the refresh has ended, so its end is awaited separately.
    ASSERT_TRUE(test::waitUntil([&] { return !accounts->isRefreshingOnAppearance(); }));
    EXPECT_TRUE(settingstest::shows(accounts->installationsSection(), view.get()));
    settingstest::screenshot(view.get(), QStringLiteral("settings-journey-accounts"));

    view->showPage(QStringLiteral("repositories"));
    RepositoriesSettingsView* repositories = view->repositoriesView();
    // All five repositories of the scenario are listed, since ada reaches the four accounts that
    // own them.
    ASSERT_EQ(repositories->model()->rowCount(), 5);
    EXPECT_EQ(repositories->currentContent(), repositories->listView());
    const QString site = stores.simulator.repositoryNodeId(QStringLiteral("acme/site"));
    // Asks the store rather than the list view, so a row that only looks unchecked would not pass.
    const auto monitors = [&](const QString& nodeID) {
        for (const RepositoryRecord& record : stores.installations->monitoredRepositories()) {
            if (record.repository.nodeID == nodeID)
                return true;
        }
        return false;
    };
    // The click below toggles, so it proves an exclusion only if the repository is monitored
    // beforehand.
    ASSERT_TRUE(monitors(site));

    repositories->searchField()->setText(QStringLiteral("site"));
    ASSERT_EQ(repositories->model()->rowCount(), 1);
    QListView* list = repositories->listView();
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(repositories->model()->index(0)).center());

    EXPECT_FALSE(monitors(site));
    EXPECT_EQ(stores.installations->monitoredRepositories().size(), 4);
    // What is saved is the node ID of the one repository turned off, not the four still monitored.
    EXPECT_EQ(stores.defaults.stringArray(QStringLiteral("github.excludedRepositories")), QStringList{site});
    settingstest::screenshot(view.get(), QStringLiteral("settings-journey-repositories"));
}

} // namespace
