/*
 * Keeps the list of tray items on a bus and announces when one comes or goes. Items register over
 * D-Bus, are stored as "service/path", and are dropped when their service leaves the bus. Readers
 * get the list through registeredItems() or the exported property.
 */
#include "StatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

StatusNotifierWatcher::StatusNotifierWatcher(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    m_connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    m_connection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

bool StatusNotifierWatcher::registerService() {
    if (!m_connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                         QDBusConnection::ExportAllProperties))
        return false;
    return m_connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
    // Qt passes its unique bus name or a service name; the item lives at /StatusNotifierItem.
    QString name = service;
    // Three forms end up as one. From sender ":1.42", "/Item" becomes ":1.42/Item"; ":1.42" alone
    // becomes ":1.42/StatusNotifierItem"; a text with a slash further in stays as it is.
    if (name.startsWith(u'/'))
        name = message().service() + name;
    else if (!name.contains(u'/'))
        name += QStringLiteral("/StatusNotifierItem");
    // Registering again adds no second entry or watcher, but the signal below is still sent.
    if (!m_items.contains(name)) {
        m_items.append(name);
        auto* watcher = new QDBusServiceWatcher(name.section(u'/', 0, 0), m_connection,
                                                QDBusServiceWatcher::WatchForUnregistration, this);
        // The entry goes before the signal, so receivers see the shortened list. The watcher is
        // the sender of the running signal, hence deleteLater() and not delete.
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this, name, watcher] {
            m_items.removeAll(name);
            watcher->deleteLater();
            Q_EMIT StatusNotifierItemUnregistered(name);
        });
    }
    Q_EMIT StatusNotifierItemRegistered(name);
}

// The host's name is not kept, because isHostRegistered() answers true in any case.
void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
    Q_EMIT StatusNotifierHostRegistered();
}
