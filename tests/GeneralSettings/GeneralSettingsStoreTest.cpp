/*
 * Checks how GeneralSettingsStore keeps the two notification toggles and launch at login in step
 * with the settings file, the notifier and the desktop's login item. The fixture owns fakes for
 * the last two and a real UserDefaults on a temporary file. A test sets up the fakes, builds a
 * store and drives it, running the coroutine methods to their end with runTask. Results are read
 * from the store and, through stored(), from the file itself.
 */
#include "GeneralSettings/GeneralSettingsStore.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakeDeploymentServices.h"
#include "Support/FakePlatform.h"
#include "Support/RunTask.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Authorization = test::FakeDeploymentNotifier::Authorization;
using Kind = DeploymentNotificationKind;

const QString failureKey = QStringLiteral("general.notificationsEnabled");
const QString successKey = QStringLiteral("general.successNotificationsEnabled");
const QString refusedMessage = QStringLiteral("No notification service is running.");

class GeneralSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(path());
    }
    QString path() const { return dir.filePath(QStringLiteral("Vantrel.conf")); }
    // The new store is built before the old one is destroyed, since the assignment comes last, and
    // a reference from an earlier call dangles afterwards. Settings and fakes carry over, so a
    // loop that calls this must reset whatever it counts.
    GeneralSettingsStore& makeStore() {
        store = std::make_unique<GeneralSettingsStore>(*defaults, notifier, loginItem);
        return *store;
    }
    // What the next launch reads.
    bool stored(const QString& key) const { return UserDefaults(path()).boolValue(key); }

    // Declared first so that it is destroyed last: the directory outlives the UserDefaults and the
    // store that work on the file in it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::FakeDeploymentNotifier notifier;
    test::FakeLoginItem loginItem;
    std::unique_ptr<GeneralSettingsStore> store;
};

TEST_F(GeneralSettingsStoreTest, FirstLaunchTurnsFailureNotificationsOn) {
    auto& s = makeStore();
    EXPECT_TRUE(s.failureNotificationsEnabled());
    EXPECT_FALSE(s.successNotificationsEnabled());
    EXPECT_FALSE(s.notificationsRequireSystemPermission());
    EXPECT_FALSE(s.errorMessage());
    EXPECT_TRUE(stored(failureKey));
    // stored() returns a plain bool, which cannot tell a missing key from a stored false, so the
    // absence of the second key is checked on the raw value.
    EXPECT_FALSE(defaults->object(successKey).isValid());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("general.notificationsEnabled=true"));
}

TEST_F(GeneralSettingsStoreTest, AStoredOffStaysOffAndNothingIsAsked) {
    defaults->set(failureKey, false);
    auto& s = makeStore();
    EXPECT_FALSE(s.failureNotificationsEnabled());
    EXPECT_FALSE(stored(failureKey));
    // Neither toggle is on here, success having no stored value, so preparing has nothing to ask
    // permission for.
    test::runTask(s.prepareNotifications());
    EXPECT_EQ(notifier.authorizationRequests, 0);
    EXPECT_FALSE(s.errorMessage());
}

TEST_F(GeneralSettingsStoreTest, ReadsLaunchAtLoginFromTheDesktop) {
    loginItem.enabled = true;
    EXPECT_TRUE(makeStore().launchAtLoginEnabled());
}

// In all three outcomes both toggles stay on, in memory and in the file; the permission flag and
// the message are what differ. A refusal sets both, a thrown request sets the message alone.
TEST_F(GeneralSettingsStoreTest, PreparingNotifications) {
    const struct {
        const char* name;
        Authorization answer;
        bool failuresAfter;
        bool successesAfter;
        bool requiresPermission;
        std::optional<QString> message;
    } cases[] = {
        {"granted", Authorization::granted, true, true, false, std::nullopt},
        // No server yet (it may start after us at login): the user's choice is kept.
        {"no server", Authorization::denied, true, true, true, refusedMessage},
        {"the request throws", Authorization::throws, true, true, false,
         QStringLiteral("The notification service did not answer.")},
    };
    for (const auto& c : cases) {
        defaults->set(failureKey, true);
        defaults->set(successKey, true);
        notifier.authorization = c.answer;
        notifier.authorizationRequests = 0;
        auto& s = makeStore();
        test::runTask(s.prepareNotifications());
        // One request covers both toggles, although both are on.
        EXPECT_EQ(notifier.authorizationRequests, 1) << c.name;
        EXPECT_EQ(s.failureNotificationsEnabled(), c.failuresAfter) << c.name;
        EXPECT_EQ(s.successNotificationsEnabled(), c.successesAfter) << c.name;
        EXPECT_EQ(stored(failureKey), c.failuresAfter) << c.name;
        EXPECT_EQ(stored(successKey), c.successesAfter) << c.name;
        EXPECT_EQ(s.notificationsRequireSystemPermission(), c.requiresPermission) << c.name;
        EXPECT_EQ(s.errorMessage(), c.message) << c.name;
    }
}

