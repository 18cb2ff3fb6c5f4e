/*
 * Drives a DeploymentMonitor through whole refresh passes against an in-memory GitHub, and checks
 * what it lists, caches, announces and asks for. Requests leave through the client and its fake
 * HTTP session, reach FakeGitHub::answer, and come back as JSON built from accounts and
 * deployments that a test edits between passes. Clock, sleeper, stores, cache and notifier sit in
 * one fixture, so a test moves time by hand and reads counters instead of waiting. A test has to
 * fill the defaults and the cache before it makes the monitor, which reads both when it is
 * created. The pure list functions are also compared with slow, plain versions of the same rules,
 * and the polling loop with a monitor ticked by hand.
 */
#include "Deployments/DeploymentMonitor.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/FakeCredentialStore.h"
#include "Support/FakeDeploymentServices.h"
#include "Support/FakeHttpSession.h"
#include "Support/FakePlatform.h"
#include "Support/FakeSystemWatchers.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"
#include "Support/SteppedSleeper.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

using S = DeploymentState;
using Kind = DeploymentMonitorState::Kind;
using Posted = test::FakeDeploymentNotifier::Kind;

// Dates are offset in seconds, so ages are written as multiples of these: 7 * day + 1 is one
// second past a week.
constexpr double minute = 60;
constexpr double hour = 3600;
constexpr double day = 86400;

// A fixed instant, so that expected times can be written as start + n and come out the same on
// each run.
const Date start(800000000);

// Qt::ISODate writes whole seconds, so a time given to the fake has to be a whole second to come
// back equal after the trip through JSON.
QString iso(Date date) {
    return date.toQDateTime().toUTC().toString(Qt::ISODate);
}

