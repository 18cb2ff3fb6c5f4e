// A large account and weeks of polling: the full refresh must finish with the right list without
// freezing the panel, and memory must not creep up from pass to pass.

#include "Reliability/AppWiring.h"

#include "Deployments/DeploymentClient.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

struct WorldSize {
    int users;
    int installationsPerUser;
    int repositoriesPerInstallation;
    int deploymentsPerRepository;
};

// The generated world, every user signed in with a seeded token of its own.
class LoadTest : public ::testing::Test {
public:
    bool start(WorldSize size) {
        QJsonObject scenario{
            {"clientId", "Iv1.simulator"},
            {"generate", QJsonObject{{"users", size.users},
                                     {"installationsPerUser", size.installationsPerUser},
                                     {"repositoriesPerInstallation", size.repositoriesPerInstallation},
                                     {"deploymentsPerRepository", size.deploymentsPerRepository}}}};
        QJsonArray tokens;
        QHash<QString, sim::IssuedTokens> issued;
        for (int u = 1; u <= size.users; ++u) {
            const QString login = QStringLiteral("sim-user%1").arg(u);
            const sim::IssuedTokens pair{QStringLiteral("ghu_load%1").arg(u, 32, 10, QLatin1Char('0')),
                                         QStringLiteral("ghr_load%1").arg(u, 72, 10, QLatin1Char('0'))};
            tokens.append(QJsonObject{
                {"login", login}, {"accessToken", pair.accessToken}, {"refreshToken", pair.refreshToken}});
            issued.insert(login, pair);
            // The generator numbers its users from 2000001.
            accounts.append(GitHubAccount{2000000 + u, login, std::nullopt});
        }
        scenario.insert("tokens", tokens);
        return w.start(scenario, accounts, issued);
    }

    // Every deployment GitHub holds for the monitored repositories, fetched apart from the monitor.
    QList<DeploymentSnapshot> everything() {
        QHash<qint64, QList<RepositoryRecord>> byIdentity;
        for (const RepositoryRecord& record : w.installations->monitoredRepositories())
            byIdentity[record.identityID].append(record);
        QList<DeploymentSnapshot> all;
        for (auto it = byIdentity.cbegin(); it != byIdentity.cend(); ++it) {
            const QString token = w.credentials.peek(it.key())->accessToken;
            all.append(
                test::runTask(DeploymentClient::fetchDeployments(w.client, it.value(), token)).deployments);
        }
        return all;
    }

    QList<GitHubAccount> accounts;
    // Every pass saves the cache and syncs it to disk; on a RAM disk that costs nothing, which
    // keeps a thousand passes about memory rather than the disk's flush time.
    reliability::AppWiring w{std::chrono::milliseconds(0), QDir(QStringLiteral("/dev/shm")).exists()
                                                               ? QStringLiteral("/dev/shm")
                                                               : QString()};
};

// The largest pause between firings of a 5 ms timer on the main thread while it is watched.
class GapMeter {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_largest = std::max(m_largest, m_since.restart()); });
        m_since.start();
        m_timer.start(5);
    }
    qint64 largestMs() const { return std::max(m_largest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_largest = 0;
};

qint64 residentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? qint64(resident) * sysconf(_SC_PAGESIZE) : -1;
}

int countRequests(const sim::GitHubSimulator& sim, const QByteArray& path) {
    const QList<sim::RecordedRequest> requests = sim.requests();
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [&](const sim::RecordedRequest& r) { return r.path == path; }));
}

