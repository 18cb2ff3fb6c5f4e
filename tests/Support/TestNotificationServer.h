#pragma once
// A notification server for tests: owns org.freedesktop.Notifications on a bus, records every
// Notify call and can report clicks and closes the way a desktop does.
//
//     test::PrivateBus bus;                       // or any connected QDBusConnection
//     ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
//     test::TestNotificationServer server(bus.connection(), {"body", "body-markup", "actions"});
//     ASSERT_TRUE(server.registerOnBus());
//     ... post through the app's notification center ...
//     ASSERT_TRUE(test::waitUntil([&] { return server.calls().size() == 1; }));
//     server.invokeAction(server.calls()[0].id);  // the user clicked it
//
// Ids count up from 1; Notify with a replaces_id this server issued answers that id again.
// Notify is answered from the event loop, like a real server in another process.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace test {

class TestNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // what the server answered
    };

    explicit TestNotificationServer(QDBusConnection connection,
                                    QStringList capabilities = {QStringLiteral("body"),
                                                                QStringLiteral("body-markup"),
                                                                QStringLiteral("actions")},
                                    QObject* parent = nullptr);
    ~TestNotificationServer() override;

    // Exports the object and takes the name; false when the bus is missing or the name is taken.
    bool registerOnBus();
    // Gives the name up again (a server that went away).
    void unregister();
    bool isRegistered() const { return m_registered; }

    const QList<Call>& calls() const { return m_calls; }
    QList<uint> closedIds() const { return m_closedIds; }
    void setCapabilities(QStringList capabilities) { m_capabilities = std::move(capabilities); }
    // From now on Notify answers with this D-Bus error; an empty name answers normally again.
    void setNotifyError(QString errorName, QString errorMessage);
    // How often GetCapabilities was asked.
    int capabilityRequests() const { return m_capabilityRequests; }

    // Emits ActionInvoked(id, actionKey), as a click on the notification does.
    void invokeAction(uint id, const QString& actionKey = QStringLiteral("default"));
    // Emits NotificationClosed(id, reason); 2 = dismissed by the user.
    void closeNotification(uint id, uint reason = 2);

public Q_SLOTS:
    // The D-Bus interface.
    Q_SCRIPTABLE uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                             const QString& summary, const QString& body, const QStringList& actions,
                             const QVariantMap& hints, int expire_timeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
    Q_SCRIPTABLE void CloseNotification(uint id);

Q_SIGNALS:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& action_key);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_connection;
    QStringList m_capabilities;
    QList<Call> m_calls;
    QList<uint> m_closedIds;
    QString m_errorName;
    QString m_errorMessage;
    uint m_nextId = 1;
    int m_capabilityRequests = 0;
    bool m_registered = false;
};

} // namespace test
