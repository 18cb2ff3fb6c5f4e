// The shell as main() builds it: what the tray shows from the first moment on, that one polling
// loop runs however the windows are used, and the hand-over from a second launch.

#include "App/SingleInstance.h"
#include "Features/MenuBar/MenuBarLabel.h"
#include "Features/MenuBar/MenuBarView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/SettingsView.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"

#include "Support/AppHarness.h"
#include "Support/FakeSystemWatchers.h"
#include "Support/QtPrinters.h"
#include "Support/ScenarioWithTokens.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThread>

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_shellAda00000000000000000000000000"),
    QStringLiteral("ghr_shellAda000000000000000000000000000000000000000000000000000000000000000")};

// ada's own installation with five repositories: two deployments running, three failed.
QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"},
                         {"id": 3003, "full_name": "ada/tool"}, {"id": 3004, "full_name": "ada/docs"},
                         {"id": 3005, "full_name": "ada/app"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -600,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -590}]},
          {"id": 5002, "repository": "ada/api", "createdAt": -300,
           "statuses": [{"state": "QUEUED", "createdAt": -290}]},
          {"id": 5003, "repository": "ada/tool", "createdAt": -3600,
           "statuses": [{"state": "FAILURE", "createdAt": -3500}]},
          {"id": 5004, "repository": "ada/docs", "createdAt": -3000,
           "statuses": [{"state": "ERROR", "createdAt": -2900}]},
          {"id": 5005, "repository": "ada/app", "createdAt": -2000,
           "statuses": [{"state": "FAILURE", "createdAt": -1900}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

// The panel switches its middle part on a queued rebuild.
bool showsMiddle(MenuBarView* panel, MenuBarMiddle middle) {
    return test::waitUntil([&] { return panel->currentMiddle() == middle; }, 2000);
}

class VantrelAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!h.setUp(world()))
            GTEST_SKIP() << h.skipReason.toStdString();
    }

    MenuBarLabel label() const { return menuBarLabel(h.app->deploymentMonitor().presentation()); }
    MenuBarView* panel() const { return static_cast<MenuBarView*>(h.app->panel()); }

    test::AppHarness h;
};

TEST_F(VantrelAppTest, FirstLaunchWithNothingSavedShowsTheConnectState) {
    VantrelApp& app = h.launch();
    EXPECT_EQ(label(), (MenuBarLabel{QStringLiteral("arrow.up.circle.dotted"), QStringLiteral("Vantrel")}));
    app.show();
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nConnect GitHub"));
    // Offscreen there is no tray: the panel must not be invisible, it becomes a window.
    ASSERT_FALSE(app.hasTray());
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::connectPrompt));

    ASSERT_TRUE(h.passEnded());
    ASSERT_TRUE(h.nextPass());
    EXPECT_EQ(app.deploymentMonitor().state().kind(), DeploymentMonitorState::Kind::disconnected);
    EXPECT_TRUE(h.sim.requests().isEmpty()) << "nothing to ask GitHub without an account";
    // The first launch stores the failure-notification default.
    EXPECT_TRUE(UserDefaults(h.settingsPath()).boolValue(QStringLiteral("general.notificationsEnabled")));
}

TEST_F(VantrelAppTest, SavedListShowsAsStaleBeforeAnyAnswer) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    DeploymentSnapshot saved;
    saved.id = QStringLiteral("DE_saved");
    saved.repositoryNodeID = h.sim.repositoryNodeId(QStringLiteral("ada/site"));
    saved.repositoryName = QStringLiteral("site");
    saved.repositoryURL = QUrl(QStringLiteral("https://github.com/ada/site"));
    saved.environment = QStringLiteral("production");
    saved.commitOID = QStringLiteral("abc1234");
    saved.state = DeploymentState::success;
    saved.createdAt = h.clock.now() - 120;
    saved.updatedAt = h.clock.now() - 60;
    JSONDeploymentCache(h.cachePath()).save({{saved}, h.clock.now() - 60});
    // Nothing GitHub says may arrive: the label must come from the file alone.
    h.sim.setPaused(true);

    VantrelApp& app = h.launch();
    EXPECT_TRUE(h.sim.requests().isEmpty());
    EXPECT_EQ(label(), (MenuBarLabel{QStringLiteral("exclamationmark.circle"), QStringLiteral("Vantrel")}));
    EXPECT_EQ(app.deploymentMonitor().deployments().size(), 1);
    app.show();
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nShowing saved data"));
    EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::list));

    // The first pass has asked and is held: still the saved list, still stale.
    ASSERT_TRUE(test::waitUntil([&] { return !h.sim.requests().isEmpty(); }));
    EXPECT_EQ(label().symbol, QStringLiteral("exclamationmark.circle"));
    EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::list));

    // Requests still in flight at exit would leave their tasks suspended for good.
    h.sim.setPaused(false);
    EXPECT_TRUE(h.passEnded());
}

