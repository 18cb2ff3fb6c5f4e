/*
 * Runs the notification center against a fake notification server on a private D-Bus, so no real
 * desktop is involved. A test starts a server with chosen capabilities, builds a center on the
 * same bus, drives its asynchronous calls to completion with runTask, and then inspects the calls
 * the server recorded. Clicks travel the other way: the server emits an action signal and the test
 * waits until the fake workspace has recorded an opened URL. The authorization tests vary when, or
 * whether, a server owns the name.
 */
#include "Platform/UI/FreedesktopNotificationCenter.h"

#include "Support/FakePlatform.h"
#include "Support/PrivateBus.h"
#include "Support/QtPrinters.h"
#include "Support/RunTask.h"
#include "Support/TestNotificationServer.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using test::TestNotificationServer;

namespace {

const QString kIcon = QStringLiteral("io.github.vantrel.Vantrel");
// Differs from the icon name on purpose of the checks: passing one where the other belongs would
// be noticed.
const QString kDesktopEntry = QStringLiteral("io.github.vantrel.Vantrel-test");

// Builds a notification with fixed title "web failed" and subtitle "production". The identifier
// decides whether a later post replaces an earlier one, and the URL is what a click should open.
NotificationContent content(QString identifier, QString body = QStringLiteral("Build broke"),
                            QString url = QStringLiteral("https://github.com/octo/web/actions/runs/7")) {
    return {std::move(identifier), QStringLiteral("web failed"), QStringLiteral("production"),
            std::move(body), std::move(url)};
}

} // namespace

// Sees every ActionInvoked on a connection, whoever sent it.
class ActionSpy : public QObject {
    Q_OBJECT
public:
    // Raised by the slot while the event loop runs, so tests poll it with waitUntil.
    int seen = 0;
public Q_SLOTS:
    void onAction(uint, const QString&) { ++seen; }
};

class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    // Without a bus the tests are skipped rather than failed, and the reason is reported. A skip
    // in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!bus.start())
            GTEST_SKIP() << "no private D-Bus for the notification tests: " << bus.errorText().toStdString();
    }

    // Registers the server before returning, so a center created afterwards finds the name already
    // owned. Without an explicit connection it uses the fixture's own. The caller has to keep the
    // returned object for as long as the server should answer.
    std::unique_ptr<TestNotificationServer> startServer(QStringList capabilities,
                                                        std::optional<QDBusConnection> connection = {}) {
        auto server = std::make_unique<TestNotificationServer>(connection.value_or(bus.connection()),
                                                               std::move(capabilities));
        EXPECT_TRUE(server->registerOnBus());
        return server;
    }

    // The short default timeout keeps tests quick. Those that rely on a server being found or
    // arriving pass a longer one.
    std::unique_ptr<FreedesktopNotificationCenter> makeCenter(std::chrono::milliseconds timeout = 200ms) {
        return std::make_unique<FreedesktopNotificationCenter>(bus.connection(), workspace, kIcon,
                                                               kDesktopEntry, timeout);
    }

    // Centers and servers are locals of the test bodies, so they are destroyed before the bus and
    // the workspace they work with.
    test::PrivateBus bus;
    test::FakeWorkspace workspace;
};

TEST_F(FreedesktopNotificationCenterTest, PostsOneCallWithTheAppsNameIconHintsAndLines) {
    auto server = startServer({QStringLiteral("body"), QStringLiteral("actions")});
    auto center = makeCenter();

    test::runTask(center->add(content(QStringLiteral("D_1:failure"))));

    // Fatal, because the next line indexes the list and an empty one must not get that far.
    ASSERT_EQ(server->calls().size(), 1);
    const auto& call = server->calls()[0];
    EXPECT_EQ(call.appName, "Vantrel");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, kIcon);
    EXPECT_EQ(call.summary, "web failed");
    // Subtitle and body are joined by a newline, while the title travels separately as the
    // summary.
    EXPECT_EQ(call.body, "production\nBuild broke");
    // In the notification protocol -1 leaves the expiry time to the server.
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), kDesktopEntry);
    const QVariant urgency = call.hints.value("urgency");
    // The notification protocol defines urgency as a byte. An int holding 1 would pass the value
    // check below yet go out with another D-Bus type, so the type is tested on its own.
    EXPECT_EQ(urgency.metaType(), QMetaType::fromType<uchar>()) << urgency.typeName();
    EXPECT_EQ(urgency.toInt(), 1);
}

