// The panel as a screen reader and a keyboard user meet it: what every row, button and switch
// is called and in what state, through QAccessible; and the list and the header reached and
// worked from the keyboard alone.

#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/DeploymentListView.h"
#include "Features/MenuBar/MenuBarView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/SwitchToggle.h"
#include "GeneralSettings/GeneralSettingsStore.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/UI/NotificationSettings.h"

#include "Features/SettingsFixture.h"
#include "Support/AppHarness.h"
#include "Support/QtPrinters.h"
#include "Support/ScenarioWithTokens.h"
#include "Support/ViewTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QTest>
#include <QToolButton>

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_a11yAda00000000000000000000000000"),
    QStringLiteral("ghr_a11yAda000000000000000000000000000000000000000000000000000000000000000")};

QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"},
                         {"id": 3003, "full_name": "ada/tool"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -600,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -10}]},
          {"id": 5002, "repository": "ada/api", "environment": "staging", "createdAt": -300,
           "statuses": [{"state": "FAILURE", "createdAt": -240, "environmentUrl": "https://staging.example/"}]},
          {"id": 5003, "repository": "ada/tool", "createdAt": -7200,
           "statuses": [{"state": "SUCCESS", "createdAt": -3600}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

QStringList childNames(QAccessibleInterface* list) {
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!h.setUp(world()))
            GTEST_SKIP() << h.skipReason.toStdString();
        h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
        VantrelApp& app = h.launch();
        app.show();
        ASSERT_TRUE(h.passEnded());
        ASSERT_EQ(app.deploymentMonitor().deployments().size(), 3);
        panel = static_cast<MenuBarView*>(app.panel());
        ASSERT_TRUE(test::waitUntil([&] { return panel->currentMiddle() == MenuBarMiddle::list; }, 2000));
    }

    QWidget* child(const char* name) const { return panel->findChild<QWidget*>(QString::fromLatin1(name)); }

    test::AppHarness h;
    MenuBarView* panel = nullptr;
};

TEST_F(AccessibilityTest, EveryRowAndButtonHasANameAScreenReaderCanSpeak) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel->listView());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Deployments"));
    const QStringList names = childNames(list);
    for (const char* row :
         {"ada/site, production, In progress, 10 seconds ago", "ada/api, staging, Failed, 4 minutes ago",
          "ada/tool, production, Succeeded, 1 hour ago", "Failed, 1"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(row))) << row << "\nin:\n"
                                                            << names.join(u'\n').toStdString();
    // The row with an environment link says how to reach it.
    QString description;
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->text(QAccessible::Name).startsWith(QLatin1String("ada/api")))
            description = list->child(i)->text(QAccessible::Description);
    }
    EXPECT_EQ(description, QStringLiteral("Shift+Enter opens the environment staging"));

    const struct {
        const char* object;
        const char* name;
    } buttons[] = {{"refreshButton", "Refresh"}, {"settingsButton", "Settings"}, {"quitButton", "Quit"}};
    for (const auto& b : buttons) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(child(b.object));
        ASSERT_NE(button, nullptr) << b.object;
        EXPECT_EQ(button->text(QAccessible::Name), QString::fromLatin1(b.name)) << b.object;
        EXPECT_TRUE(button->role() == QAccessible::Button || button->role() == QAccessible::ButtonMenu)
            << b.object;
        EXPECT_FALSE(button->state().disabled) << b.object;
        EXPECT_TRUE(button->state().focusable) << b.object;
    }
}

TEST_F(AccessibilityTest, SwitchesSayWhatTheyAreAndWhetherTheyAreOnAndToggleFromTheReader) {
    settingstest::FakeNotificationSettingsOpener opener;
    GeneralSettingsView view(h.app->generalSettingsStore(), opener);
    view.show();
    const QList<SwitchToggle*> switches = view.findChildren<SwitchToggle*>();
    ASSERT_FALSE(switches.isEmpty());
    for (SwitchToggle* toggle : switches) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(toggle);
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(item->state().checkable) << item->text(QAccessible::Name).toStdString();
        EXPECT_EQ(bool(item->state().checked), toggle->isChecked())
            << item->text(QAccessible::Name).toStdString();
    }
    SwitchToggle* failures = switches.first();
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(failures);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Notify me when deployments fail"));
    const bool before = failures->isChecked();
    ASSERT_NE(item->actionInterface(), nullptr);
    item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_NE(failures->isChecked(), before);
    EXPECT_NE(bool(item->state().checked), before);
}

TEST_F(AccessibilityTest, TheKeyboardReachesTheHeaderTheListAndQuitAndWorksTheRows) {
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    child("refreshButton")->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), child("refreshButton"));
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"settingsButton", "middle.list", "quitButton", "refreshButton"}));

    // Arrows move over the rows (never onto a section title), Enter opens the log, Shift+Enter the
    // environment.
    DeploymentListView* list = panel->listView();
    list->setFocus(Qt::TabFocusReason);
    // Coming in, the first row is current.
    EXPECT_EQ(list->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("ada/site"));
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("ada/api"));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("ada/site"));
    QTest::keyClick(list, Qt::Key_Down);
    h.workspace.opened.clear();
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_EQ(h.workspace.opened.size(), 2);
    EXPECT_TRUE(h.workspace.opened.at(0).path().contains(QLatin1String("/actions/runs/")))
        << h.workspace.opened.at(0).toString().toStdString();
    EXPECT_EQ(h.workspace.opened.at(1), QUrl(QStringLiteral("https://staging.example/")));
    // How the focused row looks: the ring is checked by eye in the screenshot.
    QCoreApplication::processEvents();
    test::saveScreenshot(panel, QStringLiteral("panel-keyboard-focus"));

    // Escape closes the drop-down under a tray icon, as it closes a menu.
    MenuBarView popup(h.app->authenticationStore(), h.app->installationStore(), h.app->deploymentMonitor(),
                      h.workspace, h.clock);
    popup.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    QTest::keyClick(popup.listView(), Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
    // The window that stands in for a missing tray stays: it is all the user has.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
}
