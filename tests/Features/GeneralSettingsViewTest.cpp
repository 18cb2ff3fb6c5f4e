/*
 * Drives the general settings page through its switches and compares it with the store behind it.
 * A click sends a request to the store, and the switch then shows what the store holds, not what
 * was clicked. Turning a notification on is answered later, so those tests wait for the store
 * before they look at the page, while turning off and launch at login are checked at once. The
 * stores have to be made before a view is built on them and must outlive it. The last test needs
 * no page: it maps desktop names and installed programs to a settings command.
 */
#include "Features/Settings/GeneralSettingsView.h"

#include "Features/Settings/SwitchToggle.h"
#include "Features/Settings/SymbolLabel.h"
#include "Platform/UI/NotificationSettings.h"
#include "Platform/UI/Style.h"
#include "SettingsFixture.h"
#include "Support/ViewTestSupport.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTest>

namespace {

using settingstest::shows;
using Authorization = test::FakeDeploymentNotifier::Authorization;

// Expected wording after a denied request, compared both with the page's label and with the
// store's message.
const QString deniedMessage = QStringLiteral("No notification service is running.");

class GeneralSettingsViewTest : public ::testing::Test {
protected:
    // Has to come before makeView, which dereferences the store created here.
    void SetUp() override { stores.makeStores(); }

    // The view works on the fixture's stores by reference. As a local of the test body it is gone
    // before the fixture is torn down.
    std::unique_ptr<GeneralSettingsView> makeView() {
        auto view = std::make_unique<GeneralSettingsView>(*stores.general, stores.notificationSettings);
        view->resize(620, 428);
        return view;
    }

    // Asks whether a section would be visible if the page were, so a section counts by its own
    // state and not by whether the window is up.
    int visibleSections(GeneralSettingsView& view) {
        int count = 0;
        for (QGroupBox* section : view.findChildren<QGroupBox*>())
            count += section->isVisibleTo(&view) ? 1 : 0;
        return count;
    }

