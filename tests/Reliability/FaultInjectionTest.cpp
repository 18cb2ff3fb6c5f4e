// What the network can do to a running app: every fault must leave the last good list on screen
// and on disk, say what went wrong per identity, and heal by itself on the next pass.

#include "Reliability/AppWiring.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

namespace {

using Kind = DeploymentMonitorState::Kind;

// The wiring plus what a fault needs to hand to its own clearing.
struct Wiring : reliability::AppWiring {
    using AppWiring::AppWiring;
    std::optional<GitHubCredential> rotatedElsewhere;
};

constexpr qint64 adaID = 1001;
constexpr qint64 bobID = 1002;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_seededAda0000000000000000000000000"),
    QStringLiteral("ghr_seededAda0000000000000000000000000000000000000000000000000000000000000000")};
const sim::IssuedTokens bobTokens{
    QStringLiteral("ghu_seededBob0000000000000000000000000"),
    QStringLiteral("ghr_seededBob0000000000000000000000000000000000000000000000000000000000000000")};

// Two identities with a repository or two each, running and finished deployments at distinct times.
const char* const world = R"({
    "clientId": "Iv1.simulator",
    "users": [{"id": 1001, "login": "ada"}, {"id": 1002, "login": "bob"}],
    "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"},
                     {"id": 3003, "full_name": "bob/tool"}],
    "installations": [{"id": 4001, "account": "ada"}, {"id": 4003, "account": "bob"}],
    "deployments": [
      {"id": 5001, "repository": "ada/site", "createdAt": -7200,
       "statuses": [{"state": "IN_PROGRESS", "createdAt": -7190}, {"state": "SUCCESS", "createdAt": -7000}]},
      {"id": 5002, "repository": "ada/api", "environment": "staging", "createdAt": -600,
       "statuses": [{"state": "IN_PROGRESS", "description": "Rolling out", "createdAt": -590}]},
      {"id": 5003, "repository": "bob/tool", "createdAt": -3600,
       "statuses": [{"state": "FAILURE", "description": "Health check failed", "createdAt": -3500}]},
      {"id": 5004, "repository": "ada/api", "createdAt": -1800,
       "statuses": [{"state": "SUCCESS", "createdAt": -1700}]},
      {"id": 5005, "repository": "bob/tool", "environment": "preview", "createdAt": -300,
       "statuses": [{"state": "QUEUED", "createdAt": -290}]}
    ]
})";

QJsonObject scenario() {
    QJsonObject object = QJsonDocument::fromJson(world).object();
    QJsonArray tokens;
    for (const auto& [login, issued] : {std::pair{"ada", adaTokens}, std::pair{"bob", bobTokens}})
        tokens.append(QJsonObject{
            {"login", login}, {"accessToken", issued.accessToken}, {"refreshToken", issued.refreshToken}});
    object.insert("tokens", tokens);
    return object;
}

sim::Fault fault(const char* pathPrefix) {
    sim::Fault f;
    f.pathPrefix = pathPrefix;
    f.count = -1; // every attempt, including the network stack's own retries, until cleared
    return f;
}

sim::Fault statusFault(const char* pathPrefix, int status) {
    sim::Fault f = fault(pathPrefix);
    f.status = status;
    return f;
}

int graphQLRequestsWith(const sim::GitHubSimulator& sim, const QString& accessToken) {
    int n = 0;
    for (const sim::RecordedRequest& r : sim.requests())
        n += r.path == "/api/graphql" && r.header("Authorization") == "Bearer " + accessToken.toUtf8();
    return n;
}