TEST_F(VantrelAppTest, PollingStartsOnceThePanelHasPainted) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    VantrelApp& app = h.launch();
    app.show();
    // Nothing that waits for the keyring or GitHub runs before the panel's first paint.
    EXPECT_FALSE(app.deploymentMonitor().isPolling());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));
    ASSERT_TRUE(test::waitUntil([&] { return app.deploymentMonitor().isPolling(); }, 2000));
    ASSERT_TRUE(h.passEnded());
    EXPECT_EQ(app.deploymentMonitor().state().kind(), DeploymentMonitorState::Kind::ready)
        << app.deploymentMonitor().state().message().toStdString();
    EXPECT_EQ(app.authenticationStore().sessions().value(0).status, GitHubSessionStatus::connected);
}

TEST_F(VantrelAppTest, SuspendAndTheNetworkReachThePollingAndTheStatusLine) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    test::FakeSleepWatcher* sleep = nullptr;
    test::FakeNetworkWatcher* network = nullptr;
    VantrelEnvironment environment = h.environment();
    environment.sleepWatcher = [&] {
        auto watcher = std::make_unique<test::FakeSleepWatcher>();
        sleep = watcher.get();
        return watcher;
    };
    environment.networkWatcher = [&] {
        auto watcher = std::make_unique<test::FakeNetworkWatcher>();
        network = watcher.get();
        return watcher;
    };
    h.app = std::make_unique<VantrelApp>(environment);
    VantrelApp& app = *h.app;
    app.show();
    ASSERT_TRUE(h.passEnded());
    ASSERT_TRUE(sleep && network);
    const auto statusLine = [&] {
        return panel()->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
    };
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nDeployment in progress"));

    network->setOnline(false);
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nOffline"));
    EXPECT_TRUE(test::waitUntil([&] { return statusLine() == QStringLiteral("Offline"); }, 2000));

    sleep->setSleeping(true);
    const int asked = h.graphQLRequests();
    ASSERT_TRUE(h.nextPass());
    ASSERT_TRUE(h.nextPass());
    EXPECT_EQ(h.graphQLRequests(), asked);

    // Awake: a pass at once, and GitHub answering shows the network is there.
    sleep->setSleeping(false);
    ASSERT_TRUE(test::waitUntil([&] { return h.graphQLRequests() > asked; }));
    ASSERT_TRUE(h.passEnded());
    EXPECT_FALSE(app.deploymentMonitor().isOffline());
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nDeployment in progress"));
}