TEST_F(LoadTest, AFullRefreshOfTwoThousandRepositoriesPublishesTheFilteredListWithoutFreezing) {
    QElapsedTimer generating;
    generating.start();
    ASSERT_TRUE(start({5, 10, 40, 20})); // 50 installations, 2,000 repositories, 40,000 deployments
    const qint64 generatedMs = generating.elapsed();

    QElapsedTimer refreshing;
    qint64 gapMs = 0;
    refreshing.start();
    {
        GapMeter meter;
        w.pass();
        gapMs = meter.largestMs();
    }
    const qint64 refreshMs = refreshing.elapsed();

    ASSERT_EQ(w.monitor->state(), DeploymentMonitorState::ready(w.clock.now()))
        << w.monitor->state().message().toStdString();
    ASSERT_EQ(w.installations->installations().size(), 50);
    ASSERT_EQ(w.installations->monitoredRepositories().size(), 2000);
    EXPECT_EQ(countRequests(w.sim, "/api/graphql"), 100) << "2,000 repositories in batches of 20";

    // The rules, stated apart from the monitor: inactive never, running for 7 days, the rest for
    // a day; running first, then newest first.
    const QList<DeploymentSnapshot> all = everything();
    ASSERT_EQ(all.size(), 40000);
    const Date now = w.clock.now();
    QHash<QString, DeploymentSnapshot> expected;
    for (const DeploymentSnapshot& s : all) {
        const bool active = DeploymentStates::isActive(s.state);
        if (s.state != DeploymentState::inactive && s.updatedAt >= now - (active ? 604800 : 86400))
            expected.insert(s.id, s);
    }
    const QList<DeploymentSnapshot>& published = w.monitor->deployments();
    ASSERT_EQ(published.size(), expected.size());
    ASSERT_LT(published.size(), all.size()) << "the generated world has inactive deployments to drop";
    for (qsizetype i = 0; i < published.size(); ++i) {
        const DeploymentSnapshot& s = published[i];
        ASSERT_EQ(expected.value(s.id), s) << "position " << i;
        if (i == 0)
            continue;
        const DeploymentSnapshot& before = published[i - 1];
        const bool activeBefore = DeploymentStates::isActive(before.state);
        const bool active = DeploymentStates::isActive(s.state);
        ASSERT_TRUE(activeBefore || !active) << "a running deployment after a finished one at " << i;
        if (activeBefore == active) {
            ASSERT_GE(before.updatedAt, s.updatedAt) << "not newest first at " << i;
        }
    }
    const auto cached = w.cached();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->deployments, published);

    std::printf("[ load ] generated %lld ms; first pass (listing + full refresh) %lld ms; %lld snapshots "
                "published of %lld; largest main-thread gap %lld ms%s\n",
                qint64(generatedMs), qint64(refreshMs), qint64(published.size()), qint64(all.size()),
                qint64(gapMs), sanitized ? " (sanitized build)" : "");
    // Merging, filtering, key recording and both file writes run on workers; what stays on the
    // main thread measured 17-20 ms in a release build. Under ASan everything is several times
    // slower: there the figure is printed and only a hang is caught.
    EXPECT_LT(gapMs, sanitized ? 30000 : 50);
}

TEST_F(LoadTest, MemoryStaysFlatOverAThousandPasses) {
    // A smaller world keeps a thousand passes quick; the per-pass work is the same in kind.
    ASSERT_TRUE(start({5, 2, 10, 4})); // 100 repositories, 400 deployments
    const QString settingsFile = w.defaults->filePath();
    const QString cacheFile = w.cache->filePath();

    struct Figures {
        qint64 rss = 0;
        qsizetype deployments = 0;
        qsizetype failureKeys = 0;
        qsizetype successKeys = 0;
        qint64 settingsBytes = 0;
        qint64 cacheBytes = 0;
    };
    const auto measure = [&] {
        return Figures{residentBytes(),
                       w.monitor->deployments().size(),
                       w.monitor->notifiedFailureKeys().size(),
                       w.monitor->notifiedSuccessKeys().size(),
                       QFileInfo(settingsFile).size(),
                       QFileInfo(cacheFile).size()};
    };

    Figures at100;
    int largestPass = 0;
    for (int pass = 1; pass <= 1000; ++pass) {
        w.pass();
        ASSERT_NE(w.monitor->state().kind(), DeploymentMonitorState::Kind::stale)
            << "pass " << pass << ": " << w.monitor->state().message().toStdString();
        largestPass = std::max(largestPass, int(w.sim.requests().size()));
        w.sim.clearRequests(); // the simulator's own log would otherwise be the growth we measure
        if (pass == 100)
            at100 = measure();
        w.clock.advance(DeploymentMonitor::pollingPause);
    }
    const Figures at1000 = measure();

    std::printf("[ load ] 1,000 passes over 100 repositories: RSS %.1f MiB after pass 100, %.1f MiB after "
                "pass 1,000 (%+.1f MiB)%s; %lld -> %lld snapshots; at most %d requests in a pass\n",
                double(at100.rss) / 1048576, double(at1000.rss) / 1048576,
                double(at1000.rss - at100.rss) / 1048576, sanitized ? " (sanitized build)" : "",
                qint64(at100.deployments), qint64(at1000.deployments), largestPass);

    // The world does not change, so nothing the app keeps may grow; deployments only age out.
    EXPECT_GT(at100.deployments, 0);
    EXPECT_LE(at1000.deployments, at100.deployments);
    EXPECT_EQ(at1000.failureKeys, at100.failureKeys);
    EXPECT_EQ(at1000.successKeys, at100.successKeys);
    EXPECT_LE(at1000.settingsBytes, at100.settingsBytes);
    EXPECT_LE(at1000.cacheBytes, at100.cacheBytes);
    // Listing (5 + 10 pages) and a full refresh (one batch per identity) in the same pass at most.
    EXPECT_LE(largestPass, 20);
    if (!sanitized) {
        // The allocator's quarantine makes RSS meaningless under ASan; LeakSanitizer covers it there.
        ASSERT_GT(at100.rss, 0);
        EXPECT_LT(at1000.rss - at100.rss, 4 * 1048576) << "memory grows with the number of passes";
    }
}

} // namespace
