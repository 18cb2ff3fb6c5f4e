/*
 * Prints the deployment status on the command line, once or again at every change. Each report is
 * asked of the running instance over the session bus first and read from the saved cache when that
 * gives nothing; either way it becomes a StatusReport, which is rendered in the chosen format. In
 * watch mode, bus signals and changes in the cache folder all lead to one queued update, which
 * repeats the whole fetch and prints only if the text differs from the last. SIGPIPE has to be
 * ignored before a report is printed, because a failed write is how a vanished reader is noticed.
 */
#include "App/StatusCommand.h"

#include "App/VantrelDBusService.h"
#include "BuildConfig.h"
#include "GitHub/AppConfiguration.h"
#include "Platform/Core/Errors.h"
#include "Platform/UI/Translations.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/stat.h>

namespace StatusCommand {

namespace {

// Applies to each call by itself: fetchLive makes two in a row, so an instance that hangs can
// block it for about 10 s.
constexpr int callTimeoutMs = 5000;

// False once nobody reads any more (the bar or the pipe went away).
bool printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    // The flush sends each line out at once; stdout to a pipe is buffered in blocks, and a bar
    // would otherwise wait for many lines. It is also where a closed pipe usually shows, since
    // fwrite may only fill the buffer.
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
               std::size_t(bytes.size()) &&
           std::fflush(stdout) == 0;
}

void printError(const QString& text) {
    std::fprintf(stderr, "vantrel status: %s\n", qPrintable(text));
}

// An empty result has two meanings, told apart by `error`: left untouched, there was neither a
// running instance nor a saved cache; filled in, the cache exists but could not be read. Only
// AppError is turned into a message.
std::optional<StatusReport> fetch(const QDBusConnection& bus, const QString& serviceName,
                                  const QString& cachePath, QString* error) {
    if (auto live = fetchLive(bus, serviceName))
        return live;
    try {
        return fetchSaved(cachePath, Date::now());
    } catch (const AppError& e) {
        *error = QCoreApplication::translate(
                     "StatusCommand", "Vantrel is not running, and its saved deployments cannot be read: %1")
                     .arg(e.description());
    }
    return std::nullopt;
}

} // namespace

// Prints a new line whenever what it would print changes, until stdout goes away.
class Watcher : public QObject {
    Q_OBJECT
public:
    Watcher(QDBusConnection bus, QString serviceName, QString cachePath, Format format)
        : m_bus(std::move(bus)), m_serviceName(std::move(serviceName)), m_cachePath(std::move(cachePath)),
          m_format(format) {
        // Without a session bus the watcher still works from the cache folder alone.
        if (m_bus.isConnected()) {
            const QString path = QString::fromLatin1(VantrelDBusService::objectPath);
            // The slot takes no arguments, so the signals' contents are dropped: they only say
            // that something changed, and update() fetches the state afresh.
            m_bus.connect(m_serviceName, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("PropertiesChanged"), this, SLOT(schedule()));
            m_bus.connect(m_serviceName, path, QString::fromLatin1(VantrelDBusService::interfaceName),
                          QStringLiteral("DeploymentsChanged"), this, SLOT(schedule()));
            // An instance that crashes sends no signal of its own. The change of owner covers its
            // start as well as its end, so the output moves between live and saved reports.
            auto* owner =
                new QDBusServiceWatcher(m_serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
            connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &Watcher::schedule);
        }
        // The cache is replaced by a rename: watch its folder, which may not exist yet either.
        const QFileInfo cache(m_cachePath);
        // QFileSystemWatcher cannot watch a path that does not exist, so the folder is made first.
        QDir().mkpath(cache.absolutePath());
        m_files.addPath(cache.absolutePath());
        // While the last report was live, writes to the cache are ignored, since the running
        // instance announces its changes over the bus. Other files in the folder trigger this too;
        // the text comparison in update() keeps them from printing anything.
        connect(&m_files, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!m_lastWasLive)
                schedule();
        });
        watchForReaderGone();
    }

