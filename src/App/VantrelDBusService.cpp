/*
 * Keeps a D-Bus object in step with the deployment monitor. Property reads and GetDeployments take
 * their answer from the monitor at the moment of the call, and the action slots pass on to the
 * callbacks given at construction. Changes go the other way: monitor signals lead to one queued
 * announce(), which compares the present values with the last announced ones and sends the
 * differences. Until publish() has exported the object, announce() only moves that baseline
 * forward and sends nothing.
 */
#include "App/VantrelDBusService.h"

#include "App/StatusReport.h"
#include "Deployments/DeploymentMonitor.h"
#include "Features/MenuBar/MenuBarView.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonDocument>

// The monitor is kept by reference and read on every property access, so it must outlive this
// object.
VantrelDBusService::VantrelDBusService(DeploymentMonitor& monitor, Actions actions, QObject* parent)
    : QObject(parent), m_monitor(monitor), m_actions(std::move(actions)) {
    // The braced list deduces a single pointer type, so a signal with a different signature needs
    // its own connect.
    for (auto signal : {&DeploymentMonitor::stateChanged, &DeploymentMonitor::deploymentsChanged,
                        &DeploymentMonitor::isOfflineChanged})
        connect(&monitor, signal, this, &VantrelDBusService::scheduleAnnouncement);
    m_announced = properties();
    m_announcedDeployments = monitor.deployments();
}

VantrelDBusService::~VantrelDBusService() {
    if (!m_bus)
        return;
    // Empty when the name was never obtained; it may then belong to another process. The name goes
    // before the object, the reverse of publish(), so nobody finds the name without the object.
    if (!m_serviceName.isEmpty())
        m_bus->unregisterService(m_serviceName);
    m_bus->unregisterObject(QString::fromLatin1(objectPath));
}

const QStringList& VantrelDBusService::settingsPages() {
    static const QStringList pages{QStringLiteral("accounts"), QStringLiteral("repositories"),
                                   QStringLiteral("general")};
    return pages;
}

VantrelDBusService::Publication VantrelDBusService::publish(QDBusConnection bus, const QString& serviceName) {
    if (!bus.isConnected())
        return Publication::failed;
    if (!bus.registerObject(QString::fromLatin1(objectPath), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                QDBusConnection::ExportAllSignals))
        return Publication::failed;
    // From here on the destructor has an export to undo, even when the request for the name fails.
    m_bus = bus;
    // Never queue for the name nor hand it over: one instance owns it for as long as it runs.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the call itself failed; a refusal by the bus is a valid reply with
    // another value.
    if (!reply.isValid())
        return Publication::failed;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return Publication::nameTaken;
    m_serviceName = serviceName;
    return Publication::published;
}

QString VantrelDBusService::state() const {
    return StatusReport::stateName(m_monitor.state().kind());
}

QString VantrelDBusService::statusText() const {
    return MenuBarView::statusText(m_monitor.state(), m_monitor.deployments(), m_monitor.isOffline());
}

uint VantrelDBusService::activeCount() const {
    return StatusReport::activeIn(m_monitor.deployments());
}

uint VantrelDBusService::failedCount() const {
    return StatusReport::failedIn(m_monitor.deployments());
}

void VantrelDBusService::Refresh() {
    m_actions.refresh();
}

void VantrelDBusService::ShowPanel() {
    m_actions.showPanel();
}

void VantrelDBusService::OpenSettings(const QString& page) {
    // An empty page passes through and leaves the choice to the action. An unknown one, such as
    // "billing", never reaches it: a D-Bus caller gets InvalidArgs with the list of pages, while a
    // call from inside the app has no message to answer and just returns.
    if (!page.isEmpty() && !settingsPages().contains(page)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("Unknown settings page \"%1\"; the pages are: %2.")
                               .arg(page, settingsPages().join(QStringLiteral(", "))));
        return;
    }
    m_actions.openSettings(page);
}

QString VantrelDBusService::GetDeployments() const {
    return QString::fromUtf8(
        QJsonDocument(StatusReport::deploymentsJson(m_monitor.deployments())).toJson(QJsonDocument::Compact));
}

// The keys must equal the Q_PROPERTY names, because clients match PropertiesChanged entries
// against them.
QVariantMap VantrelDBusService::properties() const {
    return {{QStringLiteral("State"), state()},
            {QStringLiteral("StatusText"), statusText()},
            {QStringLiteral("ActiveCount"), activeCount()},
            {QStringLiteral("FailedCount"), failedCount()}};
}

void VantrelDBusService::scheduleAnnouncement() {
    // The monitor publishes state and list one after the other: one announcement for both.
    if (m_announcementQueued)
        return;
    m_announcementQueued = true;
    QMetaObject::invokeMethod(this, &VantrelDBusService::announce, Qt::QueuedConnection);
}

void VantrelDBusService::announce() {
    // Cleared before the work, so a monitor signal arriving from now on queues another pass.
    m_announcementQueued = false;
    const QVariantMap current = properties();
    QVariantMap changed;
    // If a deployment fails and FailedCount goes from 0 to 1 while ActiveCount stays 2, the map
    // gets FailedCount but not ActiveCount.
    for (auto it = current.begin(); it != current.end(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_announced = current;
    // Every polling pass publishes its list again, mostly the same one.
    const bool listChanged = m_announcedDeployments != m_monitor.deployments();
    m_announcedDeployments = m_monitor.deployments();
    if (!m_bus)
        return;
    if (!changed.isEmpty()) {
        // Qt does not send this standard signal for exported properties by itself, so it is built
        // by hand.
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The arguments are fixed by the standard interface: interface name, changed values, and
        // names invalidated without a value. The last is empty because new values are always
        // included.
        signal << QString::fromLatin1(interfaceName) << changed << QStringList();
        m_bus->send(signal);
    }
    if (listChanged)
        Q_EMIT DeploymentsChanged();
}
