// An hour of polling against the GitHub simulator with its real hourly limit (5,000 points) and
// its cost formula, on injected time that the simulator reads too, so its rate-limit window
// opens and closes with the app's clock. Reports the points spent and the longest time any
// repository went without being asked for, including the stretch from its last refresh to the
// end of the hour.
//
//   vantrel_schedule_bench --repositories N [--running K] [--passes 720]
//
// Output: one "key value" line per figure. The stores are wired as in vantrel_polling_bench
// (an in-memory credential store, a notifier that posts nothing).

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentMonitor.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"
#include "PollingSupport.h"

#include "GitHubSimulator.h"
#include "Support/FakeCredentialStore.h"
#include "Support/FakePlatform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// This one account has to match in four places: the scenario's user and repository names, the
// token the simulator issues, the key of the stored credential and the saved account list.
constexpr qint64 userID = 1001;
const char* const login = "bench";

// Six significant digits: a count of 3600 prints in full, while 1234567 would come out as
// 1.23457e+06.
void report(const char* key, double value) {
    std::printf("%s %.6g\n", key, value);
    std::fflush(stdout);
}

// Goes to stderr, so stdout carries nothing but "key value" lines, and exits with 1 so a calling
// script sees that the figures are incomplete.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "vantrel_schedule_bench: %s\n", qPrintable(message));
    std::exit(1);
}

// Repositories 1 to `running` get a deployment in progress and the others a finished one, so with
// 100 and 3, numbers 1, 2 and 3 are running. A `running` above `repositories` makes them all run.
QJsonObject scenario(int repositories, int running) {
    QJsonArray repositoryList;
    QJsonArray deployments;
    for (int r = 1; r <= repositories; ++r) {
        // Four digits is a minimum width: 7 gives bench/service-0007 and 12345 keeps its five
        // digits. The deployment below refers to its repository by this name, so both must use the
        // same string.
        const QString name =
            QStringLiteral("%1/service-%2").arg(QLatin1String(login)).arg(r, 4, 10, QChar('0'));
        repositoryList.append(QJsonObject{{"id", 500000 + r}, {"full_name", name}, {"private", true}});
        const bool isRunning = r <= running;
        const QJsonArray statuses{
            QJsonObject{{"state", isRunning ? "IN_PROGRESS" : "SUCCESS"}, {"createdAt", -500}}};
        deployments.append(QJsonObject{{"id", 700000 + r},
                                       {"repository", name},
                                       {"createdAt", -600},
                                       {"creator", QLatin1String(login)},
                                       {"statuses", statuses}});
    }
    // The client ID must equal the one set on the client in main().
    return QJsonObject{{"clientId", "Iv1.bench"},
                       {"users", QJsonArray{QJsonObject{{"id", userID}, {"login", QLatin1String(login)}}}},
                       {"repositories", repositoryList},
                       {"installations", QJsonArray{QJsonObject{{"id", 4001},
                                                                {"account", QLatin1String(login)},
                                                                {"repository_selection", "all"}}}},
                       {"deployments", deployments}};
}

// Notes when each repository is asked for, on the injected clock, and passes the request on.
class RefreshLog final : public HttpSession {
public:
    RefreshLog(HttpSession& inner, const Clock& clock) : m_inner(inner), m_clock(clock) {}

    // The request is taken by value, so it stays alive while the coroutine is suspended. It is
    // noted before it is sent, so a query that fails or is refused still counts as asking;
    // requests to other paths pass through unnoted.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override {
        if (request.url.path().endsWith(QLatin1String("/graphql"))) {
            ++m_queries;
            const Date now = m_clock.now();
            // A GraphQL body without an `ids` variable yields an empty array here: it adds to the
            // query count but marks no repository as asked for.
            const QJsonArray ids =
                QJsonDocument::fromJson(request.body).object()["variables"].toObject()["ids"].toArray();
            m_largestQuery = std::max(m_largestQuery, qsizetype(ids.size()));
            for (const auto& id : ids) {
                // The first sighting of an ID has nothing to be measured from, so it opens no gap.
                // The old time must be read before the insert below replaces it and invalidates
                // the iterator.
                const auto last = m_last.constFind(id.toString());
                if (last != m_last.cend())
                    m_longestGap = std::max(m_longestGap, now - *last);
                m_last.insert(id.toString(), now);
            }
        }
        co_return co_await m_inner.send(std::move(request), token);
    }

    // Also counts the time from each repository's last refresh to `end`.
    double longestGap(Date end) const {
        // Asked for at 0, 5 and 65 s with the end at 3600 s, a repository has recorded gaps of 5
        // and 60 s, and the open stretch of 3535 s wins. Without that stretch, one dropped early
        // would look well served.
        double gap = m_longestGap;
        for (const Date& last : m_last)
            gap = std::max(gap, end - last);
        return gap;
    }
    // Distinct IDs, however often each was asked for.
    qsizetype repositoriesAsked() const { return m_last.size(); }
    int queries() const { return m_queries; }
    qsizetype largestQuery() const { return m_largestQuery; }