TEST_F(FreedesktopNotificationCenterTest, CapabilitiesShapeBodyActionsAndSound) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
        QStringList actions;
        bool sound;
    };
    // Contains all five characters that markup needs escaped. They become entities only when the
    // server announces body-markup; otherwise the text must arrive untouched, or users would see
    // the entities.
    const QString raw = QStringLiteral("<b>& \"quoted\" it's");
    const Case cases[] = {
        {"markup",
         {"body", "body-markup", "actions"},
         "production\n&lt;b&gt;&amp; &quot;quoted&quot; it&apos;s",
         {"default", "Open"},
         false},
        {"plain", {"body"}, "production\n" + raw, {}, false},
        {"plain with sound", {"body", "sound", "actions"}, "production\n" + raw, {"default", "Open"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and a new center for each case: the center asks for capabilities once per
        // server, and the call count of 1 below relies on an empty record.
        auto server = startServer(c.capabilities);
        auto center = makeCenter();
        test::runTask(center->add(content(QStringLiteral("D_1:failure"), raw)));
        ASSERT_EQ(server->calls().size(), 1);
        const auto& call = server->calls()[0];
        EXPECT_EQ(call.summary, "web failed");
        EXPECT_EQ(call.body, c.body);
        // Actions are a flat list of key and label pairs. They are sent only to a server that
        // announces actions, so the plain case expects an empty list.
        EXPECT_EQ(call.actions, c.actions);
        // Without the sound capability the hint has to be missing altogether, not merely empty.
        EXPECT_EQ(call.hints.contains("sound-name"), c.sound);
        if (c.sound) {
            EXPECT_EQ(call.hints.value("sound-name").toString(), "message-new-instant");
        }
    }
}

TEST_F(FreedesktopNotificationCenterTest, EmptyLinesAreLeftOut) {
    auto server = startServer({QStringLiteral("body")});
    auto center = makeCenter();
    // An explicit null string replaces the default body, leaving the subtitle as the only line.
    NotificationContent noBody = content(QStringLiteral("D_1:success"), QString());
    test::runTask(center->add(noBody));
    NotificationContent noSubtitle = content(QStringLiteral("D_2:success"));
    noSubtitle.subtitle.clear();
    test::runTask(center->add(noSubtitle));
    ASSERT_EQ(server->calls().size(), 2);
    // Neither result has a leading or trailing newline: the separator appears only between two
    // lines that both have text.
    EXPECT_EQ(server->calls()[0].body, "production");
    EXPECT_EQ(server->calls()[1].body, "Build broke");
}

TEST_F(FreedesktopNotificationCenterTest, RepeatedIdentifierReplacesUntilTheServerChanges) {
    auto server = startServer({QStringLiteral("body")});
    auto center = makeCenter();

    test::runTask(center->add(content(QStringLiteral("D_1:failure"))));
    test::runTask(center->add(content(QStringLiteral("D_2:failure"))));
    // D_2 was posted in between, so the replacement has to be looked up by identifier and not
    // taken from the most recent post.
    test::runTask(center->add(content(QStringLiteral("D_1:failure"), QStringLiteral("Still broken"))));

    ASSERT_EQ(server->calls().size(), 3);
    EXPECT_EQ(server->calls()[1].replacesId, 0u);
    // The third call must name the id the server gave the first, and the server then keeps that
    // id.
    EXPECT_EQ(server->calls()[2].replacesId, server->calls()[0].id);
    EXPECT_EQ(server->calls()[2].id, server->calls()[0].id);
    EXPECT_EQ(server->capabilityRequests(), 1) << "capabilities are asked once";

    // Another server numbers its notifications on its own: an old id would replace a stranger's.
    server->unregister();
    // Created before the successor starts, so its appearance cannot be missed.
    QSignalSpy appeared(center.get(), &FreedesktopNotificationCenter::serverAppeared);
    // The successor sits on a connection of its own and so has a different unique bus name, which
    // is how one server can be told from another.
    auto successor = startServer({QStringLiteral("body"), QStringLiteral("actions")},
                                 bus.connectAnother(QStringLiteral("successor")));
    // The center learns of the change through the event loop. Posting before that could still use
    // the old server's ids and capabilities.
    ASSERT_TRUE(test::waitUntil([&] { return appeared.count() == 1; }));
    test::runTask(center->add(content(QStringLiteral("D_1:failure"))));
    ASSERT_EQ(successor->calls().size(), 1);
    // D_1 was known to the first server, yet it is posted as new: ids do not carry over.
    EXPECT_EQ(successor->calls()[0].replacesId, 0u);
    EXPECT_EQ(successor->calls()[0].actions, QStringList({"default", "Open"})) << "capabilities asked again";
}

TEST_F(FreedesktopNotificationCenterTest, ClickOpensExactlyTheStoredUrl) {
    auto server = startServer({QStringLiteral("body"), QStringLiteral("actions")});
    auto center = makeCenter();
    const QString urls[] = {QStringLiteral("https://github.com/octo/web/actions/runs/7?check=1#log"),
                            QStringLiteral("javascript:alert(1)")};
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        // Emptied for each round, since the wait below would otherwise be satisfied by the URL of
        // the previous one.
        workspace.opened.clear();
        // The URL doubles as the identifier, so the second post is a new notification and not a
        // replacement of the first.
        test::runTask(center->add(content(url, QStringLiteral("Build broke"), url)));
        server->invokeAction(server->calls().last().id);
        ASSERT_TRUE(test::waitUntil([&] { return !workspace.opened.isEmpty(); }));
        // The stored URL must come through unaltered, query and fragment included, and be opened
        // exactly once.
        EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl(url)});
    }
}

