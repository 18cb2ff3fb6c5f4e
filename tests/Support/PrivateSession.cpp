/*
 * Brings up a private bus and then a gnome-keyring-daemon on it, with its own home and runtime
 * directories, and waits until the secrets name is taken. The bus has to come first, since the
 * keyring gets its address through the environment. Callers then pass that address on, either to
 * this process or to a child's environment. processSession() wraps this in one session per test
 * binary, which is tried once and torn down by a GoogleTest environment.
 */
#include "PrivateSession.h"

#include "RunTask.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

namespace test {

PrivateSession::PrivateSession() = default;

PrivateSession::~PrivateSession() {
    // The keyring is stopped here, before the members are destroyed, so its bus and directories
    // still exist while it shuts down.
    if (m_keyring && m_keyring->state() != QProcess::NotRunning) {
        m_keyring->terminate();
        if (!m_keyring->waitForFinished(3000))
            m_keyring->kill();
        m_keyring->waitForFinished(3000);
    }
}

bool PrivateSession::start() {
    if (!m_dir.isValid()) {
        m_errorText = QStringLiteral("no temporary directory for the private session");
        return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        m_errorText = QStringLiteral("gnome-keyring-daemon is not installed (./x setup installs it)");
        return false;
    }
    if (!m_bus.start()) {
        m_errorText = m_bus.errorText();
        return false;
    }
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // A runtime directory is meant for its owner alone, which mkpath() does not ensure under a
    // usual umask.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Built from nothing instead of copied, so no display, real home or session bus of the machine
    // reaches the daemon.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setStandardOutputFile(QProcess::nullDevice());
    m_keyring->setStandardErrorFile(QProcess::nullDevice());
    // The kernel sends SIGTERM when the thread that started the daemon ends, so start() belongs on
    // a thread that lives as long as the session.
    m_keyring->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --foreground keeps the daemon our child; --unlock makes it read the password from standard
    // input.
    m_keyring->start(program, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(5000)) {
        m_errorText = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring->errorString();
        return false;
    }
    // An empty password makes no "login" collection, and every write would fail.
    m_keyring->write("vantrel-test");
    // The password ends at end of file, so the daemon would go on waiting if the channel stayed
    // open.
    m_keyring->closeWriteChannel();

    QDBusConnectionInterface* bus = m_bus.connection().interface();
    const bool up = waitUntil(
        [&] {
            // An exit also ends the wait, so a daemon that dies early doesn't cost the full ten
            // seconds; the state is checked again below to tell the two outcomes apart.
            return m_keyring->state() == QProcess::NotRunning ||
                   bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        },
        10000);
    if (!up || m_keyring->state() == QProcess::NotRunning) {
        m_errorText = QStringLiteral("gnome-keyring-daemon did not take org.freedesktop.secrets");
        return false;
    }
    return true;
}

void PrivateSession::exportToThisProcess() const {
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
}

QProcessEnvironment PrivateSession::childEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    return env;
}

namespace {

struct SharedSession {
    std::unique_ptr<PrivateSession> session;
    QString error;
    // Tells a failed start from one not yet tried, as session is null in both cases.
    bool tried = false;
};

SharedSession& shared() {
    static SharedSession instance;
    return instance;
}

// Stops the session while Qt is still up; gtest runs this at the end of RUN_ALL_TESTS.
class SessionTeardown final : public ::testing::Environment {
public:
    // Left to the static's own destructor, the session would end only after main() had returned,
    // when QCoreApplication may be gone.
    void TearDown() override { shared().session.reset(); }
};

} // namespace

PrivateSession* processSession(QString* error) {
    SharedSession& state = shared();
    if (!state.tried) {
        // Set before the attempt, so a failure is remembered and later tests get the same error at
        // once instead of waiting through the timeouts again.
        state.tried = true;
        auto session = std::make_unique<PrivateSession>();
        if (session->start()) {
            // Done before the session is handed out, so a caller can't reach the bus while the old
            // address is still set.
            session->exportToThisProcess();
            state.session = std::move(session);
            ::testing::AddGlobalTestEnvironment(new SessionTeardown);
        } else {
            state.error = session->errorText();
        }
    }
    if (error)
        *error = state.error;
    // Still owned by the shared state; callers must not delete it or use it after the teardown.
    return state.session.get();
}

} // namespace test
