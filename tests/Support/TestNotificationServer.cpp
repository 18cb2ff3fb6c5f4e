/*
 * Answers the desktop notification interface on a given bus connection, so a test can see what was
 * posted and play the user's part. registerOnBus() has to succeed before calls arrive. From then
 * on Notify fills m_calls, the list tests read back, and picks the id that invokeAction() and
 * closeNotification() later take. Closed ids are kept as well, because they decide whether a
 * replaces_id still counts.
 */
#include "TestNotificationServer.h"

#include <QDBusConnectionInterface>

namespace test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

TestNotificationServer::TestNotificationServer(QDBusConnection connection, QStringList capabilities,
                                               QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_capabilities(std::move(capabilities)) {}

TestNotificationServer::~TestNotificationServer() {
    unregister();
}

bool TestNotificationServer::registerOnBus() {
    if (m_registered)
        return true;
    if (!m_connection.isConnected())
        return false;
    // The object goes up before the name, so a client that sees the name appear finds something at
    // the path. If the name is refused, the object is taken down again and a later attempt starts
    // fresh.
    if (!m_connection.registerObject(kPath, this, QDBusConnection::ExportScriptableContents))
        return false;
    if (!m_connection.registerService(kService)) {
        m_connection.unregisterObject(kPath);
        return false;
    }
    m_registered = true;
    return true;
}

void TestNotificationServer::unregister() {
    if (!m_registered)
        return;
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(kPath);
    m_registered = false;
}

void TestNotificationServer::setNotifyError(QString errorName, QString errorMessage) {
    m_errorName = std::move(errorName);
    m_errorMessage = std::move(errorMessage);
}

void TestNotificationServer::invokeAction(uint id, const QString& actionKey) {
    Q_EMIT ActionInvoked(id, actionKey);
}

void TestNotificationServer::closeNotification(uint id, uint reason) {
    // Noted before the signal, so a receiver that looks at closedIds() already finds the id. From
    // here on a Notify that wants to replace it gets a new id.
    m_closedIds << id;
    Q_EMIT NotificationClosed(id, reason);
}

uint TestNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expire_timeout) {
    Call call{app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, 0};
    if (!m_errorName.isEmpty()) {
        // Refused calls are recorded too, with id 0. The 0 returned below is not sent, since
        // sendErrorReply() has already answered the caller.
        m_calls << call;
        sendErrorReply(m_errorName, m_errorMessage);
        return 0;
    }
    // Like real servers: an id this server issued is replaced in place, anything else is new.
    const bool known = replaces_id != 0 && replaces_id < m_nextId && !m_closedIds.contains(replaces_id);
    // With m_nextId at 3 and id 1 closed, replaces_id 2 answers 2, while 0, 1 or 7 answer 3 and
    // move m_nextId to 4.
    call.id = known ? replaces_id : m_nextId++;
    m_calls << call;
    return call.id;
}

QStringList TestNotificationServer::GetCapabilities() {
    ++m_capabilityRequests;
    return m_capabilities;
}

QString TestNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& spec_version) {
    vendor = QStringLiteral("Vantrel tests");
    version = QStringLiteral("1.0");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("TestNotificationServer");
}

void TestNotificationServer::CloseNotification(uint id) {
    // Reason 3 in the notification specification means closed by a CloseNotification call.
    closeNotification(id, 3);
}

} // namespace test