TEST_F(FreedesktopNotificationCenterTest, OnlyTheIssuingServerClickingAKnownNotificationOpensIt) {
    auto server = startServer({QStringLiteral("body"), QStringLiteral("actions")});
    auto center = makeCenter();
    test::runTask(
        center->add(content(QStringLiteral("closed"), {}, QStringLiteral("https://example.com/closed"))));
    test::runTask(
        center->add(content(QStringLiteral("open"), {}, QStringLiteral("https://example.com/open"))));
    test::runTask(
        center->add(content(QStringLiteral("marker"), {}, QStringLiteral("https://example.com/marker"))));
    // The server's record is in posting order, which ties each id to its identifier.
    const uint closedId = server->calls()[0].id;
    const uint openId = server->calls()[1].id;
    const uint markerId = server->calls()[2].id;

    // A stranger on the bus claims a click on a notification the center knows.
    ActionSpy spy;
    // The empty service name matches any sender, so this spy hears the stranger's signal as well
    // as the server's.
    ASSERT_TRUE(bus.connection().connect(QString(), "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", "ActionInvoked", &spy,
                                         SLOT(onAction(uint, QString))));
    // A separate connection has its own unique name, and that sender name is all that sets this
    // signal apart from a real click.
    QDBusConnection stranger = bus.connectAnother(QStringLiteral("stranger"));
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "ActionInvoked");
    forged << openId << QStringLiteral("default");
    ASSERT_TRUE(stranger.send(forged));
    // Waiting for the spy shows that the signal really was delivered on this connection. Otherwise
    // the test could pass merely because it had not arrived yet.
    ASSERT_TRUE(test::waitUntil([&] { return spy.seen == 1; }));

    // Closing comes first, so the click that follows refers to a notification the center should
    // have forgotten.
    server->closeNotification(closedId);
    server->invokeAction(closedId);
    // A known id with an action key other than "default" must open nothing, and neither must an id
    // that was not handed out, such as 4242.
    server->invokeAction(openId, QStringLiteral("dismiss"));
    server->invokeAction(4242);
    // Signals of one sender arrive in order: once the marker is opened, the others were handled.
    server->invokeAction(markerId);
    ASSERT_TRUE(test::waitUntil([&] { return !workspace.opened.isEmpty(); }));
    // Comparing the whole list proves both halves: the marker opened, and none of the earlier
    // signals added a URL.
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("https://example.com/marker")});
}

