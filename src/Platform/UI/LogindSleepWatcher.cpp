#include "Platform/UI/LogindSleepWatcher.h"

#include <QDBusServiceWatcher>

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, QObject* parent)
    : SleepWatcher(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected())
        return;
    const QString name = QString::fromLatin1(service);
    // Naming the service makes the bus library accept the signal only from the name's owner:
    // anyone on the system bus may send a signal that looks like logind's.
    m_bus.connect(name, QStringLiteral("/org/freedesktop/login1"),
                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
    // A logind that goes away while the machine is said to sleep will never say it woke up.
    m_owner = new QDBusServiceWatcher(name, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_owner, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setSleeping(false); });
}

void LogindSleepWatcher::prepareForSleep(bool sleeping) {
    setSleeping(sleeping);
}

void LogindSleepWatcher::setSleeping(bool sleeping) {
    if (m_sleeping == sleeping)
        return;
    m_sleeping = sleeping;
    Q_EMIT sleepingChanged(sleeping);
}
