// The running app on the session bus, as a status bar or a script sees it from a connection of
// its own: the name, the properties and their change signal, the methods and their errors.

#include "App/VantrelDBusService.h"
#include "App/StatusCommand.h"
#include "Features/Settings/SettingsView.h"

#include "Support/AppHarness.h"
#include "Support/QtPrinters.h"
#include "Support/ScenarioWithTokens.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QTabWidget>

// Every PropertiesChanged the client's connection receives.
class PropertiesRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    int deploymentSignals = 0;

public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == QLatin1String(VantrelDBusService::interfaceName))
            changes.append(changed);
    }
    void deploymentsChanged() { ++deploymentSignals; }
};

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_busAda0000000000000000000000000000"),
    QStringLiteral("ghr_busAda0000000000000000000000000000000000000000000000000000000000000000")};

// Two running, one failed.
QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"},
                         {"id": 3003, "full_name": "ada/tool"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -600,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -590}]},
          {"id": 5002, "repository": "ada/api", "createdAt": -300,
           "statuses": [{"state": "QUEUED", "createdAt": -290}]},
          {"id": 5003, "repository": "ada/tool", "environment": "staging", "createdAt": -3600,
           "statuses": [{"state": "FAILURE", "createdAt": -3500, "logUrl": "https://ci.example/5003"}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

} // namespace

class VantrelDBusServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!h.setUp(world()))
            GTEST_SKIP() << h.skipReason.toStdString();
        client = std::make_unique<QDBusConnection>(h.session->bus().connectAnother(QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
    }

    VantrelApp& launchPublished() {
        h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
        VantrelApp& app = h.launch();
        app.show();
        EXPECT_TRUE(test::waitUntil([&] { return app.busService() != nullptr; }, 5000));
        return app;
    }

    // The service lives in this thread: a blocking call would wait for itself.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            h.appId, QString::fromLatin1(VantrelDBusService::objectPath), interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client->asyncCall(message, 5000);
        EXPECT_TRUE(test::waitUntil([&] { return pending.isFinished(); }, 6000)) << method.toStdString();
        return pending.reply();
    }
    QDBusMessage callOwn(const QString& method, const QVariantList& arguments = {}) {
        return call(QString::fromLatin1(VantrelDBusService::interfaceName), method, arguments);
    }
    QVariantMap properties() {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                 {QString::fromLatin1(VantrelDBusService::interfaceName)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    test::AppHarness h;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(VantrelDBusServiceTest, OwnsTheNameAndAnnouncesEveryChangeOfState) {
    PropertiesRecorder recorder;
    const QString path = QString::fromLatin1(VantrelDBusService::objectPath);
    ASSERT_TRUE(client->connect(h.appId, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("PropertiesChanged"), &recorder,
                                SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(client->connect(h.appId, path, QString::fromLatin1(VantrelDBusService::interfaceName),
                                QStringLiteral("DeploymentsChanged"), &recorder, SLOT(deploymentsChanged())));
    VantrelApp& app = launchPublished();
    EXPECT_TRUE(client->interface()->isServiceRegistered(h.appId).value());
    ASSERT_TRUE(h.passEnded());
    ASSERT_EQ(app.deploymentMonitor().state().kind(), DeploymentMonitorState::Kind::ready);

    const QVariantMap values = properties();
    EXPECT_EQ(values.value(QStringLiteral("State")).toString(), QStringLiteral("ready"));
    EXPECT_EQ(values.value(QStringLiteral("StatusText")).toString(),
              QStringLiteral("Deployment in progress"));
    EXPECT_EQ(values.value(QStringLiteral("ActiveCount")).toUInt(), 2u);
    EXPECT_EQ(values.value(QStringLiteral("FailedCount")).toUInt(), 1u);

    // The signals arrived with what changed only, and the last one carries the state as it is.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !recorder.changes.isEmpty() &&
                   recorder.changes.last().value(QStringLiteral("State")) == QStringLiteral("ready");
        },
        3000));
    EXPECT_EQ(recorder.changes.last().value(QStringLiteral("ActiveCount")).toUInt(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.deploymentSignals > 0; }, 3000));

    // A pass that finds the same list announces nothing.
    const auto announced = recorder.changes.size();
    const int listSignals = recorder.deploymentSignals;
    ASSERT_TRUE(h.nextPass());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.changes.size(), announced);
    EXPECT_EQ(recorder.deploymentSignals, listSignals);

    // A deployment fails: one change, counts moved.
    ASSERT_TRUE(h.sim.setDeploymentState(5002, QStringLiteral("failure"), QString()));
    ASSERT_TRUE(h.nextPass());
    ASSERT_TRUE(test::waitUntil(
        [&] { return recorder.changes.size() > announced && recorder.deploymentSignals > listSignals; },
        3000));
    EXPECT_EQ(recorder.changes.last().value(QStringLiteral("FailedCount")).toUInt(), 2u);
    EXPECT_EQ(recorder.changes.last().value(QStringLiteral("ActiveCount")).toUInt(), 1u);
    EXPECT_FALSE(recorder.changes.last().contains(QStringLiteral("State")));
}