// What isn't passed in is constant or derived: two snapshots made with the same arguments are
// equal, and createdAt is a minute before updatedAt, as in the fake's answers.
DeploymentSnapshot snapshot(const QString& id, const QString& repositoryNodeID, S state, Date updatedAt) {
    DeploymentSnapshot s;
    s.id = id;
    s.repositoryNodeID = repositoryNodeID;
    s.repositoryName = QStringLiteral("acme/") + repositoryNodeID;
    s.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/") + repositoryNodeID);
    s.environment = QStringLiteral("production");
    s.commitOID = QStringLiteral("abc123");
    s.state = state;
    s.createdAt = updatedAt - 60;
    s.updatedAt = updatedAt;
    return s;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList ids(const QList<DeploymentSnapshot>& list) {
    QStringList out;
    for (const auto& s : list)
        out.append(s.id);
    return out;
}

// ---------------------------------------------------------------------------------------------
// A GitHub that knows a few accounts: their installation listing over REST and their
// repositories' deployments over GraphQL, with per-account failures and rate limits.

struct FakeDeployment {
    QString id;
    QString state; // GitHub's word
    Date updatedAt;
};

// Holds both the script for one account and the record of what it was asked. Tests change the
// first part between passes and read the counters at the end.
struct FakeAccount {
    qint64 id = 0;
    QString login;
    QString token;
    QStringList repositories; // node IDs; the name is acme/<nodeID>
    // Applies to the list of installations alone; the repositories of an installation are still
    // answered with 200.
    int listingStatus = 200;
    int graphQLStatus = 200;
    // Reported as it stands in each good answer. Queries do not lower it, so a test sets the
    // figure it wants the monitor to read next.
    int remaining = 4000;
    // Sent in two forms: as ISO text with a good answer, and as Unix seconds in a header with a
    // refusal.
    Date resetAt = start + hour;
    int answersBeforeRefusal = -1; // then the points run out: every query is refused; -1: never
    // Counts requests for the installation list, failed ones included, but not the follow-up
    // requests for repositories.
    int listingRequests = 0;
    int graphQLRequests = 0;
    // The most repository IDs seen in one query, which shows the batch size the monitor chose. It
    // is a maximum, so a later, smaller batch does not show here.
    qsizetype largestBatch = 0;
};

class FakeGitHub {
public:
    QList<FakeAccount> accounts;
    QHash<QString, QList<FakeDeployment>> deployments; // by repository node ID
    // While set, a request fails in transport before its account is looked up, so the per-account
    // counters stand still and unreachableRequests moves instead.
    bool unreachable = false;
    int unreachableRequests = 0;

    // The reference points into the list, so it must not be used after another account is
    // appended. An unknown login throws, which ends the test at the misspelt name.
    FakeAccount& account(const QString& login) {
        for (auto& a : accounts) {
            if (a.login == login)
                return a;
        }
        throw std::logic_error("no such account");
    }
    int graphQLRequests() const {
        int n = 0;
        for (const auto& a : accounts)
            n += a.graphQLRequests;
        return n;
    }
    int listingRequests() const {
        int n = 0;
        for (const auto& a : accounts)
            n += a.listingRequests;
        return n;
    }

    // The bearer token picks the account, then the path picks the answer. The token is checked
    // first, so an unknown path gives 404 only to a known account and 401 to others.
    test::FakeAnswer answer(const HttpRequest& request) {
        // The increment gives at least 1, so it does not change the condition; it just counts the
        // request on the way to the error.
        if (unreachable && ++unreachableRequests)
            return TransportError(TransportError::Kind::failed, 99,
                                  QStringLiteral("Could not connect to the server."));
        FakeAccount* who = nullptr;
        // Header names are compared without regard to case, as HTTP defines them.
        for (const auto& [name, value] : request.headers) {
            if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
                continue;
            for (auto& a : accounts) {
                if (value == "Bearer " + a.token.toUtf8())
                    who = &a;
            }
        }
        if (!who)
            return test::jsonResponse(401, R"({"message":"Bad credentials"})");
        const QString path = request.url.path();
        if (path == QLatin1String("/user/installations"))
            return installations(*who);
        // Must come after the exact match above. An account has a single installation here, so the
        // ID in the path is not read.
        if (path.startsWith(QLatin1String("/user/installations/")))
            return repositories(*who);
        if (path == QLatin1String("/graphql"))
            return graphQL(*who, request);
        return test::jsonResponse(404, R"({"message":"Not Found"})");
    }

private:
    test::FakeAnswer installations(FakeAccount& a) {
        // Counted before the status is looked at, so that retries of a failing listing can be
        // counted too.
        ++a.listingRequests;
        if (a.listingStatus != 200)
            return test::jsonResponse(a.listingStatus, R"({"message":"nope"})");
        const QJsonObject owner{
            {"id", a.id}, {"login", a.login}, {"avatar_url", QJsonValue()}, {"type", "User"}};
        // IDs are derived from the account's, to keep them apart: account 1 has installation 10,
        // account 2 has 20.
        const QJsonObject installation{
            {"id", a.id * 10}, {"account", owner}, {"repository_selection", "all"}};
        const QJsonObject body{{"total_count", 1}, {"installations", QJsonArray{installation}}};
        return test::jsonResponse(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    test::FakeAnswer repositories(FakeAccount& a) {
        QJsonArray list;
        // Incremented before use, so account 1 gets 101, 102 and so on. The IDs of neighbouring
        // accounts stay distinct up to 100 repositories each.
        qint64 databaseID = a.id * 100;
        for (const auto& nodeID : a.repositories) {
            list.append(QJsonObject{{"id", ++databaseID},
                                    {"node_id", nodeID},
                                    {"full_name", "acme/" + nodeID},
                                    {"html_url", "https://github.com/acme/" + nodeID},
                                    {"private", false}});
        }
        const QJsonObject body{{"total_count", list.size()}, {"repositories", list}};
        return test::jsonResponse(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // A plain HTTP failure is decided first, then the refusal for spent points, and only then is
    // the query read. The request counts in all three cases.
    test::FakeAnswer graphQL(FakeAccount& a, const HttpRequest& request) {
        ++a.graphQLRequests;
        if (a.graphQLStatus != 200)
            return test::jsonResponse(a.graphQLStatus, R"({"message":"Bad credentials"})");
        // The refusal comes with status 200, so the monitor has to find it in the body or the
        // headers. The counter stays at 0, and so later queries are refused until a test changes
        // it.
        if (a.answersBeforeRefusal == 0) {
            HttpResponse refused = test::jsonResponse(
                200,
                R"({"errors":[{"type":"RATE_LIMITED","message":"API rate limit exceeded for user ID 1."}]})");
            refused.headers.append(std::pair<QByteArray, QByteArray>("x-ratelimit-remaining", "0"));
            refused.headers.append(std::pair<QByteArray, QByteArray>(
                "x-ratelimit-reset", QByteArray::number(qint64(a.resetAt.timeIntervalSince1970()))));
            return refused;
        }
        // With 2 the first two queries are answered, leaving 1 and then 0, and the third is
        // refused. The value -1 is passed over and never counts down.
        if (a.answersBeforeRefusal > 0)
            --a.answersBeforeRefusal;
        // Absent keys give empty values in Qt's JSON classes, so a query without IDs is answered
        // with no nodes.
        const auto requested =
            QJsonDocument::fromJson(request.body).object()["variables"].toObject()["ids"].toArray();
        a.largestBatch = std::max(a.largestBatch, requested.size());
        QJsonArray nodes;
        for (const auto& idValue : requested) {
            const QString nodeID = idValue.toString();
            QJsonArray deploymentNodes;
            // A repository without an entry yields an empty list, so it still gets a node in the
            // answer: asked and found empty, which is different from failed.
            for (const auto& d : deployments.value(nodeID)) {
                // The latest status repeats the deployment's own state and time, so both places in
                // the answer agree.
                const QJsonObject status{{"state", d.state},
                                         {"description", QJsonValue()},
                                         {"environment", "production"},
                                         {"environmentUrl", QJsonValue()},
                                         {"logUrl", QJsonValue()},
                                         {"updatedAt", iso(d.updatedAt)}};
                deploymentNodes.append(QJsonObject{{"id", d.id},
                                                   {"environment", "production"},
                                                   {"latestEnvironment", QJsonValue()},
                                                   {"commitOid", "abc123"},
                                                   {"createdAt", iso(d.updatedAt - 60)},
                                                   {"updatedAt", iso(d.updatedAt)},
                                                   {"state", d.state},
                                                   {"creator", QJsonObject{{"login", "dev"}}},
                                                   {"latestStatus", status}});
            }
            // Nodes follow the order of the requested IDs, which lets a test foresee the order of
            // fetched snapshots.
            nodes.append(QJsonObject{{"id", nodeID},
                                     {"nameWithOwner", "acme/" + nodeID},
                                     {"url", "https://github.com/acme/" + nodeID},
                                     {"deployments", QJsonObject{{"nodes", deploymentNodes}}}});
        }
        // A query is priced at 1 point whatever its size, so 300 repositories cost 15 points at 20
        // a query and 3 at 100.
        const QJsonObject rateLimit{{"cost", 1}, {"remaining", a.remaining}, {"resetAt", iso(a.resetAt)}};
        const QJsonObject body{{"data", QJsonObject{{"nodes", nodes}, {"rateLimit", rateLimit}}}};
        return test::jsonResponse(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
};

// ---------------------------------------------------------------------------------------------

class MonitorTest : public ::testing::Test {
protected:
    // Builds what the monitor depends on but not the monitor, since a test may first want to store
    // key sets or a cache for it to find.
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, which would otherwise run
        // without its stores.
        ASSERT_TRUE(dir.isValid());
        // The settings live in the test's own temporary folder, so no test reads keys or switches
        // left by another or by an installed application.
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Vantrel.conf")));
        http.setHandler([this](const HttpRequest& r) {
            http.clear(); // counted by the fake GitHub; keeps long runs flat
            return github.answer(r);
        });
        client.clientID = QStringLiteral("Iv1.test");
        client.session = &http;
        client.apiURL = QUrl(QStringLiteral("https://api.test/"));
        client.loginURL = QUrl(QStringLiteral("https://github.test/"));
        // The client gets the same clock that tickAt sets and the fake sleeper advances, so the
        // monitor's idea of now and the test's agree.
        client.clock = &clock;
        client.sleeper = &sleeper;
        auth = std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard);
        installations = std::make_unique<InstallationStore>(client, *defaults);
    }

    void TearDown() override {
        // The monitor has to go while the stores and the sleeper still exist. Its task ends
        // through the event loop, hence the few rounds that follow.
        monitor.reset();
        // Let a polling task that was sleeping see its cancellation and end.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // A second call replaces the monitor, as a new launch would, with the same defaults and cache.
    // The new one is built before the old one is destroyed, and references to the old one end
    // there.
    DeploymentMonitor& makeMonitor() {
        monitor = std::make_unique<DeploymentMonitor>(client, cache, notifier, *defaults);
        return *monitor;
    }

    // Makes the account known on both sides: the fake accepts the token, and the credential and
    // the connected session let the client use it. It appends to the fake's accounts, so earlier
    // references from account() are no longer valid.
    void addAccount(qint64 id, const QString& login, QStringList repositories) {
        FakeAccount a;
        a.id = id;
        a.login = login;
        a.token = QStringLiteral("ghu_") + login;
        a.repositories = std::move(repositories);
        github.accounts.append(a);
        // Stored before the session is added, so that whoever reacts to the new session already
        // finds its token.
        credentials.put(id, GitHubCredential{a.token, std::nullopt, std::nullopt, std::nullopt});
        auth->upsert(
            GitHubAccountSession{GitHubAccount{id, login, std::nullopt}, GitHubSessionStatus::connected});
    }

    // Sets the server's view only; the monitor learns of it with its next query of that
    // repository. An ID that is already there is replaced rather than doubled, and the entry goes
    // to the front, so a repeated call may change the order but not the content.
    void deploy(const QString& repository, const QString& id, const QString& state, Date updatedAt) {
        auto& list = github.deployments[repository];
        list.removeIf([&](const FakeDeployment& d) { return d.id == id; });
        list.prepend(FakeDeployment{id, state, updatedAt});
    }

    // One pass at start + offset seconds.
    void tickAt(double offset) {
        // The offset counts from start, not from the last tick: tickAt(5) and then tickAt(10) are
        // five seconds apart. The clock is set first because the client reads it during the pass.
        clock.set(start + offset);
        test::runTask(monitor->tick(*auth, *installations, clock.now()));
    }

    // Members are destroyed from the last to the first, so the monitor goes before the stores, the
    // stores before the client, and the client before the fakes. Keep anything that others refer
    // to above its users.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::ManualClock clock{start};
    // Takes the clock's address, so it has to be declared after it. A finished pause moves that
    // clock by its length.
    test::FakeSleeper sleeper{&clock};
    FakeGitHub github;
    test::FakeHttpSession http;
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    test::FakeDeploymentCache cache;
    test::FakeDeploymentNotifier notifier;
    GitHubClient client;
    std::unique_ptr<AuthenticationStore> auth;
    std::unique_ptr<InstallationStore> installations;
    std::unique_ptr<DeploymentMonitor> monitor;
};

// --- filteredAndSorted ----------------------------------------------------------------------

TEST(FilteredAndSorted, AppliesTheAgeWindowsAndDropsInactive) {
    // Both limits belong to the window: exactly 24 hours is kept and one second more is not, and
    // the same holds at 7 days for active states. Unknown falls under the short window. The
    // inactive snapshot from the future would pass any age limit, so its state alone must drop it.
    const Date now = start;
    const struct {
        const char* name;
        S state;
        double age;
        bool kept;
    } cases[] = {
        {"success 25 h", S::success, 25 * hour, false},
        {"success exactly 24 h", S::success, day, true},
        {"failure 23 h", S::failure, 23 * hour, true},
        {"unknown 24 h + 1 s", S::unknown, day + 1, false},
        {"inProgress 6 days", S::inProgress, 6 * day, true},
        {"queued exactly 7 days", S::queued, 7 * day, true},
        {"waiting 7 days + 1 s", S::waiting, 7 * day + 1, false},
        {"inactive 1 minute", S::inactive, minute, false},
        {"inactive in the future", S::inactive, -minute, false},
    };
    for (const auto& c : cases) {
        const auto out =
            DeploymentMonitor::filteredAndSorted({snapshot("D", "R", c.state, now - c.age)}, now);
        EXPECT_EQ(out.size(), c.kept ? 1 : 0) << c.name;
    }
}

// The time decides between copies, not the state: the older copy is active and would sort first,
// yet the newer, completed one replaces it.
TEST(FilteredAndSorted, KeepsTheStrictlyNewerDuplicate) {
    const Date now = start;
    auto older = snapshot("D", "R", S::inProgress, now - 2 * minute);
    auto newer = snapshot("D", "R", S::success, now - minute);
    auto sameTime = snapshot("D", "R", S::failure, now - minute);

    EXPECT_EQ(DeploymentMonitor::filteredAndSorted({older, newer}, now), QList{newer});
    // An earlier copy arriving later does not win, and on equal times the first stays.
    EXPECT_EQ(DeploymentMonitor::filteredAndSorted({newer, older}, now), QList{newer});
    EXPECT_EQ(DeploymentMonitor::filteredAndSorted({newer, sameTime}, now), QList{newer});
    // A dropped copy never stands in for a kept one.
    auto inactive = snapshot("D", "R", S::inactive, now);
    // The inactive copy has the newest time, so choosing between copies before filtering would
    // leave an empty list here.
    EXPECT_EQ(DeploymentMonitor::filteredAndSorted({older, inactive}, now), QList{older});
}

// The failure is the newest of the four by nine minutes but still follows the queued one, which is
// an hour old. Within each group the smaller age comes first: 10 minutes before 1 hour, then 1
// minute before 2 hours.
TEST(FilteredAndSorted, PutsActiveFirstThenNewest) {
    const Date now = start;
    const auto queued = snapshot("Q", "R", S::queued, now - hour);
    const auto failure = snapshot("F", "R", S::failure, now - minute);
    const auto success = snapshot("S", "R", S::success, now - 2 * hour);
    const auto running = snapshot("P", "R", S::inProgress, now - 10 * minute);
    const auto out = DeploymentMonitor::filteredAndSorted({success, failure, queued, running}, now);
    EXPECT_EQ(ids(out), (QStringList{"P", "Q", "F", "S"}));
}

// The second copy of an ID comes 10,000 places later, with the same state and age, since 10,000
// divides by 4 and by 500. These are therefore ties, where the first copy stays. Ages run from 0
// to 499 seconds.
TEST(FilteredAndSorted, TwentyThousandSnapshotsStayLinear) {
    const Date now = start;
    QList<DeploymentSnapshot> input;
    input.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        // Every id twice (10,000 distinct), a quarter active, ages within the windows.
        const S state = i % 4 == 0 ? S::inProgress : (i % 4 == 1 ? S::failure : S::success);
        input.append(
            snapshot(QString::number(i % 10000), "R" + QString::number(i % 37), state, now - (i % 500)));
    }
    // Started after the input is built, so that only the function under test is timed.
    QElapsedTimer timer;
    timer.start();
    const auto out = DeploymentMonitor::filteredAndSorted(input, now);
    const qint64 elapsed = timer.elapsed();

    ASSERT_EQ(out.size(), 10000);
    for (qsizetype i = 1; i < out.size(); ++i) {
        const bool prevActive = DeploymentStates::isActive(out[i - 1].state);
        const bool active = DeploymentStates::isActive(out[i].state);
        // True compares greater than false, so the first part accepts the one step from active to
        // completed; inside a group the times may not rise. The opposite step fails both parts.
        ASSERT_TRUE(prevActive > active ||
                    (prevActive == active && out[i - 1].updatedAt >= out[i].updatedAt));
    }
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    // In milliseconds. The tight limit holds just for builds with NDEBUG and without the address
    // sanitizer.
    EXPECT_LT(elapsed, 20);
#else
    // Instrumented builds are slow, but a quadratic pass would still take far longer.
    EXPECT_LT(elapsed, 1500);
#endif
}

TEST(FilteredAndSorted, OnEqualTimesTheIDSeenFirstComesFirstAlsoWhenANewerCopyTookItsPlace) {
    const Date now = start;
    const auto a = snapshot("A", "R", S::success, now - hour);
    const auto b = snapshot("B", "R", S::success, now - minute);
    const auto c = snapshot("C", "R", S::success, now - minute);
    const auto newerA = snapshot("A", "R", S::failure, now - minute);
    // A was seen before B, so its newer copy sorts before B and C although it comes last.
    EXPECT_EQ(ids(DeploymentMonitor::filteredAndSorted({a, b, c, newerA}, now)),
              (QStringList{"A", "B", "C"}));
    // C before B shows that the tie is settled by the order of arrival and not by comparing IDs.
    EXPECT_EQ(ids(DeploymentMonitor::filteredAndSorted({c, b}, now)), (QStringList{"C", "B"}));
}

// --- merged and filteredAndSorted against the rules in their plainest form ------------------

QList<DeploymentSnapshot> plainMerged(const QList<DeploymentSnapshot>& current,
                                      const QList<DeploymentSnapshot>& fetched,
                                      const QSet<QString>& replacing, const QSet<QString>& succeeded,
                                      bool dropUnmonitored) {
    // A current snapshot leaves in two cases: its repository was asked and answered, or it was not
    // asked and unmonitored ones are to go. Say RA and RB are listed, RA alone answered, and
    // dropping is on: RA's old snapshots go, RB's stay, and those of an unlisted RC go. An answer
    // from an unlisted repository replaces nothing.
    QList<DeploymentSnapshot> out;
    for (const auto& d : current) {
        const bool listed = replacing.contains(d.repositoryNodeID);
        const bool replaced = listed && succeeded.contains(d.repositoryNodeID);
        if (!replaced && (listed || !dropUnmonitored))
            out.append(d);
    }
    // Added whole and after the current ones. On equal times the copy seen first stays, so the
    // copy already held wins over a fetched one.
    out.append(fetched);
    return out;
}

// Filters, then settles duplicates, then sorts. A newer copy is written into the place its ID
// first had, and the stable sort keeps that order on equal times; both halves are needed for the
// tie rule.
QList<DeploymentSnapshot> plainFilteredAndSorted(const QList<DeploymentSnapshot>& input, Date now) {
    QList<DeploymentSnapshot> kept;
    QHash<QString, qsizetype> placeOf;
    for (const auto& d : input) {
        const bool active = DeploymentStates::isActive(d.state);
        const double window = active ? DeploymentMonitor::activeWindow : DeploymentMonitor::completedWindow;
        // The comparison is strict, so a snapshot exactly as old as its window is kept. A dropped
        // one never reaches the table of places and cannot replace another.
        if (d.state == S::inactive || d.updatedAt < now - window)
            continue;
        if (!placeOf.contains(d.id)) {
            // The size before the append is the index the new element will have.
            placeOf.insert(d.id, kept.size());
            kept.append(d);
        } else if (d.updatedAt > kept[placeOf[d.id]].updatedAt) {
            kept[placeOf[d.id]] = d;
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DeploymentSnapshot& x, const DeploymentSnapshot& y) {
        const bool xActive = DeploymentStates::isActive(x.state),
                   yActive = DeploymentStates::isActive(y.state);
        // Equal state group and equal time give false both ways, as a strict ordering requires,
        // and leave the pair to the stable sort.
        return xActive != yActive ? xActive : x.updatedAt > y.updatedAt;
    });
    return kept;
}

TEST(MergeAndFilter, GiveWhatThePlainRulesGiveForEveryShapeOfInput) {
    const Date now = start;
    // The cases vary the share of duplicates, of equal times and of strings with a common buffer,
    // and include each side empty. A spread of 8 days goes past both windows, so that snapshots
    // are dropped from each group.
    const struct {
        const char* name;
        int current, fetched, ids, repositories;
        double spread;         // ages up to this, in whole minutes, so that many times are equal
        bool sharedRepository; // snapshots of one repository share its ID string, as decoded ones do
    } cases[] = {
        {"small, many duplicates", 40, 40, 25, 4, 2 * day, true},
        {"radix-sized groups", 1500, 1200, 2400, 60, 8 * day, true},
        {"one time for all", 900, 900, 1500, 30, 0, false},
        {"unshared repository strings", 1200, 300, 1400, 300, day, false},
        {"nothing fetched", 600, 0, 600, 20, 3 * hour, true},
        {"nothing current", 0, 800, 700, 20, 3 * hour, true},
    };
    std::mt19937 random(7);
    // The standard fixes the generator's sequence for a seed but not that of its distributions, so
    // a plain remainder gives the same input on each platform. The argument must be above zero.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (const auto& c : cases) {
        QStringList repositoryIDs;
        for (int r = 0; r < c.repositories; ++r)
            repositoryIDs.append(QStringLiteral("R%1").arg(r));
        int tag = 0;
        const auto make = [&](int n) {
            QList<DeploymentSnapshot> list;
            for (int i = 0; i < n; ++i) {
                const int r = pick(c.repositories);
                // With QStringLiteral("R%1").arg(r) each snapshot gets a buffer of its own for
                // equal text, so a shortcut that compares string addresses alone would fail here.
                const QString repository =
                    c.sharedRepository ? repositoryIDs[r] : QStringLiteral("R%1").arg(r);
                // Adding 1 includes the upper end and keeps the argument of pick valid when the
                // spread is 0: then pick(1) gives 0 and all times are equal. Two days give ages of
                // 0 to 2,880 minutes.
                const auto age = double(pick(int(c.spread / minute) + 1)) * minute;
                auto s = snapshot(QStringLiteral("D%1").arg(pick(c.ids)), repository, S(pick(9)), now - age);
                s.commitOID = QString::number(tag++); // tells copies of one ID apart
                list.append(s);
            }
            return list;
        };
        const QList<DeploymentSnapshot> current = make(c.current);
        const QList<DeploymentSnapshot> fetched = make(c.fetched);
        // Round 0 lets each listed repository answer, round 1 none, round 2 a random half whether
        // listed or not, and round 3 exactly the unlisted ones, which must have no effect on the
        // merge.
        for (int sets = 0; sets < 4; ++sets) {
            QSet<QString> replacing, succeeded;
            for (const auto& id : repositoryIDs) {
                // About three in four repositories are listed, so the choice to drop unmonitored
                // ones usually has something to act on.
                const bool listed = pick(4) != 0;
                if (listed)
                    replacing.insert(id);
                // Every listed one answered, none did, or some.
                if ((sets == 0 && listed) || (sets == 2 && pick(2)) || (sets == 3 && !listed))
                    succeeded.insert(id);
            }
            for (const bool drop : {false, true}) {
                const auto expected = plainMerged(current, fetched, replacing, succeeded, drop);
                const auto merged = DeploymentMonitor::merged(current, fetched, replacing, succeeded, drop);
                ASSERT_EQ(merged, expected) << c.name << ", sets " << sets << ", drop " << drop;

                const auto want = plainFilteredAndSorted(merged, now);
                ASSERT_EQ(DeploymentMonitor::filteredAndSorted(merged, now), want) << c.name;
                // The next three calls pass the same content in lists that differ in ownership.
                // After detach this one has its buffer to itself, so the function may work in
                // place once the list is moved in.
                QList<DeploymentSnapshot> own = merged;
                own.detach();
                ASSERT_EQ(DeploymentMonitor::filteredAndSorted(std::move(own), now), want)
                    << c.name << ", moved";
                // Moved in as well, but the buffer still belongs to merged too. Working in place
                // without detaching would change merged, which the comparison with expected would
                // show.
                QList<DeploymentSnapshot> shared = merged;
                ASSERT_EQ(DeploymentMonitor::filteredAndSorted(std::move(shared), now), want)
                    << c.name << ", shared";
                ASSERT_EQ(merged, expected) << c.name << ": a shared list changed";
                // A buffer with far more capacity than content: spare room must not change the
                // result.
                QList<DeploymentSnapshot> roomy;
                roomy.reserve(merged.size() * 8 + 100);
                roomy.append(merged);
                ASSERT_EQ(DeploymentMonitor::filteredAndSorted(std::move(roomy), now), want)
                    << c.name << ", roomy";
            }
        }
    }
}

// --- creation and the cache -----------------------------------------------------------------

TEST_F(MonitorTest, CreationReadsTheKeySetsAndShowsTheFilteredCache) {
    // These have to be stored before the monitor is made, since creation is when they are read.
    // The same goes for the cache.
    defaults->set(QStringLiteral("deployments.notifiedFailures"), QStringList{"D1:failure", "D2:error"});
    defaults->set(QStringLiteral("deployments.notifiedSuccesses"), QStringList{"D3:success"});
    const Date savedAt = start - hour;
    // The success from two days ago is past the 24-hour window and disappears. The running one is
    // older than "ok" but active, so it is listed first.
    cache.stored = DeploymentCachePayload{{snapshot("old", "R", S::success, start - 2 * day),
                                           snapshot("ok", "R", S::success, start - hour),
                                           snapshot("run", "R", S::inProgress, start - 2 * hour)},
                                          savedAt};
    auto& m = makeMonitor();
    EXPECT_EQ(m.notifiedFailureKeys(), (QSet<QString>{"D1:failure", "D2:error"}));
    EXPECT_EQ(m.notifiedSuccessKeys(), (QSet<QString>{"D3:success"}));
    EXPECT_EQ(ids(m.deployments()), (QStringList{"run", "ok"}));
    // Carries the time of the save rather than the present, so the saved data is shown with its
    // real age.
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, "Showing saved deployment data."));
    EXPECT_FALSE(m.isRefreshing());
    // Showing saved data does not count as a refresh, so nothing holds back the first full one.
    EXPECT_FALSE(m.lastFullRefreshAt());
}

TEST_F(MonitorTest, AnUnreadableCacheIsIgnored) {
    // The payload itself is good, so just the failing load can explain the empty list and the
    // state, which is disconnected and not stale.
    cache.stored = DeploymentCachePayload{{snapshot("ok", "R", S::success, start)}, start};
    cache.failLoad = true;
    auto& m = makeMonitor();
    EXPECT_TRUE(m.deployments().isEmpty());
    EXPECT_EQ(m.state(), DeploymentMonitorState::disconnected());
}

// --- tick -----------------------------------------------------------------------------------

TEST_F(MonitorTest, WithoutAnAccountEveryTickIsDisconnectedAndFetchesNothing) {
    cache.stored = DeploymentCachePayload{{snapshot("ok", "R", S::success, start)}, start};
    auto& m = makeMonitor();
    // Connected after creation, so it sees the ticks alone. Three signals for three ticks mean
    // that the state is announced even when it stays the same.
    QSignalSpy states(&m, &DeploymentMonitor::stateChanged);
    for (int i = 0; i < 3; ++i) {
        tickAt(i * 30);
        EXPECT_EQ(m.state(), DeploymentMonitorState::disconnected());
    }
    EXPECT_EQ(states.count(), 3);
    // The saved list stays on show: having no account is no proof that the deployments are gone.
    EXPECT_EQ(ids(m.deployments()), QStringList{"ok"});
    EXPECT_EQ(github.listingRequests() + github.graphQLRequests(), 0);
    EXPECT_EQ(cache.saveCount, 0);
}

TEST_F(MonitorTest, AFullRefreshIsDueAfterThirtySeconds) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "D1", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(m.state(), DeploymentMonitorState::ready(start));
    ASSERT_EQ(github.graphQLRequests(), 1);

    // Nothing is running, so a tick one second too early sends no query at all. At 30 the
    // difference to the last full refresh reaches the interval, and that counts as due.
    tickAt(29);
    EXPECT_EQ(github.graphQLRequests(), 1);
    EXPECT_EQ(m.lastFullRefreshAt(), start);
    tickAt(30);
    EXPECT_EQ(github.graphQLRequests(), 2);
    EXPECT_EQ(m.lastFullRefreshAt(), start + 30);
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 30));
    // The hour-old listing rule alone: no relisting in between.
    EXPECT_EQ(github.listingRequests(), 1);
}

