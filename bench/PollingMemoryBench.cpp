// The stores wired as the shell wires them, polling a GitHub simulator that runs as a process of
// its own, on injected time: the polling loop's 5-second sleeps return at once and move the
// clock, so an hour of polling takes seconds. Reports resident memory over many passes, CPU time
// per full refresh, what the simulator counted of GraphQL points, and the bytes written towards
// the disk (cache file and preferences) over the passes.
//
//   vantrel_polling_bench --api URL --web URL --control URL --login LOGIN --account-id ID
//                         --mode memory|cpu|points|writes [--passes N] [--refreshes N]
//
// Output: one "key value" line per figure. The credential lives in memory only and is never
// printed. Differences from the shell: an in-memory credential store instead of the Secret
// Service, and a notifier that posts nothing (the desktop's notification server is not measured).

#include "BenchSupport.h"
#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentMonitor.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"
#include "PollingSupport.h"

#include "Support/FakeCredentialStore.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void report(const char* key, double value) {
    std::printf("%s %.6g\n", key, value);
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "vantrel_polling_bench: %s\n", qPrintable(message));
    std::exit(1);
}

QCoro::Task<QJsonObject> control(HttpSession& session, QUrl url, QByteArray method, QJsonObject body) {
    HttpRequest request;
    request.url = url;
    request.method = method;
    if (method == "POST") {
        request.headers = {{"Content-Type", "application/json"}};
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    const HttpResponse response = co_await session.send(std::move(request));
    if (response.statusCode != 200)
        fail(QStringLiteral("the simulator answered %1 to %2").arg(response.statusCode).arg(url.toString()));
    co_return QJsonDocument::fromJson(response.body).object();
}

double pointsUsed(HttpSession& session, const QUrl& controlURL, const QString& login) {
    QUrl url = Url::appendingPath(controlURL, QStringLiteral("stats"));
    url.setQuery(QStringLiteral("login=") + QString::fromUtf8(QUrl::toPercentEncoding(login)));
    return test::runTask(control(session, url, "GET", {}))
        .value(QStringLiteral("graphQLPointsUsed"))
        .toDouble();
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1); // as the shell's main does
#endif
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption api("api", "The simulator's API URL.", "URL");
    const QCommandLineOption web("web", "The simulator's web URL.", "URL");
    const QCommandLineOption controlOption("control", "The simulator's control URL.", "URL");
    const QCommandLineOption login("login", "The simulated user.", "LOGIN");
    const QCommandLineOption accountID("account-id", "The simulated user's ID.", "ID");
    const QCommandLineOption mode("mode", "memory, cpu or points.", "MODE", "memory");
    const QCommandLineOption passes("passes", "Polling passes (memory, points).", "N", "1000");
    const QCommandLineOption refreshes("refreshes", "Full refreshes (cpu).", "N", "20");
    parser.addOptions({api, web, controlOption, login, accountID, mode, passes, refreshes});
    parser.process(app);
    for (const auto& option : {api, web, controlOption, login, accountID}) {
        if (!parser.isSet(option))
            fail(QStringLiteral("--%1 is required").arg(option.names().constFirst()));
    }
    const QString modeName = parser.value(mode);
    const int passCount = parser.value(passes).toInt();
    const int refreshCount = parser.value(refreshes).toInt();
    const qint64 account = parser.value(accountID).toLongLong();
    const QUrl controlURL(parser.value(controlOption));

    QTemporaryDir dir;
    test::ManualClock clock(Date::now());
    int currentPass = 0;
    std::function<void(int)> afterPass = [&](int pass) { currentPass = pass; };
    bench::InstantSleeper sleeper(clock, [&](int pass) { afterPass(pass); });

    SocketHttpSession session;
    const QJsonObject tokenRequest{{"login", parser.value(login)}};
    const QJsonObject tokens = test::runTask(
        control(session, Url::appendingPath(controlURL, QStringLiteral("tokens")), "POST", tokenRequest));
    GitHubCredential credential;
    credential.accessToken = tokens.value(QStringLiteral("accessToken")).toString();
    // Far enough out that no refresh falls inside the run; token refresh is not what is measured.
    credential.expiresAt = clock.now() + 86400 * 30;
    test::FakeCredentialStore credentials;
    credentials.put(account, credential);

    UserDefaults defaults(dir.filePath(QStringLiteral("Vantrel.conf")));
    defaults.set(QString::fromLatin1(AuthenticationStore::accountsKey),
                 GitHubAccount::encodeList({GitHubAccount{account, parser.value(login), std::nullopt}},
                                           Url::origin(QUrl(parser.value(api)))));
    defaults.set(QStringLiteral("general.notificationsEnabled"), true);

    GitHubClient client;
    client.clientID = QStringLiteral("Iv1.bench");
    client.session = &session;
    client.apiURL = QUrl(parser.value(api));
    client.loginURL = Url::appendingPath(QUrl(parser.value(web)), QStringLiteral("login"));
    client.clock = &clock;
    client.sleeper = &sleeper;

    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    JSONDeploymentCache cache(dir.filePath(QStringLiteral("data/Vantrel/deployments.json")));
    bench::SilentNotifier notifier;
    AuthenticationStore authentication(client, credentials, defaults, workspace, pasteboard);
    InstallationStore installations(client, defaults);
    DeploymentMonitor monitor(client, cache, notifier, defaults);
#ifdef __GLIBC__
    // The shell hands freed memory back once each refresh has ended; so does this wiring.
    QObject::connect(&monitor, &DeploymentMonitor::isRefreshingChanged, &monitor, [&monitor] {
        if (!monitor.isRefreshing())
            QTimer::singleShot(0, [] { malloc_trim(0); });
    });
#endif

    if (modeName == QLatin1String("cpu")) {
        // The first pass lists installations and makes the first comparison; then only full
        // refreshes, 30 s of injected time apart.
        test::runTask(monitor.tick(authentication, installations, clock.now()), 120000);
        const auto& repos = installations.monitoredRepositories();
        report("repositories", double(repos.size()));
        report("deployments", double(monitor.deployments().size()));
        QElapsedTimer wall;
        wall.start();
        const double before = bench::processCpuSeconds();
        for (int i = 0; i < refreshCount; ++i) {
            clock.advance(DeploymentMonitor::fullRefreshInterval);
            test::runTask(monitor.refreshAll(authentication, installations, clock.now()), 120000);
        }
        const double cpu = bench::processCpuSeconds() - before;
        if (monitor.state().kind() != DeploymentMonitorState::Kind::ready)
            fail(QStringLiteral("the refreshes did not end ready: ") + monitor.state().message());
        report("cpu_ms_per_refresh", cpu * 1000 / refreshCount);
        report("wall_ms_per_refresh", double(wall.elapsed()) / refreshCount);
        return 0;
    }

    if (modeName != QLatin1String("memory") && modeName != QLatin1String("points") &&
        modeName != QLatin1String("writes"))
        fail(QStringLiteral("unknown mode ") + modeName);
    const bool memory = modeName == QLatin1String("memory");
    const bool writes = modeName == QLatin1String("writes");
    const qint64 writtenBefore = bench::processIoBytes("write_bytes");
    const double pointsBefore = memory ? 0 : pointsUsed(session, controlURL, parser.value(login));
    afterPass = [&](int pass) {
        currentPass = pass;
        if (memory && (pass == 10 || pass == 100 || pass == 1000 || pass == passCount)) {
            report(qPrintable(QStringLiteral("rss_kb_pass_%1").arg(pass)),
                   double(bench::statusKilobytes("VmRSS")));
            report(qPrintable(QStringLiteral("deployments_pass_%1").arg(pass)),
                   double(monitor.deployments().size()));
        }
        if (pass >= passCount)
            QCoreApplication::exit(0);
    };
    const double cpuBefore = bench::processCpuSeconds();
    monitor.start(authentication, installations);
    app.exec();
    if (monitor.state().kind() != DeploymentMonitorState::Kind::ready)
        fail(QStringLiteral("polling did not end ready: ") + monitor.state().message());
    report("passes", currentPass);
    report("cpu_ms_per_pass", (bench::processCpuSeconds() - cpuBefore) * 1000 / currentPass);
    report("rss_peak_kb", double(bench::statusKilobytes("VmHWM")));
    if (writes) {
        cache.load(); // waits for the background writes first
        const double hours = currentPass * DeploymentMonitor::pollingPause / 3600;
        const double written = double(bench::processIoBytes("write_bytes") - writtenBefore);
        report("written_bytes", written);
        report("written_kb_per_hour", written / 1024 / hours);
        report("cache_file_kb", double(QFileInfo(cache.filePath()).size()) / 1024);
        report("deployments", double(monitor.deployments().size()));
        return 0;
    }
    if (!memory) {
        const double hours = currentPass * DeploymentMonitor::pollingPause / 3600;
        const double points = pointsUsed(session, controlURL, parser.value(login)) - pointsBefore;
        report("graphql_points", points);
        report("graphql_points_per_hour", points / hours);
        report("deployments", double(monitor.deployments().size()));
    }
    return 0;
}