TEST_F(VantrelDBusServiceTest, GetDeploymentsIsTheStatusListNewestFirst) {
    launchPublished();
    ASSERT_TRUE(h.passEnded());
    const QDBusMessage reply = callOwn(QStringLiteral("GetDeployments"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QJsonArray list = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
    ASSERT_EQ(list.size(), 3);
    QStringList repositories;
    for (const QJsonValue& value : list)
        repositories << value.toObject().value(QStringLiteral("repository")).toString();
    EXPECT_EQ(repositories, (QStringList{"ada/api", "ada/site", "ada/tool"}));
    const QJsonObject failed = list.at(2).toObject();
    EXPECT_EQ(failed.value(QStringLiteral("environment")).toString(), QStringLiteral("staging"));
    EXPECT_EQ(failed.value(QStringLiteral("state")).toString(), QStringLiteral("failure"));
    EXPECT_EQ(failed.value(QStringLiteral("url")).toString(), QStringLiteral("https://ci.example/5003"));
    EXPECT_EQ(failed.value(QStringLiteral("commit")).toString().size(), 7);
    EXPECT_TRUE(failed.value(QStringLiteral("createdAt")).toString().endsWith(u'Z'));
}

TEST_F(VantrelDBusServiceTest, MethodsActAndAnUnknownPageIsAnErrorNamingThePages) {
    VantrelApp& app = launchPublished();
    ASSERT_TRUE(h.passEnded());

    QDBusMessage reply = callOwn(QStringLiteral("OpenSettings"), {QStringLiteral("billing")});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    for (const char* page : {"accounts", "repositories", "general"})
        EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(page))) << reply.errorMessage().toStdString();
    EXPECT_EQ(app.settingsWindow(), nullptr);

    reply = callOwn(QStringLiteral("OpenSettings"), {QStringLiteral("general")});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_TRUE(app.settingsWindow()->isVisible());
    EXPECT_EQ(app.settingsWindow()->findChild<QTabWidget*>()->currentIndex(), 2);

    // Refresh is the panel's button: a full refresh at once, outside the polling pause.
    const int before = h.graphQLRequests();
    EXPECT_EQ(callOwn(QStringLiteral("Refresh")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(test::waitUntil([&] { return h.graphQLRequests() > before; }, 5000));

    app.panel()->hide();
    EXPECT_EQ(callOwn(QStringLiteral("ShowPanel")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(app.panel()->isVisible());
}

TEST_F(VantrelDBusServiceTest, TheStatusCommandReadsTheRunningInstance) {
    launchPublished();
    ASSERT_TRUE(h.passEnded());
    // Same connection: Qt answers a call to one of its own names without the bus in between.
    const std::optional<StatusReport> report =
        StatusCommand::fetchLive(h.session->bus().connection(), h.appId);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->source, StatusReport::Source::live);
    EXPECT_EQ(report->line(), QStringLiteral("Deployment in progress: 2 active, 1 failed"));
    EXPECT_EQ(report->deployments.size(), 3);
    EXPECT_FALSE(StatusCommand::fetchLive(h.session->bus().connection(), h.appId + QStringLiteral("Gone")));
}

#include "VantrelDBusServiceTest.moc"