public Q_SLOTS:
    // Merges a burst into one update: if three signals arrive before the event loop gets to the
    // queued call, the first queues it and the other two return here. Queuing also keeps the
    // blocking bus calls out of the signal handlers.
    void schedule() {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &Watcher::update, Qt::QueuedConnection);
    }

public:
    void update() {
        // Cleared before the fetch, so that the early returns below cannot leave it set and a
        // change reported from now on queues another update.
        m_scheduled = false;
        QString error;
        const std::optional<StatusReport> report = fetch(m_bus, m_serviceName, m_cachePath, &error);
        if (!report)
            return; // nothing to tell yet: the bar stays empty until an instance or a cache appears
        m_lastWasLive = report->source == StatusReport::Source::live;
        const QString text = render(*report, m_format);
        // Compares the rendered text, not the report, so a change that the chosen format does not
        // show prints no line.
        if (text == m_printed)
            return;
        m_printed = text;
        if (!printLine(text))
            QCoreApplication::exit(0);
    }

private:
    void watchForReaderGone() {
        // A pipe's writing end reports an error once its reader closed it; a terminal is not
        // watched, as typing would wake us.
        struct stat info {};
        // Files, sockets and terminals return here; for them a failed print is the only sign that
        // the reader has gone.
        if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode))
            return;
        // Watches for reading although this is the writing end: a pipe with room is always
        // writable, so a write notifier would fire without pause, while the error condition wakes
        // a read notifier as well.
        auto* notifier = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier] {
            // No events are requested because poll() reports POLLERR and POLLHUP regardless; the
            // zero timeout keeps it from blocking.
            pollfd fd{STDOUT_FILENO, 0, 0};
            if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLHUP))) {
                // The error condition does not go away, so the notifier would keep firing until
                // the event loop ends.
                notifier->setEnabled(false);
                QCoreApplication::exit(0);
            }
        });
    }

    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_cachePath;
    Format m_format;
    QFileSystemWatcher m_files;
    QString m_printed;
    bool m_scheduled = false;
    // Starts false, so changes in the cache folder count until a live report has been seen.
    bool m_lastWasLive = false;
};

// Every argument is checked even after --help, so "--help --foo" is still an error. Order does not
// matter, and repeating an option changes nothing. `error` is written only when the result is
// empty.
std::optional<Options> parse(const QStringList& arguments, QString* error) {
    Options options;
    bool json = false;
    bool waybar = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--json"))
            json = true;
        else if (argument == QLatin1String("--waybar"))
            waybar = true;
        else if (argument == QLatin1String("--watch"))
            options.watch = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            options.help = true;
        else {
            *error = (argument.startsWith(u'-')
                          ? QCoreApplication::translate("StatusCommand", "unknown option \"%1\"")
                          : QCoreApplication::translate("StatusCommand", "unexpected argument \"%1\""))
                         .arg(argument);
            return std::nullopt;
        }
    }
    if (json && waybar) {
        *error = QCoreApplication::translate("StatusCommand", "--json and --waybar cannot be combined");
        return std::nullopt;
    }
    options.format = json ? Format::json : waybar ? Format::waybar : Format::line;
    return options;
}

QString helpText() {
    return QCoreApplication::translate(
        "StatusCommand",
        "Usage: vantrel status [--json | --waybar] [--watch]\n"
        "Prints the deployment status of the running Vantrel, or the saved one when none runs.\n"
        "\n"
        "  --json    one JSON object: state, counts, source and the deployments\n"
        "  --waybar  one JSON object for a waybar custom module\n"
        "  --watch   print a new line at every change, until the output is closed\n"
        "\n"
        "Exit status: 0 when it printed, 2 for a wrong option, 3 when Vantrel is not running and\n"
        "nothing is saved.");
}

QString render(const StatusReport& report, Format format) {
    switch (format) {
    case Format::json:
        // The compact form has no line breaks, so each report stays on one line and a reader in
        // watch mode can take one line as one object.
        return QString::fromUtf8(QJsonDocument(report.toJson()).toJson(QJsonDocument::Compact));
    case Format::waybar:
        return QString::fromUtf8(QJsonDocument(report.waybar()).toJson(QJsonDocument::Compact));
    case Format::line:
        break;
    }
    return report.line();
}