TEST_F(MonitorTest, RunningDeploymentsArePolledOnEveryTickInBetween) {
    addAccount(1, "alice", {"RA", "RB"});
    deploy("RA", "D1", "IN_PROGRESS", start - minute);
    deploy("RB", "D2", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(github.graphQLRequests(), 1);

    QSignalSpy states(&m, &DeploymentMonitor::stateChanged);
    deploy("RA", "D1", "SUCCESS", start + 4);
    // Both changes are on the server before the tick at 5, but RA alone has a running deployment
    // and is asked. So D1 turns to success while D3 stays unseen.
    deploy("RB", "D3", "QUEUED", start + 4); // not running before: an active-only pass leaves RB alone
    tickAt(5);
    EXPECT_EQ(github.graphQLRequests(), 2);
    EXPECT_EQ(ids(m.deployments()), (QStringList{"D1", "D2"}));
    EXPECT_EQ(m.deployments()[0].state, S::success);
    // Left unmoved so that frequent polling cannot push the full refresh further and further away.
    EXPECT_EQ(m.lastFullRefreshAt(), start); // an active refresh is not a full one
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 5));
    EXPECT_EQ(states.count(), 1); // no loading in between

    tickAt(10); // nothing running any more
    EXPECT_EQ(github.graphQLRequests(), 2);
}