// The cases share one settings file: the first leaves a stored true for success, so the second
// begins with it and the third goes from a stored true to false.
TEST_F(GeneralSettingsStoreTest, TurningAToggleOnAsksAndEndsOnOnlyWhenAllowed) {
    const struct {
        const char* name;
        Authorization answer;
        bool on;
        bool requiresPermission;
        std::optional<QString> message;
    } cases[] = {
        {"granted clears an earlier message", Authorization::granted, true, false, std::nullopt},
        {"no server", Authorization::denied, true, true, refusedMessage},
        {"the request throws", Authorization::throws, false, false,
         QStringLiteral("The notification service did not answer.")},
    };
    for (const auto& c : cases) {
        auto& s = makeStore();
        loginItem.failRegister = true;
        s.setLaunchAtLogin(true); // leaves a message behind
        ASSERT_TRUE(s.errorMessage());
        notifier.authorization = c.answer;
        QSignalSpy changes(&s, &GeneralSettingsStore::successNotificationsEnabledChanged);

        test::runTask(s.setNotificationsEnabled(true, Kind::success));
        EXPECT_EQ(s.successNotificationsEnabled(), c.on) << c.name;
        EXPECT_EQ(stored(successKey), c.on) << c.name;
        EXPECT_EQ(s.notificationsRequireSystemPermission(), c.requiresPermission) << c.name;
        EXPECT_EQ(s.errorMessage(), c.message) << c.name;
        // Exactly one signal per call, also in the second case, where true was already on file.
        EXPECT_EQ(changes.count(), 1) << c.name;
        EXPECT_TRUE(s.failureNotificationsEnabled()) << c.name; // the other toggle is left alone
    }
}

TEST_F(GeneralSettingsStoreTest, TurningAToggleOffNeverAsksAndKeepsTheMessage) {
    notifier.authorization = Authorization::denied;
    auto& s = makeStore();
    test::runTask(s.prepareNotifications());
    ASSERT_EQ(s.errorMessage(), refusedMessage);
    notifier.authorizationRequests = 0;
    // Makes sure a true is on file, so that the stored false below can only come from the call
    // under test.
    defaults->set(failureKey, true);

    test::runTask(s.setNotificationsEnabled(false, Kind::failure));
    EXPECT_EQ(notifier.authorizationRequests, 0);
    EXPECT_FALSE(s.failureNotificationsEnabled());
    EXPECT_FALSE(stored(failureKey));
    EXPECT_EQ(s.errorMessage(), refusedMessage);
    EXPECT_TRUE(s.notificationsRequireSystemPermission());
}

TEST_F(GeneralSettingsStoreTest, LaunchAtLoginFollowsTheDesktopsAnswer) {
    auto& s = makeStore();
    QSignalSpy changes(&s, &GeneralSettingsStore::launchAtLoginEnabledChanged);

    s.setLaunchAtLogin(true);
    EXPECT_TRUE(s.launchAtLoginEnabled());
    EXPECT_EQ(loginItem.registerCalls, 1);
    EXPECT_FALSE(s.errorMessage());

    // A failed removal leaves the item enabled, and the store shows what the item reports, not
    // what was asked for.
    loginItem.failUnregister = true;
    s.setLaunchAtLogin(false);
    EXPECT_TRUE(s.launchAtLoginEnabled()); // still registered
    EXPECT_EQ(s.errorMessage(), QStringLiteral("Could not remove the autostart entry."));

    loginItem.failUnregister = false;
    s.setLaunchAtLogin(false);
    EXPECT_FALSE(s.launchAtLoginEnabled());
    EXPECT_EQ(loginItem.unregisterCalls, 2);
    // The switch reads off now: the earlier failure beside it would be wrong.
    EXPECT_FALSE(s.errorMessage());
    // One signal for each of the three calls, the failed one included: the value stayed true
    // there, but a switch the user has already flipped needs the signal to read it again.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(GeneralSettingsStoreTest, ALoginItemSuccessLeavesAMessageOfTheNotificationsAlone) {
    notifier.authorization = Authorization::denied;
    auto& s = makeStore();
    test::runTask(s.prepareNotifications());
    ASSERT_EQ(s.errorMessage(), refusedMessage);
    // The message belongs to the refused notifications, so a login item that registers without
    // trouble must not clear it.
    s.setLaunchAtLogin(true);
    EXPECT_TRUE(s.launchAtLoginEnabled());
    EXPECT_EQ(s.errorMessage(), refusedMessage);
}

TEST_F(GeneralSettingsStoreTest, ANotificationServerStartingLateTurnsNotificationsBackOn) {
    defaults->set(successKey, true);
    notifier.authorization = Authorization::denied;
    auto& s = makeStore();
    test::runTask(s.prepareNotifications());
    ASSERT_TRUE(s.notificationsRequireSystemPermission());
    EXPECT_TRUE(stored(failureKey));
    EXPECT_TRUE(stored(successKey));

    // Undoes what the refusal left behind, the flag and its message. The toggles were kept on all
    // along, so no choice has to be recovered.
    s.notificationServiceAppeared();
    EXPECT_FALSE(s.notificationsRequireSystemPermission());
    EXPECT_FALSE(s.errorMessage());
    EXPECT_TRUE(s.failureNotificationsEnabled());
    EXPECT_TRUE(s.successNotificationsEnabled());

    // A server that appears leaves any other message where it is.
    loginItem.failRegister = true;
    s.setLaunchAtLogin(true);
    const auto message = s.errorMessage();
    ASSERT_TRUE(message);
    s.notificationServiceAppeared();
    EXPECT_EQ(s.errorMessage(), message);
}

// A desktop that takes the entry but does not enable it (awaiting approval, say).
class PendingLoginItem final : public LoginItem {
public:
    void registerItem() override {}
    void unregisterItem() override {}
    bool isEnabled() const override { return false; }
};

TEST_F(GeneralSettingsStoreTest, ARegistrationTheDesktopDoesNotEnableReadsOff) {
    PendingLoginItem pending;
    // Built here because makeStore() passes the fixture's fake. pending is declared first and so
    // outlives the store.
    GeneralSettingsStore s(*defaults, notifier, pending);
    s.setLaunchAtLogin(true);
    // Registering raised no error, so there is no message, yet the value comes from isEnabled()
    // and stays false.
    EXPECT_FALSE(s.launchAtLoginEnabled());
    EXPECT_FALSE(s.errorMessage());
}

} // namespace
