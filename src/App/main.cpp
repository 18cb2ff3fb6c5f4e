#include "App/SingleInstance.h"
#include "App/StartupWarmup.h"
#include "App/StatusCommand.h"
#include "App/VantrelApp.h"
#include "BuildConfig.h"
#include "Deployments/DeploymentCache.h"
#include "GitHub/AppConfiguration.h"
#include "Platform/Core/Errors.h"
#include "Platform/UI/Translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef VANTREL_FIRST_PAINT_PROBE
#include "FirstPaintProbe.h" // the start-up benchmark's build only
#endif

namespace {

// The handler writes to end 1 and the event loop reads from end 0. It is global because a signal
// handler receives no context pointer.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, which rules out calling quit() directly; write()
// is allowed and wakes the event loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the stores and views are torn down in order.
void installSignalHandlers(QApplication& app) {
    // On failure the default signal actions stay in place, so a signal then ends the process
    // without the orderly teardown.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        // The byte has to be taken out, or the notifier would fire again for the same data.
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume where possible instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// QT_QPA_PLATFORM counts even when set to an empty value, while an empty DISPLAY or
// WAYLAND_DISPLAY counts as no display.
bool hasGraphicalSession() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // One heap for every thread, set before any starts: glibc otherwise gives each worker an
    // arena of its own, and the few short refreshes a minute leave every one of them partly
    // resident; the threads seldom allocate at the same time.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Workers stay between refreshes: one that expires after Qt's 30 s of idleness is started
    // again by the next full refresh, 30 s later, and each start and end wakes the process.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // A command of its own: it needs no display and never becomes an instance.
    if (argc > 1 && qstrcmp(argv[1], "status") == 0)
        return StatusCommand::run(argc, argv);
    // Without a display the X11 plugin aborts; say why instead.
    const bool wantsHelp = argc > 1 && (qstrcmp(argv[1], "--help") == 0 || qstrcmp(argv[1], "-h") == 0 ||
                                        qstrcmp(argv[1], "--version") == 0 || qstrcmp(argv[1], "-v") == 0);
    if (!hasGraphicalSession()) {
        if (wantsHelp)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        else {
            std::fprintf(stderr,
                         "vantrel: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                         "Start it from your desktop, or set QT_QPA_PLATFORM=offscreen to run headless.\n");
            return 1;
        }
    }
    // The saved list is read while Qt starts: the panel shows it at its first paint. Only without
    // arguments: the parser may end the process with exit() (help, version, a wrong option), and
    // a worker still running then races the teardown.
    std::optional<JSONDeploymentCache::Prefetch> cache;
    if (argc == 1)
        cache.emplace(JSONDeploymentCache::defaultFilePath());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(AppConfiguration::applicationIdentifier());
    QApplication::setQuitOnLastWindowClosed(false);
    // Fonts are read ahead only for a window shown at once: in a tray nothing measures text until
    // the panel first opens, and the font configuration would stay in memory unused.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    StartupWarmup warmup;
    if (!trayAvailable && argc == 1)
        warmup.begin();
    Translations::install(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate(
        "main", "Watches the GitHub deployments of your repositories and tells you when one fails."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("status"),
        QApplication::translate("main",
                                "Print the deployment status and exit (see \"vantrel status --help\")."),
        QStringLiteral("[status]"));
    QCommandLineOption settingsOption(QStringLiteral("settings"),
                                      QApplication::translate("main", "Open the settings window."));
    parser.addOption(settingsOption);
    QCommandLineOption pageOption(
        QStringLiteral("settings-page"),
        QApplication::translate("main",
                                "Open the settings window on PAGE (accounts, repositories, general)."),
        QStringLiteral("PAGE"));
    parser.addOption(pageOption);
    QCommandLineOption addAccountOption(
        QStringLiteral("add-account"), QApplication::translate("main", "Start connecting a GitHub account."));
    parser.addOption(addAccountOption);
    parser.process(app);
    // Past the parser, every option opens a window.
    if (argc > 1)
        warmup.begin();

    SingleInstance instance(AppConfiguration::applicationIdentifier());
    QByteArray request = "show";
    if (parser.isSet(addAccountOption))
        request = "add-account";
    else if (parser.isSet(pageOption))
        request = "settings:" + parser.value(pageOption).toUtf8();
    else if (parser.isSet(settingsOption))
        request = "settings";
    switch (instance.claim(request)) {
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::failed:
        // Another instance holds the lock but never took the request: a second poller beside it
        // would spend the same single-use refresh tokens.
        std::fprintf(stderr, "vantrel: another instance is running (%s) but does not answer.\n",
                     qPrintable(instance.lockPath()));
        return 1;
    case SingleInstance::Claim::owner:
        if (!instance.isListening())
            std::fprintf(stderr, "vantrel: could not listen on %s; later launches cannot reach this one.\n",
                         qPrintable(instance.socketPath()));
        break;
    }

    installSignalHandlers(app);
    try {
        VantrelApp vantrel(VantrelEnvironment::standard());
        QObject::connect(&vantrel, &VantrelApp::quitRequested, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QObject::connect(&instance, &SingleInstance::messageReceived, &vantrel,
                         [&vantrel](const QByteArray& message) { vantrel.handleRequest(message); });
        warmup.finish();
        vantrel.show(trayAvailable);
#ifdef VANTREL_FIRST_PAINT_PROBE
        FirstPaintProbe::installIfRequested(vantrel.panel());
#endif
        if (request != "show")
            vantrel.handleRequest(request);
        return app.exec();
    } catch (const AppError& error) {
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(error.description()));
        return 2;
    }
}