TEST_F(MonitorTest, TheScheduleFollowsThePointsGitHubReports) {
    // Fifteen queries of 20 cover the 300 repositories, and the answers' rate limit figures steer
    // batch size and interval from then on.
    QStringList repositories;
    for (int i = 0; i < 300; ++i)
        repositories.append(QStringLiteral("R%1").arg(i));
    addAccount(1, "alice", repositories);
    deploy("R0", "D1", "IN_PROGRESS", start - minute);
    auto& alice = github.account("alice");
    alice.remaining = 4985;
    auto& m = makeMonitor();

    // 300 repositories cost 15 points a refresh at 20 a query: the usual schedule fits.
    tickAt(0);
    EXPECT_EQ(alice.graphQLRequests, 15);
    EXPECT_EQ(alice.largestBatch, 20);
    ASSERT_TRUE(m.budgets().contains(1));
    EXPECT_EQ(m.budgets()[1], (IdentityBudget{4985, start + hour, 5000, 1}));

    // Another tool spends 3,000 of the hour: 100 a query, and the full refreshes spread out,
    // while the running deployment is still asked for on every pass.
    alice.remaining = 2000;
    for (int t = 5; t <= 35; t += 5) {
        tickAt(t);
        // One query a tick, for R0 alone: 16 at 5 seconds and 22 at 35. The tick at 30 would have
        // made a full refresh on the usual schedule.
        EXPECT_EQ(alice.graphQLRequests, 15 + t / 5) << t;
    }
    EXPECT_EQ(m.lastFullRefreshAt(), start);
    tickAt(40);
    // At 100 a query the full refresh takes 3 queries. R0 is part of it and is not asked for
    // separately, which is why the total is 25 and not 26.
    EXPECT_EQ(alice.graphQLRequests, 22 + 3);
    EXPECT_EQ(alice.largestBatch, 100);
    EXPECT_EQ(m.lastFullRefreshAt(), start + 40);
    const auto summary = m.budgetSummary(start + 40);
    EXPECT_EQ(summary.pointsLeft, 2000);
    EXPECT_GT(summary.interval, 30);
    EXPECT_LT(summary.interval, 40);

    // Down to the fifth of the hour kept back: no full refresh before the reset, the running one
    // still every pass, and no pause, since GitHub has points left.
    alice.remaining = 1000;
    tickAt(45);
    tickAt(90);
    tickAt(hour - 5);
    // Three ticks with one query each, although at 90 the last full refresh is 50 seconds old and
    // at 3,595 almost an hour.
    EXPECT_EQ(alice.graphQLRequests, 25 + 3);
    EXPECT_EQ(m.lastFullRefreshAt(), start + 40);
    EXPECT_EQ(m.state().kind(), Kind::ready);
    // Infinite stands for no full refresh before the reset, so callers have to expect a value that
    // is not a usable number of seconds.
    EXPECT_TRUE(std::isinf(m.budgetSummary(start + hour - 5).interval));

    // A new hour: the usual schedule again.
    alice.remaining = 4985;
    alice.resetAt = start + 2 * hour;
    tickAt(hour);
    // The reset time has passed when this tick begins, so the old figure no longer counts and the
    // pass goes out in 15 small queries at once, not in 3 large ones.
    EXPECT_EQ(alice.graphQLRequests, 28 + 15);
    EXPECT_EQ(m.lastFullRefreshAt(), start + hour);
}

TEST_F(MonitorTest, TheCacheIsWrittenWhenTheListChangesAndOtherwiseOnlyNowAndThen) {
    addAccount(1, "alice", {"RA", "RB"});
    deploy("RA", "D1", "IN_PROGRESS", start - minute);
    deploy("RA", "D3", "SUCCESS", start - minute);
    deploy("RB", "D2", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(cache.saveCount, 1);

    // Active-only passes and full refreshes that bring the same list back write nothing, also
    // when they order D2 and D3, updated at the same time, differently.
    for (int t = 5; t <= 120; t += 5)
        tickAt(t);
    EXPECT_EQ(cache.saveCount, 1);
    EXPECT_EQ(cache.stored->savedAt, start);

    deploy("RA", "D1", "SUCCESS", start + 121);
    // D1 was still running in the monitor's list, so an active-only pass asks for RA and finds it
    // finished. That is a real change and is saved at once.
    tickAt(125);
    EXPECT_EQ(cache.saveCount, 2);
    EXPECT_EQ(cache.stored->deployments, m.deployments());
    EXPECT_EQ(cache.stored->savedAt, start + 125);

    // Unchanged, the save time alone is brought up to date after an hour.
    tickAt(125 + hour - 30);
    EXPECT_EQ(cache.saveCount, 2);
    tickAt(125 + hour);
    EXPECT_EQ(cache.saveCount, 3);
    EXPECT_EQ(cache.stored->savedAt, start + 125 + hour);
}

TEST_F(MonitorTest, SnapshotsThatComeBackUnchangedKeepTheCopiesTheListHolds) {
    addAccount(1, "alice", {"RA", "RB"});
    deploy("RA", "D1", "IN_PROGRESS", start - minute);
    deploy("RB", "D2", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    // Shares its strings with the monitor's list, which gives the pointer comparison below a fixed
    // reference.
    const QList<DeploymentSnapshot> before = m.deployments();
    ASSERT_EQ(before.size(), 2);
    // QString is implicitly shared, so equal data pointers mean one buffer. A freshly decoded
    // snapshot would have equal text at another address.
    const auto shares = [](const DeploymentSnapshot& a, const DeploymentSnapshot& b) {
        return a.id.constData() == b.id.constData() && a.commitOID.constData() == b.commitOID.constData();
    };

    // An active-only pass and a full refresh: every snapshot is the one already held.
    for (const double t : {5.0, 30.0}) {
        tickAt(t);
        ASSERT_EQ(m.deployments(), before);
        for (qsizetype i = 0; i < before.size(); ++i)
            EXPECT_TRUE(shares(m.deployments()[i], before[i]))
                << "t " << t << ", " << qPrintable(before[i].id);
    }

    // A changed one is the fetched copy; the unchanged one is still shared.
    deploy("RA", "D1", "SUCCESS", start + 40);
    tickAt(60);
    const auto& after = m.deployments();
    ASSERT_EQ(after.size(), 2);
    for (const auto& deployment : after) {
        const auto& old = *std::find_if(before.cbegin(), before.cend(),
                                        [&](const auto& d) { return d.id == deployment.id; });
        // Has to hold both ways: D2 keeps its buffers, and D1, which changed, must not.
        EXPECT_EQ(shares(deployment, old), deployment.id == QStringLiteral("D2"))
            << qPrintable(deployment.id);
    }
    // One save for the first list and one for D1's change; the passes in between wrote nothing.
    EXPECT_EQ(cache.saveCount, 2);
}

TEST_F(MonitorTest, AnEmptyMonitoredListOnAGoodListingPublishesAnEmptyReadyList) {
    // The account answers but has no repositories. An empty result from a good listing is
    // knowledge, unlike one from a failed listing, so the saved snapshot goes and the cache is
    // overwritten with an empty list.
    addAccount(1, "alice", {});
    cache.stored = DeploymentCachePayload{{snapshot("ok", "R", S::success, start)}, start - hour};
    auto& m = makeMonitor();
    tickAt(0);
    EXPECT_TRUE(m.deployments().isEmpty());
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start));
    ASSERT_TRUE(cache.stored);
    EXPECT_EQ(*cache.stored, (DeploymentCachePayload{{}, start}));
    EXPECT_EQ(github.graphQLRequests(), 0);
    // No query was sent, so there has been no first fetch to compare later results with.
    EXPECT_FALSE(m.hasCompletedLiveRefresh());
}