TEST_F(VantrelAppTest, TheFooterAndTheGeneralPaneSayThePointsLeftAfterEveryPass) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    VantrelApp& app = h.launch();
    app.showSettings();
    GeneralSettingsView* general = static_cast<SettingsView*>(app.settingsWindow())->generalView();
    // Nothing has been asked yet: nothing to say.
    EXPECT_TRUE(general->budgetSection()->isHidden());

    app.show();
    ASSERT_TRUE(h.passEnded());
    const auto pointsLeft = [&] {
        return QStringLiteral("%L1 GitHub points left this hour")
            .arg(int(app.deploymentMonitor().budgets().value(adaID).remaining));
    };
    const QString afterFirst = pointsLeft();
    ASSERT_TRUE(app.deploymentMonitor().budgets().value(adaID).remaining < 5000);
    EXPECT_FALSE(general->budgetSection()->isHidden());
    EXPECT_EQ(general->budgetLabel()->text(), afterFirst);
    const auto footer = [&] {
        return panel()->findChild<QLabel*>(QStringLiteral("updatedLabel"))->toolTip();
    };
    EXPECT_TRUE(test::waitUntil([&] { return footer() == afterFirst; }, 2000)) << footer().toStdString();

    // Two deployments run: the next pass asks again and spends a point.
    ASSERT_TRUE(h.nextPass());
    EXPECT_NE(pointsLeft(), afterFirst);
    EXPECT_EQ(general->budgetLabel()->text(), pointsLeft());
    EXPECT_TRUE(test::waitUntil([&] { return footer() == pointsLeft(); }, 2000)) << footer().toStdString();
}

TEST_F(VantrelAppTest, SettingsOpenedAtLaunchShowTheKeyringStatus) {
    // In the account list, but its keyring item is gone.
    UserDefaults(h.settingsPath())
        .set(QStringLiteral("github.accounts"),
             GitHubAccount::encodeList({GitHubAccount{adaID, QStringLiteral("ada"), std::nullopt}},
                                       h.origin()));
    h.sim.setPaused(true);
    VantrelApp& app = h.launch();
    app.show();
    app.handleRequest("settings");
    ASSERT_EQ(app.authenticationStore().sessions().size(), 1);
    EXPECT_EQ(app.authenticationStore().sessions().constFirst().status,
              GitHubSessionStatus::reconnectRequired);
    h.sim.setPaused(false);
    EXPECT_TRUE(h.passEnded());
}

TEST_F(VantrelAppTest, TwoRunningAndThreeFailedShowTheRunningCount) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    VantrelApp& app = h.launch();
    app.show();
    ASSERT_TRUE(h.passEnded());
    ASSERT_EQ(app.deploymentMonitor().state().kind(), DeploymentMonitorState::Kind::ready)
        << app.deploymentMonitor().state().message().toStdString();
    ASSERT_EQ(app.deploymentMonitor().deployments().size(), 5);
    EXPECT_EQ(label(), (MenuBarLabel{QStringLiteral("arrow.up.circle.fill"), QStringLiteral("2")}));
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nDeployment in progress"));
    // The window stand-in for the tray keeps a plain title; the count is the tray's.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel()->windowTitle(), QStringLiteral("Vantrel"));
}

TEST_F(VantrelAppTest, SavedAccountsShowLoadingUntilTheFirstPassNotConnect) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    // The first listing is held: the launch must not say "Connect GitHub" meanwhile.
    h.sim.setPaused(true);
    VantrelApp& app = h.launch();
    EXPECT_EQ(label().symbol, QStringLiteral("arrow.triangle.2.circlepath"));
    app.show();
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nRefreshing deployments"));
    EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::loading));
    ASSERT_TRUE(test::waitUntil([&] { return !h.sim.requests().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.deploymentMonitor().state().kind(), DeploymentMonitorState::Kind::loading);
    EXPECT_EQ(app.toolTip(), QStringLiteral("Vantrel\nRefreshing deployments"));

    h.sim.setPaused(false);
    ASSERT_TRUE(h.passEnded());
    EXPECT_EQ(label(), (MenuBarLabel{QStringLiteral("arrow.up.circle.fill"), QStringLiteral("2")}));
}

TEST_F(VantrelAppTest, WithoutATrayClosingTheWindowQuitsAndEveryWindowHasTheAppIcon) {
    VantrelApp& app = h.launch();
    QSignalSpy quit(&app, &VantrelApp::quitRequested);
    app.show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));
    app.showSettings();
    for (QWidget* window : {static_cast<QWidget*>(panel()), app.settingsWindow()}) {
        const QImage icon = window->windowIcon().pixmap(32).toImage();
        ASSERT_FALSE(icon.isNull());
        EXPECT_GT(qAlpha(icon.pixel(16, 16)), 0) << "the drawing, not an empty picture";
    }
    // Closing settings leaves the window; closing the window ends Vantrel.
    app.settingsWindow()->close();
    EXPECT_EQ(quit.count(), 0);
    panel()->close();
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(VantrelAppTest, TheClickThatClosesThePanelDoesNotReopenIt) {
    VantrelApp& app = h.launch();
    QSignalSpy quit(&app, &VantrelApp::quitRequested);
    app.show(true);
    ASSERT_TRUE(app.hasTray());
    app.togglePanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));

    // A click on the icon while the panel is open: the popup closes on the press, then the tray
    // reports the same click as an activation.
    QTest::mousePress(panel(), Qt::LeftButton, {}, QPoint(-40, -40));
    ASSERT_FALSE(panel()->isVisible());
    h.clock.advance(0.12);
    QTest::mouseRelease(panel(), Qt::LeftButton, {}, QPoint(-40, -40));
    app.togglePanel();
    EXPECT_FALSE(panel()->isVisible()) << "closed, and only closed";

    // A later click opens it again, and closing it never quits while the tray is there.
    h.clock.advance(1);
    app.togglePanel();
    EXPECT_TRUE(panel()->isVisible());
    app.togglePanel();
    EXPECT_FALSE(panel()->isVisible());
    app.togglePanel();
    EXPECT_TRUE(panel()->isVisible());
    panel()->close();
    EXPECT_EQ(quit.count(), 0);
}