private:
    // Both are borrowed: the inner session and the clock must outlive this object.
    HttpSession& m_inner;
    const Clock& m_clock;
    QHash<QString, Date> m_last;
    double m_longestGap = 0;
    int m_queries = 0;
    qsizetype m_largestQuery = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption repositoriesOption("repositories", "Monitored repositories.", "N", "100");
    const QCommandLineOption runningOption("running", "Repositories with a running deployment.", "K", "0");
    const QCommandLineOption passesOption("passes", "Polling passes of 5 s.", "N", "720");
    parser.addOptions({repositoriesOption, runningOption, passesOption});
    parser.process(app);
    // Text that is not a number becomes 0. With 0 passes the run still makes one, since the count
    // is first compared after a pause.
    const int repositories = parser.value(repositoriesOption).toInt();
    const int running = parser.value(runningOption).toInt();
    const int passCount = parser.value(passesOption).toInt();

    QTemporaryDir dir;
    test::ManualClock clock(Date::now());
    sim::GitHubSimulator github;
    // The simulator reads the clock through a reference, so the clock is declared first and
    // destroyed last.
    github.setClock([&clock] { return clock.now().timeIntervalSince1970(); });
    QString error;
    // The order matters: when listening fails, the scenario is not loaded and `error` is still
    // empty.
    if (!github.listen() || !github.loadScenario(scenario(repositories, running), &error))
        fail(QStringLiteral("the simulator did not start: ") + error);

    int currentPass = 0;
    // exit() only asks the event loop to stop; the sleeper then yields to the loop, which ends the
    // run. One long pause reports several passes in a row, so the count can overshoot: twelve
    // passes from 715 end at 727, not 720.
    bench::InstantSleeper sleeper(clock, [&](int pass) {
        currentPass = pass;
        if (pass >= passCount)
            QCoreApplication::exit(0);
    });
    NetworkHttpSession network;
    RefreshLog session(network, clock);

    GitHubCredential credential;
    credential.accessToken = github.issueTokens(QString::fromLatin1(login)).accessToken;
    test::FakeCredentialStore credentials;
    credentials.put(userID, credential);
    UserDefaults defaults(dir.filePath(QStringLiteral("Vantrel.conf")));
    // Written before the stores below are built on the same defaults, since nothing later in the
    // run signs in. The list is encoded with the origin of the simulator's API address, which is
    // known only once it listens.
    defaults.set(QString::fromLatin1(AuthenticationStore::accountsKey),
                 GitHubAccount::encodeList({GitHubAccount{userID, QString::fromLatin1(login), std::nullopt}},
                                           Url::origin(github.apiURL())));

    GitHubClient client;
    client.clientID = QStringLiteral("Iv1.bench");
    // The session, clock and sleeper are handed over as plain pointers. They are declared before
    // the client and the monitor, so they are destroyed after them.
    client.session = &session;
    client.apiURL = github.apiURL();
    client.loginURL = Url::appendingPath(github.webURL(), QStringLiteral("login"));
    client.clock = &clock;
    client.sleeper = &sleeper;

    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    JSONDeploymentCache cache(dir.filePath(QStringLiteral("data/Vantrel/deployments.json")));
    bench::SilentNotifier notifier;
    AuthenticationStore authentication(client, credentials, defaults, workspace, pasteboard);
    InstallationStore installations(client, defaults);
    DeploymentMonitor monitor(client, cache, notifier, defaults);

    // Every state the monitor passes through: a pause would show here.
    bool everRateLimited = false;
    // Connected before start(), so that the first state changes are seen too.
    QObject::connect(&monitor, &DeploymentMonitor::stateChanged, [&] {
        // Once set, the flag stays set, even if the monitor recovers before the end.
        everRateLimited |= monitor.state().kind() == DeploymentMonitorState::Kind::rateLimited;
    });

    const Date begin = clock.now();
    monitor.start(authentication, installations);
    app.exec();
    const Date end = clock.now();

    // A repository never asked for has no entry in the log and so no gap; the longest gap would
    // hide the worst case, so the run fails instead.
    if (session.repositoriesAsked() != repositories)
        fail(QStringLiteral("only %1 of %2 repositories were asked for")
                 .arg(session.repositoriesAsked())
                 .arg(repositories));
    // Taken from the injected clock, not from the pass count: 720 passes of 5 s make 3600 s, or 1
    // hour, but a last pause that runs over makes it longer, and the hourly rate below must be
    // divided by the real length.
    const double hours = (end - begin) / 3600;
    const double points = github.graphQLPointsUsed(QString::fromLatin1(login));
    report("passes", currentPass);
    report("graphql_queries", session.queries());
    report("largest_query", double(session.largestQuery()));
    report("graphql_points", points);
    report("graphql_points_per_hour", points / hours);
    report("longest_gap_s", session.longestGap(end));
    report("rate_limited", everRateLimited ? 1 : 0);
    return 0;
}