TEST_F(MonitorTest, AFailingAccountKeepsItsSnapshotsAndNamesItselfOnce) {
    addAccount(1, "alice", {"RA"});
    addAccount(2, "bob", {"RB"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    deploy("RB", "B1", "FAILURE", start - 2 * minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(ids(m.deployments()), (QStringList{"A1", "B1"}));

    deploy("RA", "A2", "SUCCESS", start + 20);
    deploy("RB", "B2", "SUCCESS", start + 20);
    // Just the GraphQL side fails, and RB stays listed. Since RB did not answer, B1 is kept and B2
    // remains unknown, while A2 arrives as usual.
    github.account("bob").graphQLStatus = 401;
    tickAt(30);
    EXPECT_EQ(ids(m.deployments()), (QStringList{"A2", "A1", "B1"}));
    // The time is that of this pass, since alice's part did succeed; the message tells which
    // account did not.
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(start + 30, "bob: GitHub returned HTTP 401."));
    ASSERT_TRUE(cache.stored);
    EXPECT_EQ(cache.stored->deployments, m.deployments());
}

TEST_F(MonitorTest, AFailureWithoutASessionIsNamedByItsID) {
    addAccount(7, "alice", {"RA"});
    auto& m = makeMonitor();
    RepositoryRecord record;
    // Calls fetch directly with a record that belongs to no session. There is no login to show, so
    // the message falls back on the ID.
    record.identityID = 42; // no session, no credential
    record.repository.nodeID = "RX";
    test::runTask(m.fetch({record}, *auth, {"RX"}, start));
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(start, "42: GitHub did not return an access token."));
}

TEST_F(MonitorTest, AnExhaustedRateLimitWinsOverFailuresAndIsNotAskedAgainBeforeItsReset) {
    addAccount(1, "alice", {"RA"});
    addAccount(2, "bob", {"RB"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    deploy("RB", "B1", "SUCCESS", start - 2 * minute);
    auto& m = makeMonitor();
    tickAt(0);

    const Date resetAt = start + 10 * minute;
    // This query is still answered; the answer itself says that no points are left. Bob fails in
    // the same pass, yet the state shows the limit and its reset, not the 502.
    github.account("alice").remaining = 0;
    github.account("alice").resetAt = resetAt;
    github.account("bob").graphQLStatus = 502;
    tickAt(30);
    EXPECT_EQ(m.state(), DeploymentMonitorState::rateLimited(start + 30, resetAt));
    EXPECT_EQ(github.account("alice").graphQLRequests, 2);

    // Until the reset alice is left alone and her snapshots stay; bob goes on as usual.
    github.account("bob").graphQLStatus = 200;
    deploy("RA", "A2", "SUCCESS", start + 55);
    deploy("RB", "B2", "SUCCESS", start + 50);
    tickAt(60);
    EXPECT_EQ(github.account("alice").graphQLRequests, 2);
    EXPECT_EQ(github.account("bob").graphQLRequests, 3);
    // A2 is on the server but unseen, because alice was not asked. Bob's third query brought B2,
    // so one account's limit does not hold up another.
    EXPECT_EQ(ids(m.deployments()), (QStringList{"B2", "A1", "B1"}));
    EXPECT_EQ(m.state(), DeploymentMonitorState::rateLimited(start + 60, resetAt));

    github.account("alice").remaining = 5000;
    // 30 seconds past the reset, the first tick that may ask for alice again. It fetches both of
    // her deployments, and with no limit left the state is ready.
    tickAt(10 * minute + 30);
    EXPECT_EQ(github.account("alice").graphQLRequests, 3);
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 10 * minute + 30));
    EXPECT_EQ(ids(m.deployments()), (QStringList{"A2", "B2", "A1", "B1"}));
}

TEST_F(MonitorTest, PointsRunningOutMidRefreshKeepTheAnsweredBatchesAndWaitForTheReset) {
    QStringList repositories;
    for (int i = 0; i < 45; ++i)
        repositories.append(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')));
    // Batches of 20, 20 and 5. The padded numbers keep the names in the same order as text and as
    // numbers, so the first 40 are the ones answered.
    addAccount(1, "alice", repositories);
    for (const QString& r : repositories)
        deploy(r, r + "-old", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(m.deployments().size(), 45);
    ASSERT_EQ(github.graphQLRequests(), 3);

    for (const QString& r : repositories)
        deploy(r, r + "-new", "SUCCESS", start + 10);
    const Date resetAt = start + 10 * minute;
    github.account("alice").answersBeforeRefusal = 2; // batches of 20, 20, then refused
    github.account("alice").resetAt = resetAt;
    tickAt(30);
    // The refused query counts too: 3 from the first pass and 3 from this one.
    EXPECT_EQ(github.graphQLRequests(), 6);
    EXPECT_EQ(m.state(), DeploymentMonitorState::rateLimited(start + 30, resetAt));
    QSet<QString> shown;
    for (const auto& d : m.deployments())
        shown.insert(d.id);
    for (int i = 0; i < 45; ++i) {
        const QString r = repositories[i];
        // The first two batches brought both deployments of 40 repositories, and the last five
        // keep just the old one: 80 + 5 = 85. Discarding the whole pass after the refusal would
        // lose the 40 new ones.
        EXPECT_EQ(shown.contains(r + "-new"), i < 40) << r.toStdString();
        EXPECT_TRUE(shown.contains(r + "-old")) << r.toStdString();
    }
    EXPECT_EQ(m.deployments().size(), 85);
    EXPECT_EQ(cache.stored->deployments, m.deployments());

    // Nothing is sent for alice until the reset, and nothing she has is lost meanwhile.
    for (double at : {60.0, 90.0, 120.0, 9 * minute + 59})
        tickAt(at);
    EXPECT_EQ(github.graphQLRequests(), 6);
    EXPECT_EQ(m.deployments().size(), 85);

    // The fake does not restore the points when time passes, so the test has to do it before the
    // tick after the reset.
    github.account("alice").answersBeforeRefusal = -1;
    tickAt(10 * minute + 30);
    EXPECT_EQ(github.graphQLRequests(), 9);
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 10 * minute + 30));
}

TEST_F(MonitorTest, RefreshAllDuringARefreshReturnsAtOnce) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    // Listed beforehand, so that refreshAll has repositories to ask for and stops at its own
    // query.
    test::runTask(installations->refresh(*auth));

    auto first = m.refreshAll(*auth, *installations, start); // suspends at the network
    ASSERT_TRUE(m.isRefreshing());
    ASSERT_EQ(m.state().kind(), Kind::loading);
    QSignalSpy states(&m, &DeploymentMonitor::stateChanged);
    // Both kinds of refresh return while one is in progress. They neither announce a state nor
    // send a query, so the first one's loading state stays until it finishes.
    test::runTask(m.refreshAll(*auth, *installations, start + 1));
    test::runTask(m.refreshActive(*auth, *installations, start + 1));
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(m.state().kind(), Kind::loading);

    test::runTask(std::move(first));
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start));
    EXPECT_EQ(github.graphQLRequests(), 1);
    EXPECT_FALSE(m.isRefreshing());
}

TEST_F(MonitorTest, AnActiveRefreshOfAFailingAccountKeepsEverythingAndGoesStale) {
    addAccount(1, "alice", {"RA", "RB"});
    deploy("RA", "A1", "IN_PROGRESS", start - minute);
    deploy("RB", "B1", "SUCCESS", start - 23 * hour);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(ids(m.deployments()), (QStringList{"A1", "B1"}));

    github.account("alice").graphQLStatus = 401;
    // B1 was 23 hours old at the start and is 25 now, so the age rule removes it even though the
    // fetch failed. A1 is active and stays within its 7 days.
    clock.set(start + 2 * hour); // B1 is now past its window
    test::runTask(m.refreshActive(*auth, *installations, clock.now()));
    EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(start + 2 * hour, "alice: GitHub returned HTTP 401."));
    // Called directly as an active refresh, which leaves this time alone however it ends.
    EXPECT_EQ(m.lastFullRefreshAt(), start);
}

// --- the installation listing and the refresh -----------------------------------------------

TEST_F(MonitorTest, ALaunchWithoutNetworkKeepsTheCachedListAndRecoversOnTheNextListing) {
    addAccount(1, "alice", {"RA"});
    const Date savedAt = start - hour;
    const auto cached = snapshot("A0", "RA", S::success, start - 2 * hour);
    cache.stored = DeploymentCachePayload{{cached}, savedAt};
    github.unreachable = true;
    auto& m = makeMonitor();

    tickAt(0);
    ASSERT_EQ(installations->state().kind(), InstallationLoadingState::Kind::stale);
    const QString listingMessage = installations->state().message();
    EXPECT_EQ(listingMessage, "alice: Could not connect to the server.");
    EXPECT_EQ(m.deployments(), QList{cached});
    // Still the time of the save: nothing was fetched, so the list has not become any fresher.
    // Compare the state after a partly successful pass, which carries the time of that pass.
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, listingMessage));
    // The failed pass counts as the last full one, so the next attempt waits for the interval
    // instead of coming with each tick.
    EXPECT_EQ(m.lastFullRefreshAt(), start);
    EXPECT_EQ(cache.saveCount, 0);

    github.unreachable = false;
    deploy("RA", "A1", "SUCCESS", start + 10);
    for (double at : {5.0, 10.0, 15.0, 20.0, 25.0})
        tickAt(at);
    EXPECT_EQ(github.listingRequests(), 0); // a failed listing is retried every 30 s, not every tick
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, listingMessage));

    tickAt(30);
    EXPECT_EQ(github.listingRequests(), 1);
    // A0 goes because RA was now asked and answered without it.
    EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 30));
    EXPECT_EQ(cache.saveCount, 1);
}

TEST_F(MonitorTest, ARefreshDuringAListingInFlightDecidesFromTheLastFinishedListing) {
    addAccount(1, "alice", {"RA"});
    const Date savedAt = start - hour;
    const auto cached = snapshot("A0", "RA", S::success, start - 2 * hour);
    cache.stored = DeploymentCachePayload{{cached}, savedAt};
    github.unreachable = true;
    auto& m = makeMonitor();
    tickAt(0);
    const QString listingMessage = "alice: Could not connect to the server.";
    ASSERT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, listingMessage));

    // The panel's Refresh starts a listing that has not answered yet; a pass runs meanwhile.
    auto listing = installations->refresh(*auth);
    ASSERT_EQ(installations->state(), InstallationLoadingState::loading());
    EXPECT_EQ(installations->lastListingState(), InstallationLoadingState::stale(listingMessage));
    clock.set(start + 30);
    test::runTask(m.refreshAll(*auth, *installations, clock.now()));
    EXPECT_EQ(m.deployments(), QList{cached});
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, listingMessage));
    EXPECT_EQ(cache.saveCount, 0);
    // Brought to its end before the fake starts answering again, so that this listing belongs
    // wholly to the time without network.
    test::runTask(std::move(listing));

    // Never listed at all (the first listing still under way): nothing is known to be gone either.
    github.unreachable = false;
    // A store that has never finished a listing. Its empty list must not be read as a sign that A0
    // is gone.
    InstallationStore fresh(client, *defaults);
    auto first = fresh.refresh(*auth);
    test::runTask(m.refreshAll(*auth, fresh, start + 60));
    EXPECT_EQ(m.deployments(), QList{cached});
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, listingMessage));
    EXPECT_EQ(cache.saveCount, 0);
    // The listing works on the local store, so it has to finish before that store goes out of
    // scope.
    test::runTask(std::move(first));
}