struct FaultCase {
    const char* name;
    std::function<void(Wiring&)> inject;
    std::function<void(Wiring&)> clear;
    Kind kind = Kind::stale;
    QStringList failing; // logins named in the message, in order
    QString description; // each failing login's text; empty: the network stack's own, any
    bool prefixOnly = false;
    bool listing = false; // the installation listing fails: it must be due, and the list's time stays
    std::function<void(Wiring&)> whileFaulty = [](Wiring&) {};
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const QString http500 = QStringLiteral("GitHub returned HTTP 500.");

const FaultCase cases[] = {
    {"GraphQL500",
     [](Wiring& w) { w.sim.injectFault(statusFault("/api/graphql", 500)); },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     http500},
    {"GraphQL502",
     [](Wiring& w) { w.sim.injectFault(statusFault("/api/graphql", 502)); },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     QStringLiteral("GitHub returned HTTP 502.")},
    {"GraphQL503",
     [](Wiring& w) { w.sim.injectFault(statusFault("/api/graphql", 503)); },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     QStringLiteral("GitHub returned HTTP 503.")},
    {"SlowAnswerBeyondTheTimeout",
     [](Wiring& w) {
         sim::Fault f = fault("/api/graphql");
         f.delayMs = 2000; // the session gives up after 300 ms
         w.sim.injectFault(f);
     },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     QStringLiteral("The request timed out.")},
    {"NoAnswerAtAll",
     [](Wiring& w) {
         sim::Fault f = fault("/api/graphql");
         f.hang = true;
         w.sim.injectFault(f);
     },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     QStringLiteral("The request timed out.")},
    {"DroppedConnection",
     [](Wiring& w) {
         sim::Fault f = fault("/api/graphql");
         f.drop = true;
         w.sim.injectFault(f);
     },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     {}},
    {"TruncatedBody",
     [](Wiring& w) {
         sim::Fault f = fault("/api/graphql");
         f.truncate = true;
         w.sim.injectFault(f);
     },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     {}},
    {"HtmlErrorPageWithStatus200",
     [](Wiring& w) {
         sim::Fault f = statusFault("/api/graphql", 200);
         f.body = "<!DOCTYPE html><html><head><title>Unicorn!</title></head>"
                  "<body>No server is currently available to service your request.</body></html>";
         f.contentType = "text/html; charset=utf-8";
         w.sim.injectFault(f);
     },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     QStringLiteral("The data couldn’t be read because it isn’t in the correct format"),
     true},
    {"RateLimitExhausted",
     // The next answer costs the last point: a good answer that reports 0 remaining.
     [](Wiring& w) { w.sim.setRateLimitRemaining(QStringLiteral("ada"), 1); },
     [](Wiring& w) { w.clock.set(w.monitor->state().resetAt()); },
     Kind::rateLimited,
     {},
     {},
     false,
     false,
     [](Wiring& w) {
         EXPECT_EQ(graphQLRequestsWith(w.sim, adaTokens.accessToken), 0) << "asked again before the reset";
         EXPECT_GT(graphQLRequestsWith(w.sim, bobTokens.accessToken), 0) << "the other identity stopped too";
     }},
    {"RevokedToken",
     [](Wiring& w) { ASSERT_TRUE(w.sim.revokeToken(adaTokens.accessToken)); },
     [](Wiring& w) {
         // The user connects again: a new grant.
         w.putCredential(adaID, w.sim.issueTokens(QStringLiteral("ada")), w.clock.now() + 28800);
     },
     Kind::stale,
     {"ada"},
     QStringLiteral("GitHub returned HTTP 401.")},
    {"ReusedRefreshToken",
     [](Wiring& w) {
         // Another copy of the app refreshed first: GitHub rotated the pair we hold.
         const GitHubCredential held = *w.credentials.peek(adaID);
         w.rotatedElsewhere = test::runTask(w.client.refresh(held));
         GitHubCredential expiring = held;
         expiring.expiresAt = w.clock.now() + 200; // within the 300 s margin: refreshed before use
         w.credentials.put(adaID, expiring);
     },
     [](Wiring& w) {
         w.credentials.put(adaID, *w.rotatedElsewhere);
         w.auth->updateStatus(GitHubSessionStatus::connected, adaID);
     },
     Kind::stale,
     {"ada"},
     QStringLiteral("GitHub did not return an access token."),
     false,
     false,
     [](Wiring& w) {
         ASSERT_EQ(w.auth->sessions().size(), 2);
         EXPECT_EQ(w.auth->sessions()[0].status, GitHubSessionStatus::reconnectRequired);
         EXPECT_EQ(w.auth->sessions()[1].status, GitHubSessionStatus::connected);
     }},
    {"InstallationListing500",
     [](Wiring& w) { w.sim.injectFault(statusFault("/api/user/installations", 500)); },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     http500,
     false,
     true},
    {"RepositoryListing502",
     [](Wiring& w) { w.sim.injectFault(statusFault("/api/user/installations/", 502)); },
     [](Wiring& w) { w.sim.clearFaults(); },
     Kind::stale,
     {"ada", "bob"},
     QStringLiteral("GitHub returned HTTP 502."),
     false,
     true},
};

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {};

void expectFaultyPass(Wiring& w, const FaultCase& c, const QList<DeploymentSnapshot>& good, Date goodPassAt,
                      Date resetAt) {
    const DeploymentMonitorState& state = w.monitor->state();
    ASSERT_EQ(state.kind(), c.kind) << state.message().toStdString();
    if (c.kind == Kind::rateLimited) {
        EXPECT_EQ(state, DeploymentMonitorState::rateLimited(w.clock.now(), resetAt));
    } else {
        EXPECT_EQ(state.lastUpdatedAt(), c.listing ? goodPassAt : w.clock.now());
        const QStringList lines = state.message().split(u'\n');
        ASSERT_EQ(lines.size(), c.failing.size()) << state.message().toStdString();
        QString networkText;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString prefix = c.failing[i] + QStringLiteral(": ");
            ASSERT_TRUE(lines[i].startsWith(prefix)) << lines[i].toStdString();
            const QString text = lines[i].mid(prefix.size());
            if (c.description.isEmpty()) {
                EXPECT_FALSE(text.trimmed().isEmpty());
                if (i > 0) {
                    EXPECT_EQ(text, networkText) << "the same fault reads differently per identity";
                }
                networkText = text;
            } else if (c.prefixOnly) {
                EXPECT_TRUE(text.startsWith(c.description)) << text.toStdString();
            } else {
                EXPECT_EQ(text, c.description);
            }
        }
    }
    EXPECT_EQ(w.monitor->deployments(), good) << "the last good list was not kept";
    const auto cached = w.cached();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->deployments, good) << "the cache lost the last good list";
}

