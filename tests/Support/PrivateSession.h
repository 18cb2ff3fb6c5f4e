#pragma once
// A desktop session of the test's own: a private bus with an unlocked gnome-keyring on it, and a
// private HOME and XDG_RUNTIME_DIR for the daemon. Tests that run the app (in-process or as a
// child) use it so neither the keyring nor org.freedesktop.Notifications is shared with the
// other test binaries that ctest runs at the same time.
//
//     test::PrivateSession session;
//     if (!session.start())
//         GTEST_SKIP() << session.errorText().toStdString();
//     session.exportToThisProcess();   // before the first sessionBus() or Secret Service call
//     QProcess child; child.setProcessEnvironment(session.childEnvironment());

#include "Support/PrivateBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace test {

class PrivateSession {
public:
    PrivateSession();
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    // Starts the bus and the keyring and waits until org.freedesktop.secrets answers.
    bool start();
    const QString& errorText() const { return m_errorText; }

    PrivateBus& bus() { return m_bus; }
    QString address() const { return m_bus.address(); }

    // DBUS_SESSION_BUS_ADDRESS of this process now points at the private bus. Qt and GLib cache
    // the session bus on first use, so this must come before either touches it.
    void exportToThisProcess() const;
    // The system environment with the private bus, and no display or desktop of the machine's.
    QProcessEnvironment childEnvironment() const;

private:
    QTemporaryDir m_dir;
    PrivateBus m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_errorText;
};

// One session for the whole test binary: started and exported to this process on first use,
// stopped when the tests end. Qt and GLib keep the first session bus they see, so every test of
// a binary that talks to the keyring shares this one. Null when it could not start; *error then
// says why.
PrivateSession* processSession(QString* error = nullptr);

} // namespace test