    settingstest::SettingsStores stores;
};

TEST_F(GeneralSettingsViewTest, TwoSectionsWithTheirTextsAndNoErrorOrSettingsButton) {
    auto view = makeView();
    view->show();
    // The error section exists as a third box but stays hidden until there is something to report.
    EXPECT_EQ(visibleSections(*view), 2);
    EXPECT_EQ(view->notificationsSection()->title(), "Notifications");
    EXPECT_EQ(view->startupSection()->title(), "Startup");
    EXPECT_FALSE(shows(view->errorSection(), view.get()));
    EXPECT_FALSE(shows(view->openNotificationSettingsButton(), view.get()));
    EXPECT_EQ(view->failureToggle()->text(), "Notify me when deployments fail");
    EXPECT_EQ(view->successToggle()->text(), "Notify me when deployments succeed");
    EXPECT_EQ(view->launchAtLoginToggle()->text(), "Launch Vantrel at login");
    EXPECT_NE(
        settingstest::withText<QLabel>(
            view.get(), "Vantrel sends one notification when a deployment changes to a selected result."),
        nullptr);
    EXPECT_NE(
        settingstest::withText<QLabel>(view.get(), "Keep deployment monitoring available after you sign in."),
        nullptr);
    // First launch: failures on (the key is written), successes off.
    EXPECT_TRUE(view->failureToggle()->isChecked());
    EXPECT_FALSE(view->successToggle()->isChecked());
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    settingstest::screenshot(view.get(), QStringLiteral("general-settings"));
}

TEST_F(GeneralSettingsViewTest, TurningFailuresOnWithoutAServerKeepsTheChoiceWithTheButtonAndTheMessage) {
    // Failure notifications start out on, so they are switched off first; otherwise the click
    // would turn them off instead of on.
    stores.general->setNotificationPreference(false, DeploymentNotificationKind::failure);
    stores.notifier.authorization = Authorization::denied;
    auto view = makeView();
    view->show();
    SwitchToggle* failure = view->failureToggle();
    ASSERT_FALSE(failure->isChecked());

    QTest::mouseClick(failure, Qt::LeftButton);
    // Until the answer comes the switch keeps showing the store's value.
    EXPECT_FALSE(failure->isChecked());
    // Lets the request finish; the store then reports that the system's permission is missing.
    ASSERT_TRUE(test::waitUntil([&] { return stores.general->notificationsRequireSystemPermission(); }));

    EXPECT_EQ(stores.notifier.authorizationRequests, 1);
    // The denial does not undo the choice: the switch is on and the setting is saved, so it can
    // take effect once a service appears.
    EXPECT_TRUE(failure->isChecked());
    EXPECT_TRUE(
        stores.defaults.boolValue(QString::fromLatin1(GeneralSettingsStore::notificationsEnabledKey)));
    EXPECT_TRUE(shows(view->openNotificationSettingsButton(), view.get()));
    EXPECT_EQ(view->openNotificationSettingsButton()->text(), "Open Notification Settings");
    // Notifications and Startup plus the error section, which is now visible.
    EXPECT_EQ(visibleSections(*view), 3);
    ASSERT_TRUE(shows(view->errorSection(), view.get()));
    EXPECT_EQ(view->errorLabel()->text(), deniedMessage);
    EXPECT_EQ(view->errorLabel()->textLabel()->palette().color(QPalette::WindowText),
              Style::red(view->palette()));
    // The button sits under the explanatory line, inside the Notifications section.
    EXPECT_EQ(view->openNotificationSettingsButton()->parentWidget(), view->notificationsSection());
    EXPECT_GT(
        view->openNotificationSettingsButton()->y(),
        settingstest::withText<QLabel>(
            view.get(), "Vantrel sends one notification when a deployment changes to a selected result.")
            ->y());
    settingstest::screenshot(view.get(), QStringLiteral("general-settings-refused"));

    QTest::mouseClick(view->openNotificationSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(stores.notificationSettings.opens, 1);

    // Where the desktop has no settings tool there is nothing to offer; a server that starts
    // clears the message.
    stores.notificationSettings.available = false;
    // A second page on the same store, where permission is still missing, so the unavailable
    // settings tool is what keeps the button away.
    auto bare = makeView();
    bare->show();
    EXPECT_FALSE(shows(bare->openNotificationSettingsButton(), bare.get()));
    // Tells the store that a service has started. The page already open must follow without being
    // rebuilt.
    stores.general->notificationServiceAppeared();
    EXPECT_FALSE(shows(view->errorSection(), view.get()));
    EXPECT_FALSE(shows(view->openNotificationSettingsButton(), view.get()));
}

TEST_F(GeneralSettingsViewTest, EachNotificationSwitchEndsOnTheStoresAnswer) {
    struct Case {
        const char* name;
        Authorization authorization;
        bool expectedOn;
        bool expectsError;
    };
    // A denial and an exception both show an error but end differently: denied keeps the switch
    // on, while an exception leaves it off because the request gave no answer.
    const Case cases[] = {
        {"granted", Authorization::granted, true, false},
        {"no server", Authorization::denied, true, true},
        {"throws", Authorization::throws, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh stores per case, so the request count starts at zero and no message carries over.
        settingstest::SettingsStores local;
        local.makeStores();
        local.notifier.authorization = c.authorization;
        GeneralSettingsView view(*local.general, local.notificationSettings);
        view.show();

        QTest::mouseClick(view.successToggle(), Qt::LeftButton);
        // The request count alone is not enough, as it may rise before the answer is in. The wait
        // also needs an outcome: the setting turned on, an error message, or both.
        ASSERT_TRUE(test::waitUntil([&] {
            return local.notifier.authorizationRequests == 1 &&
                   (local.general->successNotificationsEnabled() ||
                    local.general->errorMessage().has_value());
        }));
        EXPECT_EQ(view.successToggle()->isChecked(), c.expectedOn);
        EXPECT_EQ(local.general->successNotificationsEnabled(), c.expectedOn);
        // The other switch is not touched.
        EXPECT_TRUE(view.failureToggle()->isChecked());
        EXPECT_EQ(shows(view.errorSection(), &view), c.expectsError);
    }
}

TEST_F(GeneralSettingsViewTest, TurningOffAsksNothingAndKeepsTheMessage) {
    stores.notifier.authorization = Authorization::denied;
    // Plays the launch-time request to its end, which leaves one request on the counter and the
    // denial message in the store.
    test::runTask(stores.general->prepareNotifications());
    ASSERT_EQ(stores.general->errorMessage(), deniedMessage);
    // From here a request would be granted, so the message that remains below was not kept up by a
    // second denial.
    stores.notifier.authorization = Authorization::granted;
    stores.general->setNotificationPreference(true, DeploymentNotificationKind::failure);
    auto view = makeView();
    ASSERT_TRUE(view->failureToggle()->isChecked());

    QTest::mouseClick(view->failureToggle(), Qt::LeftButton);

    // Checked without waiting: turning off needs no answer from the notifier. A request would have
    // raised the count to 2.
    EXPECT_FALSE(view->failureToggle()->isChecked());
    EXPECT_EQ(stores.notifier.authorizationRequests, 1); // only the launch's
    EXPECT_EQ(view->errorLabel()->text(), deniedMessage);
}

// Registration that the system leaves waiting for the user's approval.
class AwaitingApprovalLoginItem final : public LoginItem {
public:
    void registerItem() override {}
    void unregisterItem() override {}
    // Registration returns without an error, yet the item reports itself as off. That pairing is
    // what the launch test needs.
    bool isEnabled() const override { return false; }
};

TEST_F(GeneralSettingsViewTest, LaunchAtLoginShowsWhatTheSystemReports) {
    // The fake enables; a failing one and one awaiting approval leave the switch off.
    {
        auto view = makeView();
        // Launch at login is answered within the click, so no wait is needed before the switch is
        // read.
        QTest::mouseClick(view->launchAtLoginToggle(), Qt::LeftButton);
        EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
        EXPECT_TRUE(stores.loginItem.enabled);
        QTest::mouseClick(view->launchAtLoginToggle(), Qt::LeftButton);
        EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
        EXPECT_EQ(stores.loginItem.unregisterCalls, 1);
    }
    {
        // Declared in the order of dependence, item, store, view, so that they are destroyed in
        // reverse.
        AwaitingApprovalLoginItem awaiting;
        GeneralSettingsStore store(stores.defaults, stores.notifier, awaiting);
        GeneralSettingsView view(store, stores.notificationSettings);
        QTest::mouseClick(view.launchAtLoginToggle(), Qt::LeftButton);
        // The switch follows isEnabled, not the fact that registering succeeded. Nothing failed,
        // so no error is shown either.
        EXPECT_FALSE(view.launchAtLoginToggle()->isChecked());
        EXPECT_FALSE(shows(view.errorSection(), &view));
    }
    {
        // Set after the first block has unregistered the item, so the switch starts off and a
        // failed registration leaves it there.
        stores.loginItem.failRegister = true;
        auto view = makeView();
        view->show();
        QTest::mouseClick(view->launchAtLoginToggle(), Qt::LeftButton);
        EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
        ASSERT_TRUE(shows(view->errorSection(), view.get()));
        EXPECT_EQ(view->errorLabel()->text(), "Could not write the autostart entry.");
    }
}

TEST_F(GeneralSettingsViewTest, SpaceFlipsTheFocusedSwitch) {
    auto view = makeView();
    view->show();
    // Focus goes to the switch first because Space acts on the focused control.
    view->launchAtLoginToggle()->setFocus();
    QTest::keyClick(view->launchAtLoginToggle(), Qt::Key_Space);
    // Checks the store as well as the switch, so the key press must have gone through the same
    // path as a click.
    EXPECT_TRUE(stores.general->launchAtLoginEnabled());
    EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
}

TEST(DesktopNotificationSettings, RunsTheDesktopsOwnSettingsAppOrNothing) {
    struct Case {
        const char* desktop;
        QStringList installed;
        // Empty when no suitable program is known or installed for the desktop.
        std::optional<NotificationSettingsCommand> expected;
    };
    const NotificationSettingsCommand gnome{"gnome-control-center", {"notifications"}};
    // The three KDE programs take the same argument, so the cases differ in the program name
    // alone.
    const auto kde = [](const char* program) {
        return NotificationSettingsCommand{program, {"kcm_notifications"}};
    };
    const QStringList everything{"gnome-control-center", "systemsettings", "kcmshell6", "kcmshell5"};
    // The desktop name is a colon-separated list matched by whole entries and without regard to
    // case: "ubuntu:GNOME" and "gnome" match, "X-GNOME-Flashback" does not. For KDE the first
    // installed of systemsettings, kcmshell6 and kcmshell5 is taken, and another desktop's tool is
    // no substitute.
    const Case cases[] = {
        {"GNOME", everything, gnome},
        {"ubuntu:GNOME", everything, gnome},
        {"Budgie:GNOME", everything, gnome},
        {"Unity", everything, gnome},
        {"gnome", everything, gnome},
        {"GNOME", {}, std::nullopt},
        {"KDE", everything, kde("systemsettings")},
        {"KDE", {"kcmshell6", "kcmshell5"}, kde("kcmshell6")},
        {"KDE", {"kcmshell5"}, kde("kcmshell5")},
        {"KDE", {"gnome-control-center"}, std::nullopt},
        {"XFCE", everything, std::nullopt},
        {"", everything, std::nullopt},
        {"X-GNOME-Flashback", everything, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the installed programs too, since several cases share the same desktop.
        SCOPED_TRACE(std::string(c.desktop) + " / " + c.installed.join(',').toStdString());
        // The check for installed programs is passed in, so the result does not depend on the
        // machine running the test.
        const auto command = DesktopNotificationSettingsOpener::command(
            QString::fromLatin1(c.desktop),
            [&](const QString& program) { return c.installed.contains(program); });
        EXPECT_EQ(command, c.expected);
    }
}

} // namespace
