/*
 * Checks how a deployment snapshot becomes a desktop notification, at two depths. The first three
 * tests put UserNotificationService on a fake center that records the content it is handed, so
 * title, body, link and identifier can be compared without a desktop. The last one swaps in the
 * Freedesktop center and follows the content over a private bus to a server, then sends a click
 * back. The service calls are coroutines, so test::runTask drives each to its result or exception.
 */
#include "Deployments/UserNotificationService.h"
#include "Platform/UI/FreedesktopNotificationCenter.h"

#include "Support/FakePlatform.h"
#include "Support/PrivateBus.h"
#include "Support/QtPrinters.h"
#include "Support/RunTask.h"
#include "Support/TestNotificationServer.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers from the event loop, like the D-Bus one.
class FakeNotificationCenter final : public NotificationCenter {
public:
    QCoro::Task<bool> isAuthorized() override {
        co_await later();
        co_return authorized;
    }
    QCoro::Task<void> add(NotificationContent content) override {
        co_await later();
        // Recorded before the throw, so content the center refuses still shows up in added.
        added << content;
        if (failWith)
            throw NotificationError(*failWith);
    }

    bool authorized = true;
    std::optional<QString> failWith;
    QList<NotificationContent> added;

private:
    // The timer lives in the coroutine frame and so outlasts the suspension. A zero timeout fires
    // on the next turn of the event loop, which means whoever awaits this needs a running loop.
    static QCoro::Task<void> later() {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
};

DeploymentSnapshot snapshot(DeploymentState state) {
    DeploymentSnapshot d;
    // First half of the expected identifiers: this ID in state failure gives DE_kwDOA1:failure.
    d.id = QStringLiteral("DE_kwDOA1");
    d.repositoryNodeID = QStringLiteral("R_1");
    d.repositoryName = QStringLiteral("web");
    d.repositoryURL = QUrl(QStringLiteral("https://github.com/octo/web"));
    d.environment = QStringLiteral("production");
    d.commitOID = QStringLiteral("abc123");
    d.state = state;
    return d;
}

} // namespace

TEST(DeploymentNotifierTest, ContentFollowsTheResultTable) {
    enum class Kind { failure, success };
    struct Case {
        const char* name;
        Kind kind;
        // An error goes through notifyFailure like a failure, yet its identifier keeps its own
        // state name, DE_kwDOA1:error.
        DeploymentState state;
        // Null and empty differ: without a description the body falls back to a stock sentence,
        // while an empty one stays empty.
        std::optional<QString> description;
        std::optional<QUrl> logURL;
        QUrl repositoryURL;
        QString title;
        QString body;
        // The log URL wins when there is one. Otherwise it is the repository URL plus
        // /deployments, with no doubled slash when that URL already ends in one.
        QString url;
        QString identifier;
    };
    const QUrl repo("https://github.com/octo/web");
    const QUrl log("https://github.com/octo/web/actions/runs/7/job/9?pr=1");
    const Case cases[] = {
        {"failure with description and log", Kind::failure, DeploymentState::failure, "Build broke", log,
         repo, "web failed", "Build broke", "https://github.com/octo/web/actions/runs/7/job/9?pr=1",
         "DE_kwDOA1:failure"},
        {"error without either", Kind::failure, DeploymentState::error, std::nullopt, std::nullopt, repo,
         "web failed", "The deployment did not complete successfully.",
         "https://github.com/octo/web/deployments", "DE_kwDOA1:error"},
        {"success with an empty description", Kind::success, DeploymentState::success, "", std::nullopt, repo,
         "web deployed", "", "https://github.com/octo/web/deployments", "DE_kwDOA1:success"},
        {"success without either, repository URL ending in a slash", Kind::success, DeploymentState::success,
         std::nullopt, std::nullopt, QUrl("https://github.com/octo/web/"), "web deployed",
         "The deployment completed successfully.", "https://github.com/octo/web/deployments",
         "DE_kwDOA1:success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNotificationCenter center;
        UserNotificationService service(center);
        DeploymentSnapshot d = snapshot(c.state);
        d.statusDescription = c.description;
        d.logURL = c.logURL;
        d.repositoryURL = c.repositoryURL;
        test::runTask(c.kind == Kind::failure ? service.notifyFailure(d) : service.notifySuccess(d));
        ASSERT_EQ(center.added.size(), 1);
        const NotificationContent& n = center.added[0];
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.subtitle, "production");
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.url, c.url);
        EXPECT_EQ(n.identifier, c.identifier);
    }
}

TEST(DeploymentNotifierTest, AuthorizationIsTheCentersAnswer) {
    for (const bool authorized : {true, false}) {
        FakeNotificationCenter center;
        center.authorized = authorized;
        UserNotificationService service(center);
        EXPECT_EQ(test::runTask(service.requestAuthorizationIfNeeded()), authorized);
    }
}

TEST(DeploymentNotifierTest, CenterErrorsReachTheCaller) {
    FakeNotificationCenter center;
    center.failWith = QStringLiteral("refused");
    UserNotificationService service(center);
    EXPECT_THROW(test::runTask(service.notifySuccess(snapshot(DeploymentState::success))), NotificationError);
    EXPECT_THROW(test::runTask(service.notifyFailure(snapshot(DeploymentState::failure))), NotificationError);
}

// The whole way to a notification server: what the desktop finally shows.
TEST(DeploymentNotifierTest, FailureReachesTheDesktopServerAndAClickOpensTheDeploymentsPage) {
    // Declared first and so destroyed last: the server and the center are both built on its
    // connection.
    test::PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no private D-Bus for the notification tests: " << bus.errorText().toStdString();
    test::TestNotificationServer server(bus.connection(), {"body", "body-markup", "actions"});
    ASSERT_TRUE(server.registerOnBus());

    test::FakeWorkspace workspace;
    FreedesktopNotificationCenter center(bus.connection(), workspace, "io.github.vantrel.Vantrel",
                                         "io.github.vantrel.Vantrel");
    UserNotificationService service(center);
    DeploymentSnapshot d = snapshot(DeploymentState::failure);
    // Holds markup characters: the server announces body-markup, so they must arrive escaped,
    // below the environment on a line of its own.
    d.statusDescription = QStringLiteral("Check <main> & retry");

    test::runTask(service.notifyFailure(d));
    // Same ID and state, hence the same identifier: the server records a second call, but that one
    // names the first notification as the one to replace.
    test::runTask(service.notifyFailure(d));

    ASSERT_EQ(server.calls().size(), 2);
    EXPECT_EQ(server.calls()[0].appName, "Vantrel");
    EXPECT_EQ(server.calls()[0].summary, "web failed");
    EXPECT_EQ(server.calls()[0].body, "production\nCheck &lt;main&gt; &amp; retry");
    EXPECT_EQ(server.calls()[1].replacesId, server.calls()[0].id) << "the same key replaces";

    server.invokeAction(server.calls()[0].id);
    // The action comes back over the bus, so the opened URL has to be waited for. The snapshot was
    // given no log URL, which is why the deployments page opens.
    ASSERT_TRUE(test::waitUntil([&] { return !workspace.opened.isEmpty(); }));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("https://github.com/octo/web/deployments")});
}