TEST_F(MonitorTest, AStaleListingTurnsACleanPassStaleAndKeepsTheUnlistedSnapshots) {
    addAccount(1, "alice", {"RA"});
    addAccount(2, "bob", {"RB"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    deploy("RB", "B1", "SUCCESS", start - 2 * minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(ids(m.deployments()), (QStringList{"A1", "B1"}));

    github.account("bob").listingStatus = 500;
    // Asked for directly, because the regular relisting would not come round within the next 30
    // seconds.
    test::runTask(installations->refresh(*auth));
    tickAt(30);
    EXPECT_EQ(github.account("bob").graphQLRequests, 1); // bob's repositories are not listed any more
    // RB is no longer listed, but B1 stays: a listing that failed for bob cannot tell that his
    // repository was removed. The queries went well, so the state takes its message from the
    // listing.
    EXPECT_EQ(ids(m.deployments()), (QStringList{"A1", "B1"}));
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(start + 30, "bob: GitHub returned HTTP 500."));
}

TEST_F(MonitorTest, AFullRefreshOnAGoodListingDropsSwitchedOffRepositories) {
    addAccount(1, "alice", {"RA", "RB"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    deploy("RB", "B1", "SUCCESS", start - 2 * minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(ids(m.deployments()), (QStringList{"A1", "B1"}));

    // No relisting is needed. The listing is good, so RB missing from the monitored set is a
    // decision, and its snapshots go with the next full refresh.
    installations->setRepository("RB", false);
    tickAt(30);
    EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
    EXPECT_EQ(cache.stored->deployments, m.deployments());
}

TEST_F(MonitorTest, AnAccountAddedOrRemovedIsListedInTheNextPass) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    deploy("RB", "B1", "IN_PROGRESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(github.listingRequests(), 1);

    addAccount(2, "bob", {"RB"});
    // Neither the 30 seconds nor the hour has passed; the changed set of accounts alone brings the
    // listing forward.
    tickAt(5);
    EXPECT_EQ(github.account("bob").listingRequests, 1);
    ASSERT_EQ(installations->monitoredRepositories().size(), 2);
    tickAt(30);
    EXPECT_EQ(ids(m.deployments()), (QStringList{"B1", "A1"}));

    // bob's deployment is running, so every tick would poll it; after his removal none does.
    const int bobQueries = github.account("bob").graphQLRequests;
    auth->remove(2);
    tickAt(35);
    tickAt(40);
    // Listings at 0, at 5 when bob came and at 35 when he left. The tick at 40 adds none, so a
    // change leads to one listing and not to a series.
    EXPECT_EQ(github.account("alice").listingRequests, 3);
    EXPECT_EQ(github.account("bob").graphQLRequests, bobQueries);
    EXPECT_EQ(m.state().kind(), Kind::ready);
    // B1 is dropped by the full refresh due here, 30 seconds after the last one.
    tickAt(60);
    EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
}

// --- the polling task -----------------------------------------------------------------------

TEST_F(MonitorTest, StartRunsOnePollingTaskHoweverOftenItIsCalled) {
    auto& m = makeMonitor();
    QSignalSpy states(&m, &DeploymentMonitor::stateChanged);
    // The second and third calls must not start further loops; the single signal and single pause
    // below show that they did not.
    m.start(*auth, *installations);
    m.start(*auth, *installations);
    m.start(*auth, *installations);
    // The first tick runs at once; with no account it finishes before start returns.
    // With no account no tick has anything to do before the hour's listing would come round:
    // the pause is that long.
    constexpr double idlePause = DeploymentMonitor::maxIdlePauses * DeploymentMonitor::pollingPause;
    EXPECT_TRUE(m.isPolling());
    EXPECT_EQ(states.count(), 1);
    // Recorded before any event is processed, so the first tick ran inside start and the loop is
    // already in its pause.
    EXPECT_EQ(sleeper.sleeps(), QList<double>{idlePause});

    ASSERT_TRUE(test::waitUntil([&] { return sleeper.sleeps().size() >= 20; }));
    m.start(*auth, *installations);
    ASSERT_TRUE(test::waitUntil([&] { return sleeper.sleeps().size() >= 40; }));
    // One tick per pause, and the clock moved by each finished pause.
    EXPECT_EQ(states.count(), sleeper.sleeps().size());
    // The last recorded pause has not ended yet, hence the minus 1: with 40 pauses begun, the
    // clock has moved by 39.
    EXPECT_EQ(clock.now(), start + idlePause * double(sleeper.sleeps().size() - 1));
}

TEST_F(MonitorTest, DestroyingTheMonitorOrAStoreEndsThePolling) {
    auto& m = makeMonitor();
    m.start(*auth, *installations);
    ASSERT_TRUE(test::waitUntil([&] { return sleeper.sleeps().size() >= 3; }));
    // The monitor outlives the store it was started with. Its task has to notice that and end
    // rather than go on with a store that is gone.
    installations.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !m.isPolling(); }));
    const auto pauses = sleeper.sleeps().size();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(sleeper.sleeps().size(), pauses);

    // Its task is over for good: starting it again with new stores polls nothing.
    installations = std::make_unique<InstallationStore>(client, *defaults);
    QSignalSpy states(&m, &DeploymentMonitor::stateChanged);
    m.start(*auth, *installations);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // Ended polling cannot be revived on the same monitor; polling again takes a new one, as
    // below.
    EXPECT_FALSE(m.isPolling());
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(sleeper.sleeps().size(), pauses);

    // Replaces the first monitor, so m must not be used from here on.
    auto& again = makeMonitor();
    again.start(*auth, *installations);
    ASSERT_TRUE(test::waitUntil([&] { return sleeper.sleeps().size() >= pauses + 3; }));
    monitor.reset(); // while its task sleeps: the sleeper still holds the task's token

    const auto after = sleeper.sleeps().size();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(sleeper.sleeps().size(), after);
}

TEST_F(MonitorTest, AThousandTicksRunFastWithFlatState) {
    addAccount(1, "alice", {"RA", "RB"});
    deploy("RA", "A1", "IN_PROGRESS", start - minute);
    deploy("RB", "B1", "FAILURE", start - minute);
    auto& m = makeMonitor();
    QElapsedTimer timer;
    timer.start();
    m.start(*auth, *installations);
    ASSERT_TRUE(test::waitUntil([&] { return sleeper.sleeps().size() >= 200; }, 60000));
    // Taken after 200 ticks and compared after 1,000, to show that the set does not grow with the
    // number of passes.
    const auto failureKeys = m.notifiedFailureKeys();
    ASSERT_TRUE(test::waitUntil([&] { return sleeper.sleeps().size() >= 1000; }, 60000));
    const qint64 elapsed = timer.elapsed();
    std::printf("1000 ticks took %lld ms\n", static_cast<long long>(elapsed));

    // Ticks 5 s apart over 83 minutes: one query each (active or full), listings at 0 and 1 h.
    const auto ticks = sleeper.sleeps().size();
    EXPECT_EQ(github.listingRequests(), 2);
    EXPECT_GE(github.graphQLRequests(), ticks);
    // The query of a tick goes out before its pause is recorded, so the loop may be one query
    // ahead when it is looked at.
    EXPECT_LE(github.graphQLRequests(), ticks + 1);
    EXPECT_EQ(ids(m.deployments()), (QStringList{"A1", "B1"}));
    EXPECT_EQ(m.notifiedFailureKeys(), failureKeys);
    EXPECT_EQ(m.notifiedFailureKeys(), QSet<QString>{"B1:failure"});
    // The failure was there at the first fetch, which records without posting, and no later pass
    // sees it as new.
    EXPECT_TRUE(notifier.posts.isEmpty());
    EXPECT_LT(elapsed, 30000);
}

// --- suspend and network --------------------------------------------------------------------

TEST_F(MonitorTest, NothingIsPolledWhileTheMachineSleepsAndWakingUpRefreshesAtOnce) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "A1", "IN_PROGRESS", start - minute);
    // Its pauses end when the test says so, which lets the test act while the loop sleeps. It is
    // local to the test, so the monitor has to be gone before the end of the body.
    test::SteppedSleeper stepped(clock);
    client.sleeper = &stepped;
    test::FakeSleepWatcher sleep;
    auto& m = makeMonitor();
    m.followSleep(sleep);
    m.start(*auth, *installations);
    ASSERT_TRUE(test::waitUntil([&] { return stepped.sleeping() == 1; }));
    ASSERT_EQ(github.graphQLRequests(), 1);

    sleep.setSleeping(true);
    EXPECT_TRUE(m.isSleeping());
    // Three pauses of 5 seconds end in a row. The loop goes back to sleep after each without a
    // request, although A1 is running.
    for (int i = 0; i < 3; ++i) {
        // A pause that ends while asleep (here, on a running deployment, an active refresh was due).
        stepped.wakeAll();
        ASSERT_TRUE(test::waitUntil([&] { return stepped.startedSinceWake() == 1; }));
    }
    EXPECT_EQ(github.graphQLRequests(), 1);
    EXPECT_EQ(github.listingRequests(), 1);

    deploy("RA", "A1", "SUCCESS", start + 10);
    deploy("RA", "A2", "QUEUED", start + 12);
    const Date wokeAt = clock.now(); // 15 s after the last full refresh: not due by the clock
    sleep.setSleeping(false);
    // No pause has to end first: the loop goes round at once, with a full refresh.
    ASSERT_TRUE(test::waitUntil([&] { return github.graphQLRequests() == 2 && !m.isRefreshing(); }));
    // Unmoved, so the refresh came from the wake-up and not from a pause that ran out.
    EXPECT_EQ(clock.now(), wokeAt);
    EXPECT_EQ(m.lastFullRefreshAt(), wokeAt);
    EXPECT_EQ(ids(m.deployments()), (QStringList{"A2", "A1"}));
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(wokeAt));
    EXPECT_FALSE(m.isSleeping());

    // Then the usual rhythm again.
    ASSERT_TRUE(test::waitUntil([&] { return stepped.sleeping() == 1; }));
    stepped.wakeAll();
    // A2 is queued and so counts as running, which makes the next tick due after a single pause.
    ASSERT_TRUE(test::waitUntil([&] { return github.graphQLRequests() == 3; }));
    // The loop may already sleep again: it must leave the sleeper before the sleeper goes.
    ASSERT_TRUE(test::waitUntil([&] { return !m.isRefreshing(); }));
    monitor.reset();
    ASSERT_TRUE(test::waitUntil([&] { return stepped.sleeping() == 0; }));
}