std::optional<StatusReport> fetchLive(const QDBusConnection& bus, const QString& serviceName) {
    // The connection is tested first because interface() is null without one. Asking whether the
    // name is registered avoids calling an absent service, which the bus might start if it is
    // activatable.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(serviceName))
        return std::nullopt;
    const QString path = QString::fromLatin1(VantrelDBusService::objectPath);
    const QString interface = QString::fromLatin1(VantrelDBusService::interfaceName);
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        serviceName, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    getAll << interface;
    const QDBusMessage properties = bus.call(getAll, QDBus::Block, callTimeoutMs);
    const QDBusMessage deployments = bus.call(
        QDBusMessage::createMethodCall(serviceName, path, interface, QStringLiteral("GetDeployments")),
        QDBus::Block, callTimeoutMs);
    // Both replies are needed: if the properties arrive but the deployments time out, the whole
    // result is dropped and fetch falls back to the cache, so counts never appear without their
    // list.
    if (properties.type() != QDBusMessage::ReplyMessage || deployments.type() != QDBusMessage::ReplyMessage ||
        properties.arguments().isEmpty() || deployments.arguments().isEmpty())
        return std::nullopt;
    const QVariantMap values = qdbus_cast<QVariantMap>(properties.arguments().constFirst());
    const QJsonDocument list =
        QJsonDocument::fromJson(deployments.arguments().constFirst().toString().toUtf8());
    // Text that does not parse gives a null document and is refused here, while "[]" is a valid
    // answer meaning no deployments.
    if (!list.isArray())
        return std::nullopt;
    StatusReport report;
    // A property missing from the reply reads as an empty string or 0 and is not treated as a
    // failure.
    report.state = values.value(QStringLiteral("State")).toString();
    report.statusText = values.value(QStringLiteral("StatusText")).toString();
    report.activeCount = values.value(QStringLiteral("ActiveCount")).toUInt();
    report.failedCount = values.value(QStringLiteral("FailedCount")).toUInt();
    report.deployments = list.array();
    return report;
}

std::optional<StatusReport> fetchSaved(const QString& cachePath, Date now) {
    // A cache that cannot be read is reported by an AppError, which is left to the caller to
    // catch.
    const std::optional<DeploymentCachePayload> payload = JSONDeploymentCache(cachePath).load();
    if (!payload)
        return std::nullopt;
    return StatusReport::saved(*payload, now);
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    // Installed before parsing, so that option errors and the help text are translated too.
    Translations::install(app);

    QString error;
    // Skips the program name and the word "status": "vantrel status --json" leaves only "--json".
    const std::optional<Options> options = parse(QCoreApplication::arguments().mid(2), &error);
    if (!options) {
        printError(error);
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate("StatusCommand", "Try \"vantrel status --help\".")));
        return 2;
    }
    if (options->help) {
        printLine(helpText());
        return 0;
    }
    // A closed pipe is an error from write(), handled there, not a signal that ends us mid-line.
    std::signal(SIGPIPE, SIG_IGN);

    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString serviceName = AppConfiguration::applicationIdentifier();
    const QString cachePath = JSONDeploymentCache::defaultFilePath();
    if (options->watch) {
        Watcher watcher(bus, serviceName, cachePath, options->format);
        // Called directly so that the first line does not wait for a change. The constructor has
        // subscribed by now, so a change during this fetch queues another update once the loop
        // runs.
        watcher.update();
        return app.exec();
    }
    const std::optional<StatusReport> report = fetch(bus, serviceName, cachePath, &error);
    if (!report) {
        printError(error.isEmpty()
                       ? QCoreApplication::translate("StatusCommand",
                                                     "Vantrel is not running, and no deployments are saved.")
                       : error);
        return 3;
    }
    // Status 1 means that a report was found but could not be written.
    return printLine(render(*report, options->format)) ? 0 : 1;
}

} // namespace StatusCommand

#include "StatusCommand.moc"