TEST_F(VantrelAppTest, OnePollingLoopHoweverOftenTheWindowsOpen) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    VantrelApp& app = h.launch();
    app.show();
    ASSERT_TRUE(h.passEnded());
    ASSERT_EQ(app.deploymentMonitor().state().kind(), DeploymentMonitorState::Kind::ready);

    app.showSettings();
    const QWidget* settings = app.settingsWindow();
    // Every pass from here on is one GraphQL batch: the running ones in between, all of them
    // every 30 seconds. A second loop would double the sleeps, and the requests with them.
    for (int pass = 0; pass < 8; ++pass) {
        for (int i = 0; i < 3; ++i) {
            app.togglePanel();
            app.showPanel();
            app.showSettings();
            app.handleRequest("settings:repositories");
            app.handleRequest("show");
        }
        const int before = h.graphQLRequests();
        ASSERT_TRUE(h.nextPass()) << "pass " << pass;
        EXPECT_EQ(h.graphQLRequests() - before, 1) << "pass " << pass;
        EXPECT_EQ(h.sleeper.sleeping(), 1) << "pass " << pass;
        EXPECT_TRUE(app.deploymentMonitor().isPolling());
    }
    EXPECT_EQ(app.settingsWindow(), settings) << "the settings window is made once and shown again";
}

TEST_F(VantrelAppTest, SecondLaunchOpensSettingsOnGeneral) {
    VantrelApp& app = h.launch();
    SingleInstance first(h.appId);
    ASSERT_TRUE(first.listen()) << first.socketPath().toStdString();
    QObject::connect(&first, &SingleInstance::messageReceived, &app,
                     [&app](const QByteArray& message) { app.handleRequest(message); });
    app.show();
    EXPECT_EQ(app.settingsWindow(), nullptr);

    // The second launch blocks until the first answers, so it runs on a thread of its own here.
    bool delivered = false;
    std::unique_ptr<QThread> second(QThread::create([&] {
        SingleInstance instance(h.appId);
        delivered = instance.sendToRunning("settings:general");
    }));
    second->start();
    ASSERT_TRUE(test::waitUntil([&] { return second->isFinished(); }));
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(test::waitUntil([&] { return app.settingsWindow() && app.settingsWindow()->isVisible(); }));
    auto* settings = static_cast<SettingsView*>(app.settingsWindow());
    EXPECT_TRUE(settings->tabWidget()->currentWidget()->isAncestorOf(settings->generalView()))
        << settings->tabWidget()->tabText(settings->tabWidget()->currentIndex()).toStdString();

    // Where nobody listens, a launch must not believe it handed its request over.
    SingleInstance alone(h.appId + QStringLiteral(".alone"));
    EXPECT_FALSE(alone.sendToRunning("show"));
}

} // namespace