TEST_P(FaultInjectionTest, KeepsTheLastGoodListAndRecoversOnTheNextPass) {
    const FaultCase& c = GetParam();
    Wiring w(std::chrono::milliseconds(300));
    const QList<GitHubAccount> accounts{{adaID, QStringLiteral("ada"), std::nullopt},
                                        {bobID, QStringLiteral("bob"), std::nullopt}};
    ASSERT_TRUE(w.start(scenario(), accounts, {{"ada", adaTokens}, {"bob", bobTokens}}));

    w.pass();
    const Date goodPassAt = w.clock.now();
    ASSERT_EQ(w.monitor->state(), DeploymentMonitorState::ready(goodPassAt))
        << w.monitor->state().message().toStdString();
    const QList<DeploymentSnapshot> good = w.monitor->deployments();
    ASSERT_EQ(good.size(), 5);
    ASSERT_EQ(w.cached()->deployments, good);
    // ada's GraphQL window opened with the good pass.
    const Date resetAt = goodPassAt + 3600;

    c.inject(w);
    w.clock.advance(c.listing ? DeploymentMonitor::installationRefreshInterval : 30);
    w.pass();
    expectFaultyPass(w, c, good, goodPassAt, resetAt);

    // GitHub moves on meanwhile; while the fault lasts none of it may show, nor anything drop.
    sim::NewDeployment fresh;
    fresh.repository = QStringLiteral("ada/site");
    fresh.environment = QStringLiteral("canary");
    ASSERT_NE(w.sim.addDeployment(fresh), 0);
    w.sim.clearRequests();
    w.clock.advance(30);
    w.pass();
    expectFaultyPass(w, c, good, goodPassAt, resetAt);
    c.whileFaulty(w);

    c.clear(w);
    w.clock.advance(30);
    w.pass();
    ASSERT_EQ(w.monitor->state(), DeploymentMonitorState::ready(w.clock.now()))
        << w.monitor->state().message().toStdString();
    const QList<DeploymentSnapshot>& now = w.monitor->deployments();
    ASSERT_EQ(now.size(), good.size() + 1);
    EXPECT_EQ(now.first().environment, u"canary") << "the running deployment from meanwhile is not first";
    EXPECT_EQ(now.first().state, DeploymentState::queued);
    for (const DeploymentSnapshot& s : good)
        EXPECT_TRUE(now.contains(s)) << s.repositoryName.toStdString() << " " << s.environment.toStdString();
    EXPECT_EQ(w.cached()->deployments, now);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjectionTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
