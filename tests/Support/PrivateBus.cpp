/*
 * Runs a dbus-daemon as a child process, with its socket, configuration and service files in a
 * temporary directory, and connects this process to it. start() writes the configuration, launches
 * the daemon, reads the address it prints and opens the main connection under a name made for this
 * object. Further clients use the same address under names derived from that one. The destructor
 * closes the connections and then stops the daemon, also after a start() that failed halfway.
 */
#include "PrivateBus.h"

#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <signal.h>
#include <sys/prctl.h>

namespace test {

namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

PrivateBus::PrivateBus() {
    // Qt keeps connection names per process, so the object's own address goes into the name to
    // keep two living buses apart.
    m_connectionName = QStringLiteral("vantrel-test-bus-%1").arg(quintptr(this), 0, 16);
    // Made here and not in start(), because addActivatableService() writes into it before the bus
    // runs.
    QDir(m_dir.path()).mkpath(QStringLiteral("services"));
}

PrivateBus::~PrivateBus() {
    // The clients leave before the daemon stops, so none of them sees its bus vanish.
    for (const QString& name : std::as_const(m_otherConnections))
        QDBusConnection::disconnectFromBus(name);
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        // SIGTERM gets three seconds to work; after that the daemon is killed, and the second wait
        // reaps it before QProcess is destroyed.
        if (!m_daemon->waitForFinished(3000))
            m_daemon->kill();
        m_daemon->waitForFinished(3000);
    }
}

void PrivateBus::addActivatableService(const QString& name) {
    // The bus lists a name only if it has a service file with an Exec line; /bin/false would exit
    // at once and never take the name.
    const QByteArray text = "[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=/bin/false\n";
    writeFile(m_dir.filePath(QStringLiteral("services/%1.service").arg(name)), text);
}

bool PrivateBus::start() {
    if (!m_dir.isValid()) {
        m_errorText = QStringLiteral("no temporary directory for the private bus");
        return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_errorText =
            QStringLiteral("dbus-daemon is not installed; the notification tests need a private bus");
        return false;
    }
    // No system service directories: nothing installed on the machine may be activatable here.
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=" +
        m_dir.filePath(QStringLiteral("bus")).toUtf8() +
        "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" +
        m_dir.filePath(QStringLiteral("services")).toUtf8() +
        "</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    if (!writeFile(configPath, config)) {
        m_errorText = QStringLiteral("could not write the private bus configuration");
        return false;
    }

    m_daemon = std::make_unique<QProcess>();
    // Standard output must stay readable on its own, as the address arrives there.
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->setStandardErrorFile(QProcess::nullDevice());
    // The daemon must not outlive a test binary that crashes.
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With --nofork the daemon remains our direct child, so terminate(), the waits and the death
    // signal reach the right process. The 1 in --print-address is the file descriptor of standard
    // output.
    m_daemon->start(program, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(5000)) {
        m_errorText = QStringLiteral("dbus-daemon did not start: ") + m_daemon->errorString();
        return false;
    }
    // The address may arrive in pieces, so wait for a full line. A daemon that exits early makes
    // waitForReadyRead() return false, which ends the loop.
    while (!m_daemon->canReadLine()) {
        if (!m_daemon->waitForReadyRead(5000)) {
            m_errorText = QStringLiteral("dbus-daemon printed no address");
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected()) {
        m_errorText = QStringLiteral("could not connect to the private bus: ") + bus.lastError().message();
        return false;
    }
    return true;
}

QDBusConnection PrivateBus::connection() const {
    // Looks up by name the connection that start() opened; before that it yields a disconnected
    // one.
    return QDBusConnection(m_connectionName);
}

QDBusConnection PrivateBus::connectAnother(const QString& name) {
    const QString full = m_connectionName + u'-' + name;
    // Remembered so that the destructor can close it; a name used twice would refer to the same
    // connection.
    m_otherConnections << full;
    return QDBusConnection::connectToBus(m_address, full);
}

} // namespace test
