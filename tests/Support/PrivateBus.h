#pragma once
// A dbus-daemon of the test's own, so that parallel test binaries never compete for
// org.freedesktop.Notifications (ctest -j shares one session bus between them) and nothing the
// machine has installed is activatable on it.
//
//     test::PrivateBus bus;
//     if (!bus.start())
//         GTEST_SKIP() << bus.errorText();
//     QDBusConnection connection = bus.connection();
//
// For a child process, hand over address() as DBUS_SESSION_BUS_ADDRESS.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon and connects to it; false (see errorText()) when dbus-daemon is missing
    // or does not come up.
    bool start();
    const QString& errorText() const { return m_errorText; }
    const QString& address() const { return m_address; }
    // The test's connection; each call returns the same one.
    QDBusConnection connection() const;
    // Another client on the same bus, e.g. a stranger sending signals.
    QDBusConnection connectAnother(const QString& name);

    // Makes a name activatable (listed by ListActivatableNames); the program is never run by
    // the tests. Call before start().
    void addActivatableService(const QString& name);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_connectionName;
    QStringList m_otherConnections;
    QString m_errorText;
};

} // namespace test
