/*
 * Runs the simulator as a command-line program: it checks the options, loads the scenario, starts
 * listening, prints the URLs and stays in the Qt event loop until SIGINT or SIGTERM. Bad option
 * values caught here exit with 2, failures to load, listen or set up signals with 1.
 */
#include "GitHubSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handler writes to end 1 and the notifier in main watches end 0.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop picks the byte up and quits.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("github-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A loopback HTTP server that answers like GitHub for Vantrel's endpoints.");
    parser.addHelpOption();
    const QCommandLineOption scenario("scenario", "Scenario JSON file (see README.md).", "FILE");
    const QCommandLineOption port("port", "Port to listen on; 0 picks a free one.", "N", "0");
    const QCommandLineOption host("host", "Loopback address to listen on.", "ADDRESS", "127.0.0.1");
    parser.addOptions({scenario, port, host});
    parser.process(app);

    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // toUInt clears ok for text such as abc or -1. The upper bound protects the later quint16
    // cast, where 65536 would wrap to 0 and pick a free port.
    if (!ok || portNumber > 65535) {
        std::fprintf(stderr, "github-sim: --port must be a number from 0 to 65535\n");
        return 2;
    }
    const QHostAddress address(parser.value(host));
    // Only literal addresses parse, so ::1 passes while a host name gives a null address and is
    // refused.
    if (address.isNull() || !address.isLoopback()) {
        std::fprintf(stderr, "github-sim: --host must be a loopback address such as 127.0.0.1\n");
        return 2;
    }

    sim::GitHubSimulator simulator;
    if (parser.isSet(scenario)) {
        QString error;
        if (!simulator.loadScenarioFile(parser.value(scenario), &error)) {
            std::fprintf(stderr, "github-sim: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!simulator.listen(quint16(portNumber), address)) {
        std::fprintf(stderr, "github-sim: cannot listen on %s:%u\n", qPrintable(address.toString()),
                     portNumber);
        return 1;
    }

    // The pair must exist before sigaction installs the handler, or an early signal would write to
    // descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("github-sim: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // Taking the byte out stops the notifier from firing again for the same signal.
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by these signals resume where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // Scripts read these lines to find the port, so they go out at once.
    std::printf("api: %s\nweb: %s\ncontrol: %s\n", qPrintable(simulator.apiURL().toString()),
                qPrintable(simulator.webURL().toString()), qPrintable(simulator.controlURL().toString()));
    // Piped stdout is usually block buffered and exec does not return until quit, so without this
    // flush a waiting script would see nothing.
    std::fflush(stdout);
    // A signal that came before this point is not lost: its byte waits in the socket until the
    // loop reads it.
    return app.exec();
}
