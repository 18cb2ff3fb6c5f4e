// The installation store's refresh over 5 identities: paging, page decode, merge of the
// repository lists, the locale-aware sort and publishing. The answers are recorded once from the
// simulator over a real loopback connection and replayed without suspending, so no network
// time is in the timing.

#include "BenchSupport.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakeCredentialStore.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"

#include "GitHubSimulator.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

namespace {

constexpr int identities = 5;

// A generated world of `repositories` repositories, one installation per identity, and the
// answers one refresh of it receives.
class ListingWorld {
public:
    explicit ListingWorld(int repositories) : m_repositories(repositories) {
        defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("Vantrel.conf")));
        sim.setClock([this] { return clock.now().timeIntervalSince1970(); });
        const QJsonObject scenario{
            {"clientId", "Iv1.bench"},
            {"appSlug", "vantrel"},
            {"generate", QJsonObject{{"users", identities},
                                     {"installationsPerUser", 1},
                                     {"repositoriesPerInstallation", repositories / identities},
                                     {"deploymentsPerRepository", 0}}}};
        QString error;
        if (!sim.listen() || !sim.loadScenario(scenario, &error))
            qFatal("simulator: %s", qPrintable(error));

        QList<GitHubAccount> accounts;
        for (int u = 1; u <= identities; ++u) {
            const QString login = QStringLiteral("sim-user%1").arg(u);
            const sim::IssuedTokens tokens = sim.issueTokens(login);
            GitHubCredential credential;
            credential.accessToken = tokens.accessToken;
            credential.expiresAt = clock.now() + 28800;
            credential.refreshToken = tokens.refreshToken;
            credentials.put(2000000 + u, credential);
            accounts.append(GitHubAccount{2000000 + u, login, std::nullopt});
        }
        defaults->set(QString::fromLatin1(AuthenticationStore::accountsKey),
                      GitHubAccount::encodeList(accounts, Url::origin(sim.apiURL())));

        client.clientID = QStringLiteral("Iv1.bench");
        client.apiURL = sim.apiURL();
        client.loginURL = Url::appendingPath(sim.webURL(), QStringLiteral("login"));
        client.clock = &clock;
        client.sleeper = &sleeper;

        SocketHttpSession network;
        bench::RecordingSession recorder(network);
        client.session = &recorder;
        authentication =
            std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard);
        InstallationStore store(client, *defaults);
        test::runTask(store.refresh(*authentication));
        if (store.repositories().size() != repositories)
            qFatal("recording listed %lld of %d repositories", qlonglong(store.repositories().size()),
                   repositories);
        answers = recorder.answers();
        client.session = nullptr;
    }

    static ListingWorld& of(int repositories) {
        // Left for the process to tear down: the simulator's sockets must not outlive the
        // application object, which goes before function statics.
        static auto* worlds = new std::map<int, std::unique_ptr<ListingWorld>>;
        auto& world = (*worlds)[repositories];
        if (!world)
            world = std::make_unique<ListingWorld>(repositories);
        return *world;
    }

    int repositories() const { return m_repositories; }

    QTemporaryDir m_dir;
    test::ManualClock clock;
    test::FakeSleeper sleeper{&clock};
    sim::GitHubSimulator sim;
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    std::unique_ptr<UserDefaults> defaults;
    GitHubClient client;
    std::unique_ptr<AuthenticationStore> authentication;
    QHash<QByteArray, HttpResponse> answers;

private:
    int m_repositories;
};

void BM_InstallationRefresh(benchmark::State& state) {
    ListingWorld& world = ListingWorld::of(int(state.range(0)));
    bench::ReplaySession replay(world.answers);
    GitHubClient client = world.client;
    client.session = &replay;
    // One store, refreshed again and again: each refresh also drops the previous lists, as the
    // hourly relisting does.
    InstallationStore store(client, *world.defaults);
    for (auto _ : state) {
        test::runTask(store.refresh(*world.authentication));
        if (replay.misses() != 0 || store.repositories().size() != world.repositories()) {
            state.SkipWithError("the replayed refresh did not list every repository");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * world.repositories());
}
BENCHMARK(BM_InstallationRefresh)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Decodes every recorded page the way the store's listing does; the number of records read.
qsizetype decodePages(const ListingWorld& world) {
    qsizetype decoded = 0;
    for (auto it = world.answers.cbegin(); it != world.answers.cend(); ++it) {
        if (it.key().contains("/repositories"))
            decoded += GitHubClient::decodeRepositoriesPage(it->body).size();
        else
            decoded += GitHubClient::decodeInstallationsPage(it->body).size();
    }
    return decoded;
}

// The share of the refresh that is decoding GitHub's pages; the rest is the store's own work.
void BM_InstallationPagesDecode(benchmark::State& state) {
    ListingWorld& world = ListingWorld::of(int(state.range(0)));
    for (auto _ : state) {
        if (decodePages(world) != world.repositories() + identities) {
            state.SkipWithError("the recorded pages do not hold every repository");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * world.repositories());
}
BENCHMARK(BM_InstallationPagesDecode)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The store's own work (merge, sort, publish, paging): a refresh less a decode of the same pages
// timed just before it. Taken in pairs, as two medians minutes apart differ by more than this.
void BM_InstallationStoreOwnWork(benchmark::State& state) {
    ListingWorld& world = ListingWorld::of(int(state.range(0)));
    bench::ReplaySession replay(world.answers);
    GitHubClient client = world.client;
    client.session = &replay;
    InstallationStore store(client, *world.defaults);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        const qsizetype decoded = decodePages(world);
        const auto decodedAt = Clock::now();
        test::runTask(store.refresh(*world.authentication));
        const auto refreshedAt = Clock::now();
        if (decoded != world.repositories() + identities || replay.misses() != 0 ||
            store.repositories().size() != world.repositories()) {
            state.SkipWithError("the replayed refresh did not list every repository");
            break;
        }
        const std::chrono::duration<double> own = (refreshedAt - decodedAt) - (decodedAt - start);
        state.SetIterationTime(std::max(own.count(), 0.0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * world.repositories());
}
// A fixed number of pairs: left to itself the library would run until the pairs' differences
// add up to its minimum time, minutes of refreshes at 100 repositories.
BENCHMARK(BM_InstallationStoreOwnWork)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