TEST_F(MonitorTest, WithoutNetworkFailuresAreNotCountedAndItsReturnRefreshesAtOnce) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    test::FakeNetworkWatcher network;
    auto& m = makeMonitor();
    // Connected before followNetwork, to show that a watcher which is online from the start
    // announces no change.
    QSignalSpy offline(&m, &DeploymentMonitor::isOfflineChanged);
    m.followNetwork(network);
    EXPECT_FALSE(m.isOffline());
    EXPECT_EQ(offline.count(), 0);
    tickAt(0);
    ASSERT_EQ(m.state(), DeploymentMonitorState::ready(start));
    ASSERT_EQ(cache.saveCount, 1);

    github.unreachable = true;
    network.setOnline(false);
    EXPECT_TRUE(m.isOffline());
    EXPECT_EQ(offline.count(), 1);
    for (double at : {30.0, 60.0, 90.0}) {
        tickAt(at); // polling goes on: the watcher may be wrong
        // The state from before the loss stays, with its old time: while offline a failed pass is
        // neither shown nor saved.
        EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start)) << at;
        EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
    }
    EXPECT_EQ(github.unreachableRequests, 3);
    EXPECT_EQ(cache.saveCount, 1);

    github.unreachable = false;
    deploy("RA", "A2", "SUCCESS", start + 95);
    network.setOnline(true);
    EXPECT_FALSE(m.isOffline());
    EXPECT_EQ(offline.count(), 2);
    // Not due by the clock, as the last full refresh, though failed, was at 90. The return of the
    // network makes it due, and only once: the tick at 105 sends nothing.
    tickAt(100); // 10 s after the last full refresh
    EXPECT_EQ(github.graphQLRequests(), 2);
    EXPECT_EQ(ids(m.deployments()), (QStringList{"A2", "A1"}));
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 100));
    tickAt(105);
    EXPECT_EQ(github.graphQLRequests(), 2);
}

TEST_F(MonitorTest, APassThatLosesTheNetworkOrSleepsOnTheWayKeepsTheStateItFound) {
    struct Case {
        const char* name;
        bool sleeps; // else the network goes
    };
    for (const Case c : {Case{"network", false}, Case{"sleep", true}}) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each case, since the previous one is left unreachable and has counted
        // requests.
        github = FakeGitHub();
        addAccount(1, "alice", {"RA"});
        deploy("RA", "A1", "SUCCESS", start - minute);
        test::FakeNetworkWatcher network;
        test::FakeSleepWatcher sleep;
        auto& m = makeMonitor();
        m.followNetwork(network);
        m.followSleep(sleep);
        tickAt(0);
        ASSERT_EQ(m.state(), DeploymentMonitorState::ready(start));

        // The query goes out, then the network or the machine goes away under it.
        http.setHandler([&](const HttpRequest& r) {
            http.clear();
            if (r.url.path() == QLatin1String("/graphql")) {
                github.unreachable = true;
                c.sleeps ? sleep.setSleeping(true) : network.setOnline(false);
            }
            return github.answer(r);
        });
        test::runTask(m.refreshAll(*auth, *installations, start + 10));
        // Neither loading nor stale remains: the pass puts back the state it found when the
        // failure is put down to the lost network or to sleep.
        EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start));
        EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
        EXPECT_EQ(m.isOffline(), !c.sleeps);

        // Once back, failures count again.
        http.setHandler([this](const HttpRequest& r) {
            http.clear();
            return github.answer(r);
        });
        c.sleeps ? sleep.setSleeping(false) : network.setOnline(true);
        tickAt(15);
        EXPECT_EQ(m.state(),
                  DeploymentMonitorState::stale(start + 15, "alice: Could not connect to the server."));
    }
}

TEST_F(MonitorTest, GitHubAnsweringWhileTheWatcherSaysOfflineEndsOffline) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    // Offline from the start, so the monitor begins offline and just a successful answer can show
    // otherwise.
    test::FakeNetworkWatcher network(false);
    auto& m = makeMonitor();
    m.followNetwork(network);
    EXPECT_TRUE(m.isOffline());
    tickAt(0);
    // An answer from GitHub outweighs the watcher, which has not changed. Without this, the 502
    // below would be passed over as a result of being offline.
    EXPECT_FALSE(m.isOffline());
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start));

    // A failure now is GitHub's: it counts.
    github.account("alice").graphQLStatus = 502;
    tickAt(30);
    EXPECT_EQ(m.state().kind(), Kind::stale);
}

TEST_F(MonitorTest, ALaunchWithoutNetworkKeepsTheSavedStateAndListsAgainOnceItIsBack) {
    addAccount(1, "alice", {"RA"});
    const Date savedAt = start - hour;
    const auto cached = snapshot("A0", "RA", S::success, start - 2 * hour);
    cache.stored = DeploymentCachePayload{{cached}, savedAt};
    github.unreachable = true;
    test::FakeNetworkWatcher network(false);
    auto& m = makeMonitor();
    m.followNetwork(network);

    tickAt(0);
    ASSERT_EQ(installations->state().kind(), InstallationLoadingState::Kind::stale);
    // The monitor was told it is offline, so the message from the saved data stays. Without a
    // watcher the same launch shows the listing's error instead.
    EXPECT_EQ(m.state(), DeploymentMonitorState::stale(savedAt, "Showing saved deployment data."));
    EXPECT_EQ(m.deployments(), QList{cached});

    // Back 5 s later: the failed listing is not left to its 30 s retry.
    github.unreachable = false;
    deploy("RA", "A1", "SUCCESS", start + 2);
    network.setOnline(true);
    tickAt(5);
    // The failed attempts never reached the account, so this is the first one counted: it comes at
    // 5 seconds and not with the retry at 30.
    EXPECT_EQ(github.listingRequests(), 1);
    EXPECT_EQ(ids(m.deployments()), QStringList{"A1"});
    EXPECT_EQ(m.state(), DeploymentMonitorState::ready(start + 5));
}

// --- notifications --------------------------------------------------------------------------

class NotificationTest : public MonitorTest {
protected:
    // The two switches are independent keys, so failures may be announced while successes are not.
    void setToggles(bool failures, bool successes) {
        defaults->set(QStringLiteral("general.notificationsEnabled"), failures);
        defaults->set(QStringLiteral("general.successNotificationsEnabled"), successes);
    }
    // One comparison from the last list to this one, as a fetch makes it.
    void compare(QList<DeploymentSnapshot> updated) {
        // Calls the comparison without a fetch, so a monitor must exist. The first call compares
        // with an empty list; afterwards each call continues from the one before.
        test::runTask(monitor->processNotifications(m_previous, updated));
        m_previous = std::move(updated);
    }
    QStringList storedKeys(const char* key) const {
        // Reads the file's settings through a second object, so this checks what was stored and
        // not the sets the monitor holds in memory.
        return UserDefaults(defaults->filePath()).stringArray(QString::fromLatin1(key));
    }

    QList<DeploymentSnapshot> m_previous;
};

// The same repository and time for all, so that the state is the only thing that changes between
// two steps.
DeploymentSnapshot d(const char* id, S state) {
    return snapshot(QString::fromLatin1(id), "R", state, start);
}

TEST_F(NotificationTest, TheFirstFetchRecordsWhatItFindsWithoutPosting) {
    setToggles(true, true);
    addAccount(1, "alice", {"RA"});
    deploy("RA", "F1", "FAILURE", start - 3 * minute);
    deploy("RA", "F2", "ERROR", start - 2 * minute);
    deploy("RA", "S1", "SUCCESS", start - minute);
    auto& m = makeMonitor();
    tickAt(0);
    ASSERT_EQ(m.deployments().size(), 3);
    EXPECT_TRUE(m.hasCompletedLiveRefresh());
    EXPECT_TRUE(notifier.posts.isEmpty());
    // The keys are expected in sorted order: F1 stands first although F2 is the newer one. A key
    // joins ID and state, so a deployment can appear with more than one result.
    EXPECT_EQ(storedKeys("deployments.notifiedFailures"), (QStringList{"F1:failure", "F2:error"}));
    EXPECT_EQ(storedKeys("deployments.notifiedSuccesses"), QStringList{"S1:success"});
}

TEST_F(NotificationTest, AnnouncesEachNewResultOnce) {
    makeMonitor();
    // The steps form one history, each compared with the list before it. A post needs a changed
    // result, the matching switch and a key that is not yet recorded.
    const struct {
        const char* step;
        bool failures;
        bool successes;
        // D2 is announced without having been seen running, since the first comparison is over by
        // then. D1 going from failure to error is not, because it had already failed.
        QList<DeploymentSnapshot> updated;
        QStringList postedFailures;
        QStringList postedSuccesses;
    } steps[] = {
        {"first comparison only records", true, true, {d("D1", S::inProgress), d("D0", S::failure)}, {}, {}},
        {"running to failure", true, false, {d("D1", S::failure), d("D0", S::failure)}, {"D1"}, {}},
        {"still failing", true, false, {d("D1", S::failure)}, {}, {}},
        {"a failure seen for the first time",
         true,
         false,
         {d("D1", S::failure), d("D2", S::error)},
         {"D2"},
         {}},
        {"failure to error", true, false, {d("D1", S::error), d("D2", S::error)}, {}, {}},
        {"success, successes off", true, false, {d("D3", S::success)}, {}, {}},
        {"success to failure", true, false, {d("D3", S::failure)}, {"D3"}, {}},
        {"running", true, true, {d("D4", S::inProgress)}, {}, {}},
        {"running to success", true, true, {d("D4", S::success)}, {}, {"D4"}},
        {"failure to success", true, true, {d("D3", S::success)}, {}, {"D3"}},
        {"the same failure key again", true, true, {d("D3", S::failure)}, {}, {}},
        {"running, toggles off", false, false, {d("D5", S::inProgress)}, {}, {}},
        {"failure while off", false, false, {d("D5", S::failure)}, {}, {}},
        {"back on, still failed", true, true, {d("D5", S::failure)}, {}, {}},
    };
    // D3 shows the effect of the keys. Its success is not recorded while successes are off, so it
    // is announced later; its second failure finds D3:failure recorded and stays silent. D5 failed
    // while both switches were off, and when they are on again its state has not changed.
    for (const auto& step : steps) {
        setToggles(step.failures, step.successes);
        // Cleared for each step, so the expected IDs are those of the step alone.
        notifier.posts.clear();
        compare(step.updated);
        EXPECT_EQ(notifier.postedIDs(Posted::failure), step.postedFailures) << step.step;
        EXPECT_EQ(notifier.postedIDs(Posted::success), step.postedSuccesses) << step.step;
    }
    // Nothing recorded while off; each announced key once, first-comparison keys included.
    EXPECT_EQ(storedKeys("deployments.notifiedFailures"),
              (QStringList{"D0:failure", "D1:failure", "D2:error", "D3:failure"}));
    EXPECT_EQ(storedKeys("deployments.notifiedSuccesses"), (QStringList{"D3:success", "D4:success"}));
}