TEST_F(FreedesktopNotificationCenterTest, ServerErrorIsThrownWithItsMessage) {
    auto server = startServer({QStringLiteral("body")});
    server->setNotifyError("org.freedesktop.Notifications.Error.ExcessNotificationGeneration",
                           "Too many notifications");
    auto center = makeCenter();
    try {
        test::runTask(center->add(content(QStringLiteral("D_1:failure"))));
        // Reached only when add() returns normally, which would mean the server's error was
        // swallowed.
        FAIL() << "expected NotificationError";
    } catch (const NotificationError& error) {
        // The message is the server's text alone, while the description may wrap it in more words.
        EXPECT_EQ(error.message(), "Too many notifications");
        EXPECT_TRUE(error.description().contains("Too many notifications"));
    }
}

// Nobody owns the notification name on this bus, so the post cannot be delivered and has to end in
// an exception rather than be dropped silently.
TEST_F(FreedesktopNotificationCenterTest, PostingWithoutAServerThrows) {
    auto center = makeCenter();
    EXPECT_THROW(test::runTask(center->add(content(QStringLiteral("D_1:failure")))), NotificationError);
}

TEST_F(FreedesktopNotificationCenterTest, AuthorizedWhenAServerOwnsTheName) {
    auto server = startServer({QStringLiteral("body")});
    auto center = makeCenter(5s);
    EXPECT_TRUE(test::runTask(center->isAuthorized()));
}

TEST_F(FreedesktopNotificationCenterTest, NotAuthorizedAfterTheWaitWhenNoServerComes) {
    // A server that left counts as none.
    startServer({QStringLiteral("body")})->unregister();
    auto center = makeCenter(200ms);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(test::runTask(center->isAuthorized()));
    // The lower bound shows that the center waited for a server instead of answering at once. It
    // is 190 and not 200 because a coarse Qt timer may fire up to 5% early, which is 10 ms here.
    EXPECT_GE(elapsed.elapsed(), 190);
}

TEST_F(FreedesktopNotificationCenterTest, AuthorizedWhenAServerAppearsDuringTheWait) {
    auto center = makeCenter(10s);
    std::unique_ptr<TestNotificationServer> server;
    // Fires inside the event loop that runs while the task is awaited. The server is stored in the
    // outer variable so that it outlives the callback.
    QTimer::singleShot(50, [&] { server = startServer({QStringLiteral("body")}); });
    EXPECT_TRUE(test::runTask(center->isAuthorized()));
    // Confirms that the timer did run and the server is still registered, so the positive answer
    // came from its arrival during the wait.
    ASSERT_TRUE(server && server->isRegistered());
}

// Written without the fixture because the activatable service has to be declared before the bus
// starts, and the fixture starts its bus during setup.
TEST(FreedesktopNotificationCenterActivation, AuthorizedWhenTheNameIsActivatable) {
    test::PrivateBus bus;
    bus.addActivatableService(QStringLiteral("org.freedesktop.Notifications"));
    if (!bus.start())
        GTEST_SKIP() << "no private D-Bus for the notification tests: " << bus.errorText().toStdString();
    test::FakeWorkspace workspace;
    FreedesktopNotificationCenter center(bus.connection(), workspace, kIcon, kDesktopEntry, 5s);
    // No server is started by this test: a name the bus could launch on demand is enough to count
    // as authorized.
    EXPECT_TRUE(test::runTask(center.isAuthorized()));
}

#include "FreedesktopNotificationCenterTest.moc"