TEST_F(NotificationTest, APostThatFailsIsRecordedAndNotRetried) {
    setToggles(true, false);
    notifier.failPosts = true;
    makeMonitor();
    compare({d("X", S::inProgress)});
    compare({d("X", S::failure)});
    ASSERT_EQ(notifier.postedIDs(Posted::failure), QStringList{"X"});
    // Puts the running state back by hand, so the same change happens again. The recorded key is
    // then all that prevents a second attempt, and the fake still holds the single post.
    m_previous = {d("X", S::inProgress)};
    compare({d("X", S::failure)});
    EXPECT_EQ(notifier.postedIDs(Posted::failure), QStringList{"X"});
    EXPECT_EQ(storedKeys("deployments.notifiedFailures"), QStringList{"X:failure"});
}

TEST_F(NotificationTest, KeysFromAnEarlierRunAreNotAnnouncedAgain) {
    setToggles(true, false);
    makeMonitor();
    compare({d("X", S::inProgress)});
    compare({d("X", S::failure)});
    ASSERT_EQ(notifier.postedIDs(Posted::failure), QStringList{"X"});

    notifier.posts.clear();
    // Made anew from the same defaults, so X:failure comes back from the settings rather than from
    // memory.
    makeMonitor(); // the next launch
    m_previous.clear();
    // Uses up the new monitor's first comparison, which records without posting. Otherwise Y would
    // be recorded silently together with X.
    compare({});
    compare({d("X", S::failure), d("Y", S::failure)});
    EXPECT_EQ(notifier.postedIDs(Posted::failure), QStringList{"Y"});
}

// --- sleeping through idle ticks ------------------------------------------------------------

// One polling world, run twice: ticked by hand every 5 s as the loop did before it slept through
// idle ticks, and by the loop itself. GitHub's side is a function of time, applied as each request
// arrives, so both see the same world whenever they ask.
class IdlePauseRun : public MonitorTest {
public:
    using World = std::function<void(IdlePauseRun&, double at)>;
    // Time in seconds from start and path: two runs are equal when the same requests went out at
    // the same moments in the same order.
    struct Request {
        double at;
        QString path;
        bool operator==(const Request&) const = default;
    };

    // Made by hand inside another test, twice per case, so GoogleTest does not call SetUp and
    // TearDown; the constructor and the destructor do.
    explicit IdlePauseRun(World world) : m_world(std::move(world)) {
        SetUp();
        addAccount(1, "alice", {"RA", "RB"});
        http.setHandler([this](const HttpRequest& r) {
            const double at = clock.now() - start;
            // Applied before the answer and on each request, so the world depends on the time
            // alone and not on how often a run asks. A world has to give the same result when it
            // is applied repeatedly.
            m_world(*this, at);
            requests.append({at, r.url.path()});
            return github.answer(r);
        });
        makeMonitor();
    }
    ~IdlePauseRun() override { TearDown(); }
    // GoogleTest declares this pure, so without it the class could not be instantiated.
    void TestBody() override {}

    // The end is excluded: an hour gives 720 ticks, from 0 to 3,595 seconds.
    void tickEveryPause(double until) {
        for (double at = 0; at < until; at += DeploymentMonitor::pollingPause)
            tickAt(at);
    }
    bool runLoop(double until) {
        monitor->start(*auth, *installations);
        const bool reached = test::waitUntil([&] { return clock.now() - start >= until; }, 60000);
        // The loop may already have acted at the end time before the wait notices, so those
        // requests are cut off to match the excluded end of the ticked run.
        requests.removeIf([&](const Request& r) { return r.at >= until; });
        return reached;
    }

    using MonitorTest::deploy;
    using MonitorTest::github;
    using MonitorTest::sleeper;
    QList<Request> requests;

private:
    World m_world;
};

TEST(IdlePause, TheLoopAsksGitHubExactlyWhenTickingEveryFiveSecondsWould) {
    // A full refresh every 30 seconds makes 120 pauses an hour, hence limits of 125. The case with
    // running deployments needs more, since the loop cannot skip ticks while one runs.
    const struct {
        const char* name;
        IdlePauseRun::World world;
        int mostPauses; // of the loop over the hour
    } cases[] = {
        {"nothing running", [](IdlePauseRun& r, double) { r.deploy("RA", "A1", "SUCCESS", start - hour); },
         125},
        {"a deployment ends, another starts later",
         [](IdlePauseRun& r, double at) {
             // Requests at 0, 5 and 10 find it running and the one at 15 finds it finished. After
             // that the loop may take longer pauses.
             r.deploy("RA", "A1", at < 12 ? "IN_PROGRESS" : "SUCCESS", start - minute);
             // First seen by the full refresh at 510, then polled every 5 seconds until 620.
             if (at >= 500)
                 r.deploy("RB", "B1", at < 620 ? "QUEUED" : "FAILURE", start + 500);
         },
         160},
        {"the schedule stretched by a spent budget, then a new hour",
         [](IdlePauseRun& r, double at) {
             auto& alice = r.github.account("alice");
             // Falls by one point every 10 seconds, to 1,140 at 600 seconds, and jumps up with the
             // new hour at 1,200.
             alice.remaining = at < 1200 ? 1200 - int(at) / 10 : 4990;
             alice.resetAt = start + (at < 1200 ? 1200 : 1200 + hour);
         },
         125},
        {"the points run out until the reset",
         [](IdlePauseRun& r, double at) {
             auto& alice = r.github.account("alice");
             alice.resetAt = start + 600;
             // Set again on each request, so it works as a switch and not as a countdown: refused
             // from 100 up to the reset at 600, answered before and after.
             alice.answersBeforeRefusal = at < 100 ? -1 : at < 600 ? 0 : -1;
         },
         125},
        {"the listing fails for a while",
         [](IdlePauseRun& r, double at) { r.github.account("alice").listingStatus = at < 100 ? 500 : 200; },
         125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run has its own fixture, clock and fake GitHub, so neither can affect the other's
        // requests.
        IdlePauseRun ticked(c.world);
        ticked.tickEveryPause(hour);
        IdlePauseRun looped(c.world);
        ASSERT_TRUE(looped.runLoop(hour));

        EXPECT_EQ(looped.requests, ticked.requests);
        // Two empty records would be equal as well; this makes sure that there was something to
        // compare.
        EXPECT_GT(ticked.requests.size(), 100);
        // Fewer pauses than the 720 ticks of the hour, each on the 5 s grid.
        EXPECT_LE(looped.sleeper.sleeps().size(), c.mostPauses);
        // A pause that is not a multiple of 5 would move all later ticks off the times the ticked
        // run uses.
        for (double pause : looped.sleeper.sleeps())
            EXPECT_EQ(std::fmod(pause, DeploymentMonitor::pollingPause), 0) << pause;
    }
}

TEST_F(MonitorTest, AChangeDuringAnIdlePausePlansItAgainOnTheSameGrid) {
    addAccount(1, "alice", {"RA"});
    deploy("RA", "A1", "SUCCESS", start - minute);
    test::SteppedSleeper stepped(clock);
    client.sleeper = &stepped;
    auto& m = makeMonitor();
    m.start(*auth, *installations);
    ASSERT_TRUE(test::waitUntil([&] { return stepped.sleeping() == 1; }));
    // With nothing running, the ticks at 5 to 25 would do nothing, so they are merged into one
    // pause up to the next full refresh.
    ASSERT_EQ(stepped.requested(), QList<double>{30});

    // 12 s in, bob connects: his listing would come with the tick at 15 s, not at once or at 30.
    clock.advance(12);
    addAccount(2, "bob", {"RB"});
    ASSERT_TRUE(test::waitUntil([&] { return stepped.requested().size() == 2; }));
    // 15 - 12 = 3: the pause is cut short to reach the next tick of the old rhythm. Counting 5
    // seconds from the change would give 17 and shift the grid.
    EXPECT_EQ(stepped.requested().last(), 3);
    EXPECT_EQ(github.account("bob").listingRequests, 0);
    stepped.wakeAll();
    ASSERT_TRUE(test::waitUntil([&] { return github.account("bob").listingRequests == 1; }));
    EXPECT_EQ(clock.now(), start + 15);
    // Then on to the full refresh due at 30 s.
    ASSERT_TRUE(test::waitUntil([&] { return stepped.sleeping() == 1 && !m.isRefreshing(); }));
    // From 15 to the full refresh at 30. The listing for bob did not move that time.
    EXPECT_EQ(stepped.requested().last(), 15);

    // A change that leaves the next acting tick where it was only re-plans the pause.
    clock.advance(4);
    // Off and on again leaves the settings as they were, but each call is a change that interrupts
    // the pause. At 19 seconds the rest up to 30 is 11.
    installations->setRepository(QStringLiteral("RB"), false);
    installations->setRepository(QStringLiteral("RB"), true);
    // Interrupted pauses leave the sleeper through the event loop, so the test waits until none is
    // being cancelled and just the new one is left.
    ASSERT_TRUE(test::waitUntil([&] { return stepped.cancelling() == 0 && stepped.sleeping() == 1; }));
    EXPECT_EQ(stepped.requested().last(), 11);
    stepped.wakeAll();
    ASSERT_TRUE(
        test::waitUntil([&] { return github.account("alice").graphQLRequests == 2 && !m.isRefreshing(); }));
    EXPECT_EQ(clock.now(), start + 30);
    EXPECT_EQ(m.lastFullRefreshAt(), start + 30);
    monitor.reset(); // its loop leaves the sleeper before the sleeper goes
    ASSERT_TRUE(test::waitUntil([&] { return stepped.sleeping() == 0; }));
}

} // namespace
