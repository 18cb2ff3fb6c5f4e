/*
 * Tests the menu bar panel at two levels. The static functions that pick the status text, the date
 * and the middle part are checked with tables, without a window. The fixture then runs a real
 * MenuBarView over real stores, with fakes for network, clock, credentials, cache and platform. A
 * request goes from the client through a gate, which can park it, to a fake session answered by
 * the fixture, so a test can inspect the panel halfway through an operation. Tests seed accounts
 * and cache first, then build the view, then show it.
 */
#include "Features/MenuBar/MenuBarView.h"
#include "Deployments/DeploymentMonitor.h"
#include "Features/Common/BusyIndicator.h"
#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/DeploymentListView.h"
#include "Features/MenuBar/RelativeTimeTicker.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/Style.h"
#include "Support/FakeCredentialStore.h"
#include "Support/FakeDeploymentServices.h"
#include "Support/FakeHttpSession.h"
#include "Support/FakePlatform.h"
#include "Support/FakeTime.h"
#include "Support/RunTask.h"
#include "Support/ViewTestSupport.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace {

using S = DeploymentState;
using Kind = DeploymentMonitorState::Kind;
// The fixed present of these tests: the manual clock starts here, and ages such as "2 min ago" are
// measured from it.
const Date start(800000000);

// Every snapshot belongs to the same repository, so cases differ only in id, state and time.
// Creation is put 60 seconds before the update to keep the two dates in order.
DeploymentSnapshot snapshot(const QString& id, S state, Date updatedAt = start - 120) {
    DeploymentSnapshot s;
    s.id = id;
    s.repositoryNodeID = QStringLiteral("R_web");
    s.repositoryName = QStringLiteral("acme/web");
    s.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/web"));
    s.environment = QStringLiteral("production");
    s.commitOID = QStringLiteral("abc1234def");
    s.state = state;
    s.createdAt = updatedAt - 60;
    s.updatedAt = updatedAt;
    return s;
}

// --- pure parts ------------------------------------------------------------------------------

TEST(BusyIndicator, StaysVisibleInsideADisabledButton) {
    // The refresh button is disabled while busy; desktop palettes grey its Disabled group out.
    QPalette palette = test::lightPalette();
    // Makes disabled text the same colour as the background. An indicator drawn with the disabled
    // group would vanish and leave a contrast of 0.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, palette.color(QPalette::Window));
    QWidget button;
    button.setPalette(palette);
    button.setAutoFillBackground(true);
    button.resize(26, 26);
    // Disabling the parent also disables the child created next, which is the condition under
    // test.
    button.setEnabled(false);
    // Created before show(), since Qt shows existing children along with their parent but not ones
    // added later.
    auto* indicator = new BusyIndicator(14, &button);
    button.show();
    const QImage shot = button.grab().toImage();
    // The palette is light, so the indicator shows up as pixels darker than the background. The
    // loop keeps the largest lightness difference, because most of the square may be empty or
    // faint.
    const int background = palette.color(QPalette::Window).lightness();
    int contrast = 0;
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 14; ++x)
            contrast =
                std::max(contrast,
                         background - QColor(shot.pixel(indicator->x() + x, indicator->y() + y)).lightness());
    }
    EXPECT_GT(contrast, 60);
}

// A ready state says "in progress" when at least one deployment is queued, waiting or running,
// wherever it stands in the list. A failure alone leaves the neutral text.
TEST(MenuBarStatusText, FollowsTheMonitorState) {
    struct Case {
        DeploymentMonitorState state;
        QList<DeploymentSnapshot> deployments;
        QString text;
        // Last and defaulted, so only the rows about a lost network have to mention it.
        bool offline = false;
    };
    const QList<Case> cases = {
        {DeploymentMonitorState::loading(false), {}, "Refreshing deployments"},
        {DeploymentMonitorState::loading(true), {snapshot("a", S::success)}, "Refreshing deployments"},
        {DeploymentMonitorState::ready(start),
         {snapshot("a", S::success), snapshot("b", S::waiting)},
         "Deployment in progress"},
        {DeploymentMonitorState::ready(start), {snapshot("a", S::queued)}, "Deployment in progress"},
        {DeploymentMonitorState::ready(start),
         {snapshot("a", S::success), snapshot("b", S::failure)},
         "GitHub deployments"},
        {DeploymentMonitorState::ready(start), {}, "GitHub deployments"},
        // Only `ready` looks at the list.
        {DeploymentMonitorState::stale(start, "octo: offline"),
         {snapshot("a", S::inProgress)},
         "Showing saved data"},
        {DeploymentMonitorState::disconnected(), {snapshot("a", S::inProgress)}, "Connect GitHub"},
        // Without a network, whatever the list says; no account matters more.
        {DeploymentMonitorState::ready(start), {snapshot("a", S::inProgress)}, "Offline", true},
        {DeploymentMonitorState::loading(true), {}, "Offline", true},
        {DeploymentMonitorState::rateLimited(start, start + 60), {}, "Offline", true},
        {DeploymentMonitorState::disconnected(), {}, "Connect GitHub", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarView::statusText(c.state, c.deployments, c.offline), c.text) << c.text.toStdString();
}

TEST(MenuBarStatusText, RateLimitedShowsTheResetTimeInTheShortLocalFormat) {
    // Away from UTC, or a reset shown in UTC would pass: 08:35 UTC is 14:05 in India.
    const QByteArray previousZone = qgetenv("TZ");
    // qgetenv gives an empty value both for an unset variable and for an empty one; this flag
    // tells them apart when the zone is restored.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // POSIX zone strings count westwards, so the minus sign puts this zone 5 hours 30 minutes
    // ahead of UTC: 08:35 becomes 14:05. tzset makes the C library read the new value.
    qputenv("TZ", "IST-5:30");
    ::tzset();
    // The zone belongs to the whole process, so it must be put back on leaving the test or later
    // tests would format times in it.
    const auto restoreZone = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", previousZone);
        else
            qunsetenv("TZ");
        ::tzset();
    });
    // The 30 seconds must neither appear in the text nor round the minute up to 14:06.
    const QDateTime utc(QDate(2026, 3, 14), QTime(8, 35, 30), Qt::UTC);
    const auto state = DeploymentMonitorState::rateLimited(std::nullopt, Date::fromQDateTime(utc));
    // A default constructed QLocale takes the current default, which makes this a saved copy to
    // restore.
    const QLocale previous;
    // German uses the 24 hour clock and American English the 12 hour one, so the two results show
    // that the format follows the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MenuBarView::statusText(state, {}), "Paused until 14:05");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString american = MenuBarView::statusText(state, {});
    QLocale::setDefault(previous);
    // Start and PM are checked separately because the kind of space between them depends on the
    // locale data Qt carries.
    EXPECT_TRUE(american.startsWith("Paused until 2:05")) << american.toStdString();
    EXPECT_TRUE(american.contains("PM")) << american.toStdString();
}

TEST(MenuBarLastUpdatedAt, OnlyStatesThatCarryADate) {
    // Set apart from start, so returning the wrong one of two dates cannot pass.
    const Date then = start - 42;
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::ready(then)), then);
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::stale(then, "x")), then);
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::stale(std::nullopt, "x")), std::nullopt);
    // Here the state carries two dates; the answer is the last update, not the time at which the
    // limit ends.
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::rateLimited(then, start)), then);
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::rateLimited(std::nullopt, start)),
              std::nullopt);
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::loading(true)), std::nullopt);
    EXPECT_EQ(MenuBarView::lastUpdatedAt(DeploymentMonitorState::disconnected()), std::nullopt);
}

// The order of the rules is: a pending code, then no accounts, then loading without a cache, then
// an empty list, then the list. Putting an earlier rule later would hide the code or the connect
// prompt behind cached data.
TEST(MenuBarMiddlePart, FirstMatchingRuleWins) {
    using M = MenuBarMiddle;
    struct Case {
        bool pending;
        bool sessionsEmpty;
        DeploymentMonitorState state;
        bool deploymentsEmpty;
        M expected;
        const char* why;
    };
    // Several rows satisfy more than one rule on purpose. The first is pending, without accounts
    // and without deployments, yet must give the device code. The flag passed to loading() decides
    // between the spinner and an empty result: with no deployments, false gives loading and true
    // gives empty.
    const Case cases[] = {
        {true, true, DeploymentMonitorState::disconnected(), true, M::deviceCode, "first account"},
        {true, false, DeploymentMonitorState::ready(start), false, M::deviceCode, "adding a second account"},
        {true, false, DeploymentMonitorState::loading(false), true, M::deviceCode, "over loading"},
        {false, true, DeploymentMonitorState::stale(start, "x"), false, M::connectPrompt,
         "beside a cached list"},
        {false, true, DeploymentMonitorState::loading(false), true, M::connectPrompt, "over loading"},
        {false, false, DeploymentMonitorState::loading(false), true, M::loading, "nothing cached"},
        {false, false, DeploymentMonitorState::loading(true), false, M::list, "cached list while loading"},
        {false, false, DeploymentMonitorState::loading(true), true, M::empty, "cache held an empty list"},
        {false, false, DeploymentMonitorState::ready(start), false, M::list, "ready"},
        {false, false, DeploymentMonitorState::rateLimited(start, start), false, M::list, "rate limited"},
        {false, false, DeploymentMonitorState::disconnected(), false, M::list, "disconnected with data"},
        {false, false, DeploymentMonitorState::ready(start), true, M::empty, "nothing recent"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarView::middlePart(c.pending, c.sessionsEmpty, c.state, c.deploymentsEmpty),
                  c.expected)
            << c.why;
}

// --- the panel over real stores --------------------------------------------------------------

QString iso(Date date) {
    // Converting to UTC first makes Qt end the string with Z, so it names the same instant in
    // whatever zone the tests run.
    return date.toQDateTime().toUTC().toString(Qt::ISODate);
}

// Holds matching requests until released, so a test can look at the panel mid-operation.
class GatedHttpSession final : public HttpSession {
public:
    // Keeps only a reference, so the wrapped session has to outlive this one.
    explicit GatedHttpSession(HttpSession& inner) : m_inner(inner) {}

    // Applies to requests sent from now on. The match is by prefix, so "/user/installations" also
    // holds the repository listings below it.
    void hold(QString pathPrefix) { m_held = std::move(pathPrefix); }
    // The order matters. The prefix is cleared first, so requests sent by resumed code pass
    // straight through. The old gate moves into a local that lives until the events have run,
    // because its waiters are suspended on that very object. The new gate is in place before
    // anyone resumes, ready for the next hold().
    void release() {
        m_held.clear();
        std::unique_ptr<CancellationToken> gate = std::move(m_gate);
        m_gate = std::make_unique<CancellationToken>();
        gate->cancel();
        QCoreApplication::processEvents();
    }
    // The number of requests parked right now, not a total: it falls again as they resume.
    int waiting() const { return m_waiting; }

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override {
        // The count rises before the suspension, so a test that sees waiting() above zero knows
        // the request is parked and has not reached the inner session.
        if (!m_held.isEmpty() && request.url.path().startsWith(m_held)) {
            ++m_waiting;
            // Taken before the wait because release() replaces m_gate. The gate's cancelled signal
            // serves only as a wake-up; the request's own token is not watched here and is handed
            // on once the gate opens.
            CancellationToken* gate = m_gate.get();
            co_await qCoro(gate, &CancellationToken::cancelled);
            --m_waiting;
        }
        co_return co_await m_inner.send(std::move(request), token);
    }

private:
    HttpSession& m_inner;
    QString m_held;
    std::unique_ptr<CancellationToken> m_gate = std::make_unique<CancellationToken>();
    int m_waiting = 0;
};

// The device flow's wait between polls: ends only when the connection is cancelled.
class HeldSleeper final : public Sleeper {
public:
    // The duration is ignored, so no test depends on real time. Without a token nothing could ever
    // end the wait, so that case returns at once.
    QCoro::Task<void> sleep(double, CancellationToken* token = nullptr) override {
        if (!token)
            co_return;
        // Must come before the wait: a signal emitted earlier is not delivered to a later
        // listener, and the coroutine would stay suspended.
        token->throwIfCancelled();
        co_await qCoro(token, &CancellationToken::cancelled);
        // With a token, the sleep ends only by throwing. The flow therefore stays in its waiting
        // stage until a test cancels it.
        throw CancellationError();
    }
};

// Members are destroyed in reverse order of declaration, so the fakes and the client they serve
// are declared before the stores, and the view comes last because it refers to all three stores.
class MenuBarViewTest : public ::testing::Test {
protected:
    // Wires the client to the gate, clock and sleeper by address, all of them members that live as
    // long as the fixture. No store exists yet; each test calls makeView() for that.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Vantrel.conf")));
        http.setHandler([this](const HttpRequest& r) { return answer(r); });
        client.clientID = QStringLiteral("Iv1.test");
        client.session = &gated;
        client.apiURL = QUrl(QStringLiteral("https://api.test/"));
        client.loginURL = QUrl(QStringLiteral("https://github.test/login"));
        client.clock = &clock;
        client.sleeper = &sleeper;
    }

    // Takes things down in the order of use. The view goes first, as it refers to the stores.
    // Parked requests are then released while the stores still exist, so suspended coroutines can
    // finish on live objects. Only after that do the stores go, in the reverse order of their
    // creation.
    void TearDown() override {
        view.reset();
        gated.release();
        // One round may not be enough, since a resumed request can queue the next step of its
        // caller.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        monitor.reset();
        installations.reset();
        auth.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Stores are built on demand so a test can seed the cache and the accounts first.
    MenuBarView& makeView() {
        // Accounts and cache have to be seeded before this call. Sessions enter the authentication
        // store before the other stores and the view are built, so the view starts out with the
        // accounts present.
        auth = std::make_unique<AuthenticationStore>(client, credentials, *defaults, workspace, pasteboard);
        for (const GitHubAccountSession& session : seededSessions)
            auth->upsert(session);
        installations = std::make_unique<InstallationStore>(client, *defaults);
        monitor = std::make_unique<DeploymentMonitor>(client, cache, notifier, *defaults);
        view = std::make_unique<MenuBarView>(*auth, *installations, *monitor, workspace, clock);
        // A fixed palette keeps colours and screenshots independent of the desktop the tests run
        // on.
        view->setPalette(test::lightPalette());
        return *view;
    }

    // Stores a credential and remembers a session under the same id. The session reaches the
    // authentication store in makeView(), so calling this afterwards adds no account to a view
    // already built.
    void addAccount(qint64 id, const QString& login) {
        credentials.put(
            id, GitHubCredential{QStringLiteral("ghu_") + login, std::nullopt, std::nullopt, std::nullopt});
        seededSessions.append(
            GitHubAccountSession{GitHubAccount{id, login, std::nullopt}, GitHubSessionStatus::connected});
    }

    // Waits for the window to be exposed, because child visibility and grabbed images mean little
    // before that. Showing the panel can also start the first installation listing.
    void showView() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Lets queued redraws run.
    void settle() {
        // Several rounds, because handling one event may post another. This does not wait for
        // timers or for a state to be reached; tests use waitUntil for those.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Looks up a widget by object name at any depth, so these names are part of what the tests
    // rely on. A missing name is recorded with EXPECT, as ASSERT cannot be used in a function that
    // returns a value; the null pointer still goes back to the caller.
    template <typename T> T* child(const char* name) {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString status() { return child<QLabel>("statusLabel")->text(); }

    // Routes by path alone, so the login and API hosts share one handler. A path without a route
    // gets a 404, which surfaces as a failed request instead of a hang.
    test::FakeAnswer answer(const HttpRequest& r) {
        const QString path = r.url.path();
        if (path == QLatin1String("/login/device/code"))
            return test::jsonResponse(200, R"({"device_code":"dc-secret","user_code":"WDJB-MJHT",)"
                                           R"("verification_uri":"https://github.test/login/device",)"
                                           R"("expires_in":900,"interval":5})");
        if (path == QLatin1String("/user/installations")) {
            // Counts only the listing itself, once it has passed the gate; a held request is not
            // yet included, and neither are the repository listings.
            ++listingRequests;
            const QJsonObject owner{
                {"id", 1}, {"login", "octo"}, {"avatar_url", QJsonValue()}, {"type", "User"}};
            const QJsonObject installation{{"id", 10}, {"account", owner}, {"repository_selection", "all"}};
            return test::jsonResponse(
                200,
                QJsonDocument(QJsonObject{{"total_count", 1}, {"installations", QJsonArray{installation}}})
                    .toJson(QJsonDocument::Compact));
        }
        if (path.startsWith(QLatin1String("/user/installations/"))) {
            // Everything fits on one page, so total_count equals the list length. The entry
            // "R_api" at index 1 gets id 101 and the full name "acme/R_api".
            QJsonArray list;
            for (int i = 0; i < repositories.size(); ++i)
                list.append(QJsonObject{{"id", 100 + i},
                                        {"node_id", repositories[i]},
                                        {"full_name", "acme/" + repositories[i]},
                                        {"html_url", "https://github.com/acme/" + repositories[i]},
                                        {"private", false}});
            return test::jsonResponse(
                200, QJsonDocument(QJsonObject{{"total_count", list.size()}, {"repositories", list}})
                         .toJson(QJsonDocument::Compact));
        }
        if (path == QLatin1String("/graphql"))
            return graphQL(r);
        return test::jsonResponse(404, R"({"message":"Not Found"})");
    }

    // Builds the reply from the ids in the request variables, in their order. An id with no entry
    // in remoteDeployments still gets a repository node, with an empty deployment list.
    test::FakeAnswer graphQL(const HttpRequest& r) {
        const auto requested =
            QJsonDocument::fromJson(r.body).object()["variables"].toObject()["ids"].toArray();
        // The busy flag is sampled while the request is being answered, which a check after the
        // refresh could not do. The null test matters during TearDown, where the view is gone
        // before parked requests are let through.
        graphQLBatches.append({requested.size(), view && view->isRefreshing()});
        QJsonArray nodes;
        for (const auto& idValue : requested) {
            const QString nodeID = idValue.toString();
            QJsonArray list;
            for (const auto& [id, state] : remoteDeployments.value(nodeID)) {
                // Taken from the manual clock, so a deployment is 90 seconds old at whatever
                // moment the test asks for it.
                const Date updated = clock.now() - 90;
                const QJsonObject status{{"state", state},
                                         {"description", QJsonValue()},
                                         {"environment", "production"},
                                         {"environmentUrl", QJsonValue()},
                                         {"logUrl", QJsonValue()},
                                         {"updatedAt", iso(updated)}};
                list.append(QJsonObject{{"id", id},
                                        {"environment", "production"},
                                        {"latestEnvironment", QJsonValue()},
                                        {"commitOid", "9fceb02d0ae598e95dc970b74767f19372d61af8"},
                                        {"createdAt", iso(updated - 60)},
                                        {"updatedAt", iso(updated)},
                                        {"state", state},
                                        {"creator", QJsonObject{{"login", "dev"}}},
                                        {"latestStatus", status}});
            }
            nodes.append(QJsonObject{{"id", nodeID},
                                     {"nameWithOwner", "acme/" + nodeID},
                                     {"url", "https://github.com/acme/" + nodeID},
                                     {"deployments", QJsonObject{{"nodes", list}}}});
        }
        // Reports many requests left and a reset an hour ahead, so the replies themselves never
        // describe an exhausted limit.
        const QJsonObject rateLimit{{"cost", 1}, {"remaining", 4000}, {"resetAt", iso(clock.now() + 3600)}};
        return test::jsonResponse(
            200, QJsonDocument(QJsonObject{{"data", QJsonObject{{"nodes", nodes}, {"rateLimit", rateLimit}}}})
                     .toJson(QJsonDocument::Compact));
    }

    // Declared before the settings stored inside it, so the directory is removed after they are
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::ManualClock clock{start};
    HeldSleeper sleeper;
    test::FakeHttpSession http;
    // Must follow http, which it wraps by reference.
    GatedHttpSession gated{http};
    test::FakeCredentialStore credentials;
    test::FakeWorkspace workspace;
    test::FakePasteboard pasteboard;
    test::FakeDeploymentCache cache;
    test::FakeDeploymentNotifier notifier;
    GitHubClient client;
    QList<GitHubAccountSession> seededSessions;
    // Node ids of the repositories that the single installation offers; the names and URLs in the
    // replies are built from them.
    QStringList repositories;
    // Maps a repository node id to pairs of deployment id and state, the state spelled as the API
    // sends it.
    QHash<QString, QList<std::pair<QString, QString>>> remoteDeployments;
    int listingRequests = 0;
    struct Batch {
        // How many ids the request asked for, which tells a refresh of the running ones from a
        // full one.
        qsizetype repositories;
        bool panelBusy; // the panel showed its refresh as running when this was sent
    };
    QList<Batch> graphQLBatches;

    std::unique_ptr<AuthenticationStore> auth;
    std::unique_ptr<InstallationStore> installations;
    std::unique_ptr<DeploymentMonitor> monitor;
    std::unique_ptr<MenuBarView> view;
};

TEST_F(MenuBarViewTest, WithoutAccountsTheConnectPromptShowsEvenBesideACachedList) {
    // The cache was saved 120 seconds before the clock's present, which is where "Updated 2 min
    // ago" below comes from.
    cache.stored =
        DeploymentCachePayload{{snapshot("a", S::success), snapshot("b", S::inProgress)}, start - 120};
    makeView();
    showView();
    settle();
    // The cached list is loaded and drives the status and the footer, yet the middle shows the
    // prompt, since having no account is checked before the list.
    EXPECT_EQ(monitor->state().kind(), Kind::stale);
    EXPECT_EQ(view->currentMiddle(), MenuBarMiddle::connectPrompt);
    EXPECT_TRUE(child<QWidget>("middle.connect")->isVisible());
    EXPECT_FALSE(child<QWidget>("middle.list")->isVisible());
    EXPECT_EQ(status(), "Showing saved data");
    EXPECT_EQ(child<QLabel>("updatedLabel")->text(), "Updated 2 min ago");
    EXPECT_EQ(view->width(), MenuBarView::panelWidth);
    EXPECT_GE(child<QWidget>("middle.connect")->height(), MenuBarView::minimumMiddleHeight);
    test::saveScreenshot(view.get(), "panel-connect");

    // The panel only asks for these actions through signals; one click must give exactly one.
    QSignalSpy settings(view.get(), &MenuBarView::openSettingsRequested);
    QSignalSpy quit(view.get(), &MenuBarView::quitRequested);
    child<QToolButton>("settingsButton")->click();
    child<QToolButton>("quitButton")->click();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(child<QToolButton>("settingsButton")->toolTip(), "Open Settings");
}

TEST_F(MenuBarViewTest, APartShownLaterDrawsItsSymbolInTheCurrentPalette) {
    addAccount(1, "octo");
    cache.stored = DeploymentCachePayload{{snapshot("a", S::success)}, start - 60};
    makeView();
    showView();
    settle();
    // Makes sure the prompt really is hidden when the palette changes; otherwise the test would
    // not cover a part shown later.
    ASSERT_EQ(view->currentMiddle(), MenuBarMiddle::list);
    // Retinted while the prompt is hidden, then the prompt appears.
    view->setPalette(test::darkPalette());
    auth->remove(1);
    ASSERT_TRUE(test::waitUntil([&] { return view->currentMiddle() == MenuBarMiddle::connectPrompt; }));
    QImage symbol;
    for (const QLabel* label : child<QWidget>("middle.connect")->findChildren<QLabel*>()) {
        // Most labels hold text and have a null pixmap, so the one with a picture is picked by its
        // content.
        if (!label->pixmap().isNull())
            symbol = label->pixmap().toImage();
    }
    ASSERT_FALSE(symbol.isNull()) << "the prompt shows no symbol";
    // The symbol's solid parts carry the tint, its alpha included.
    const QColor expected = Style::secondaryText(test::darkPalette());
    // Allows a difference of 3 per channel, as a translucent colour loses precision when it is
    // stored multiplied by its alpha.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    int opaque = 0;
    for (int y = 0; y < symbol.height(); ++y) {
        for (int x = 0; x < symbol.width(); ++x) {
            const QColor pixel = symbol.pixelColor(x, y);
            // Edge pixels have less alpha than the tint and are skipped; the solid ones must then
            // match in all four channels.
            if (pixel.alpha() < expected.alpha() - 3)
                continue;
            ++opaque;
            EXPECT_TRUE(near(pixel.red(), expected.red()) && near(pixel.green(), expected.green()) &&
                        near(pixel.blue(), expected.blue()) && near(pixel.alpha(), expected.alpha()))
                << x << "," << y << " " << pixel.name(QColor::HexArgb).toStdString();
        }
    }
    // Fails when no pixel was solid enough to be compared, in which case the loop would have
    // proved nothing.
    EXPECT_GT(opaque, 0);
}

TEST_F(MenuBarViewTest, ConnectingShowsTheDeviceCodeAndDisablesAddAccountUntilCancelled) {
    makeView();
    showView();
    settle();
    auto* add = child<QPushButton>("addAccountButton");
    ASSERT_TRUE(add->isEnabled());

    // Parks the request for a code, so the short stage before the code arrives can be looked at.
    gated.hold("/login/device/code");
    add->click();
    settle();
    EXPECT_EQ(auth->connectionState(), GitHubSessionStatus::requestingCode);
    EXPECT_FALSE(add->isEnabled()) << "disabled while the code is requested";
    // There is no code to show yet, so the middle part does not change at this stage.
    EXPECT_EQ(view->currentMiddle(), MenuBarMiddle::connectPrompt);

    gated.release();
    ASSERT_TRUE(test::waitUntil([&] { return view->currentMiddle() == MenuBarMiddle::deviceCode; }));
    // The flow now rests in HeldSleeper between polls and stays there until the Cancel button is
    // pressed.
    EXPECT_EQ(auth->connectionState(), GitHubSessionStatus::awaitingAuthorization);
    EXPECT_FALSE(add->isEnabled()) << "disabled while the authorization is awaited";
    EXPECT_EQ(child<QLabel>("userCodeLabel")->text(), "WDJB-MJHT");
    EXPECT_TRUE(child<QLabel>("userCodeLabel")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(view->grab().isNull());
    test::saveScreenshot(view.get(), "panel-device-code");

    // Drops whatever was recorded while the code arrived, so the exact lists below hold only what
    // the two clicks did.
    pasteboard.texts.clear();
    workspace.opened.clear();
    child<QPushButton>("copyCodeButton")->click();
    child<QPushButton>("openGitHubButton")->click();
    EXPECT_EQ(pasteboard.texts, QStringList({"WDJB-MJHT"}));
    EXPECT_EQ(workspace.opened, QList<QUrl>({QUrl("https://github.test/login/device")}));

    // Cancelling wakes the sleeper, which throws and ends the flow. With no account present the
    // panel goes back to the prompt.
    child<QPushButton>("cancelButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return view->currentMiddle() == MenuBarMiddle::connectPrompt; }));
    EXPECT_TRUE(test::waitUntil([&] { return add->isEnabled(); }));
}

TEST_F(MenuBarViewTest, APendingAuthorizationTakesOverAlsoWhenAnAccountExists) {
    addAccount(1, "octo");
    cache.stored = DeploymentCachePayload{{snapshot("a", S::success)}, start - 60};
    makeView();
    showView();
    // Opening the panel starts a listing; waiting for it keeps that request from overlapping with
    // the connection attempt.
    ASSERT_TRUE(test::waitUntil([&] { return installations->lastRefreshedAt().has_value(); }));
    settle();
    EXPECT_EQ(view->currentMiddle(), MenuBarMiddle::list);

    // Started on the store rather than through a button, so the panel has to follow the store's
    // state by itself.
    auth->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return view->currentMiddle() == MenuBarMiddle::deviceCode; }));
    // With an account and a cached deployment, the middle falls back to the list and not to the
    // prompt.
    auth->cancelConnection();
    EXPECT_TRUE(test::waitUntil([&] { return view->currentMiddle() == MenuBarMiddle::list; }));
}

TEST_F(MenuBarViewTest, RefreshListsInstallationsThenDeploymentsAndIsDisabledWhileBusy) {
    addAccount(1, "octo");
    repositories = {"R_web", "R_api", "R_docs"};
    remoteDeployments["R_web"] = {{"D_1", "IN_PROGRESS"}, {"D_2", "SUCCESS"}};
    remoteDeployments["R_api"] = {{"D_3", "FAILURE"}};
    remoteDeployments["R_docs"] = {{"D_4", "QUEUED"}, {"D_5", "INACTIVE"}};
    makeView();
    // Installations count as listed already, so showing the panel starts nothing by itself.
    test::runTask(installations->refresh(*auth));
    showView();
    // A baseline, because the refresh before showing has already made one listing.
    const int listingsBefore = listingRequests;

    // Holds only the deployment query; the installation listing before it goes through, which is
    // how the order of the two steps becomes visible.
    gated.hold("/graphql");
    auto* refresh = child<QToolButton>("refreshButton");
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(refresh->toolTip(), "Refresh deployments");
    refresh->click();
    // Checked right after the click with no events in between: the panel turns busy within the
    // click itself, which leaves no gap for a second press.
    EXPECT_TRUE(view->isRefreshing());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_EQ(refresh->toolTip(), "Refreshing deployments");
    EXPECT_TRUE(child<QWidget>("refreshIndicator")->isVisible());

    // The listing finishes first; then the monitor loads with nothing cached.
    ASSERT_TRUE(test::waitUntil([&] { return gated.waiting() > 0; }));
    settle();
    EXPECT_EQ(listingRequests, listingsBefore + 1);
    EXPECT_EQ(view->currentMiddle(), MenuBarMiddle::loading);
    EXPECT_EQ(status(), "Refreshing deployments");
    // A loading state carries no update date, so the footer label is hidden rather than showing an
    // old age.
    EXPECT_FALSE(child<QLabel>("updatedLabel")->isVisible());
    test::saveScreenshot(view.get(), "panel-loading");

    gated.release();
    ASSERT_TRUE(test::waitUntil([&] { return !view->isRefreshing(); }));
    settle();
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(refresh->toolTip(), "Refresh deployments");
    EXPECT_FALSE(child<QWidget>("refreshIndicator")->isVisible());
    EXPECT_EQ(monitor->state().kind(), Kind::ready);
    EXPECT_EQ(view->currentMiddle(), MenuBarMiddle::list);
    EXPECT_EQ(status(), "Deployment in progress");
    // The manual clock has not moved since the refresh, so the age is exactly zero.
    EXPECT_EQ(child<QLabel>("updatedLabel")->text(), "Updated 0 s ago");

    auto* list = view->listView();
    EXPECT_EQ(list->height(), MenuBarView::listHeight);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QStringList titles;
    for (const auto& section : list->listModel()->sections())
        titles << section.title();
    // Five deployments from three repositories are grouped by state, not by repository, with the
    // running ones first.
    EXPECT_EQ(titles, QStringList({"In progress", "Failed", "Completed"}));
    test::saveScreenshot(view.get(), "panel-list");
    view->setPalette(test::darkPalette());
    test::saveScreenshot(view.get(), "panel-list-dark");

    // The footer keeps up with the clock on the shared tick.
    clock.advance(125);
    Q_EMIT RelativeTimeTicker::shared().ticked();
    EXPECT_EQ(child<QLabel>("updatedLabel")->text(), "Updated 2 min ago");
}

TEST_F(MenuBarViewTest, APressWhileTheMonitorRefreshesOnItsOwnRunsAFullRefreshAfterIt) {
    addAccount(1, "octo");
    repositories = {"R_web", "R_api", "R_docs"};
    remoteDeployments["R_web"] = {{"D_1", "IN_PROGRESS"}};
    remoteDeployments["R_api"] = {{"D_2", "SUCCESS"}};
    makeView();
    test::runTask(installations->refresh(*auth));
    // Gives the monitor one running deployment, in R_web, and a finished one in R_api. The refresh
    // of running ones below then has a single repository to ask for.
    test::runTask(monitor->refreshAll(*auth, *installations, clock.now()));
    showView();
    settle();

    // The polling task's refresh of the running ones is in flight; it publishes nothing until
    // it ends, so the button still looks ready.
    gated.hold("/graphql");
    // Forgets the batch from the setup, so the indexes below start with the held refresh.
    graphQLBatches.clear();
    // Moves the clock away from the setup refresh; otherwise the last check on lastFullRefreshAt
    // could pass with the old time.
    clock.advance(5);
    // Not awaited: the task runs until its request is parked at the gate and stays in flight while
    // the test goes on.
    monitor->refreshActive(*auth, *installations, clock.now());
    ASSERT_TRUE(test::waitUntil([&] { return gated.waiting() == 1; }));
    auto* refresh = child<QToolButton>("refreshButton");
    ASSERT_TRUE(refresh->isEnabled());
    // The press is accepted though the monitor is occupied: the panel shows itself busy at once,
    // and its own refresh follows when the first one ends.
    refresh->click();
    EXPECT_TRUE(view->isRefreshing());
    EXPECT_TRUE(child<QWidget>("refreshIndicator")->isVisible());
    // The tray menu's Refresh meanwhile: one more full refresh once this one ends.
    view->refresh();

    gated.release();
    ASSERT_TRUE(test::waitUntil([&] { return !view->isRefreshing(); }));
    // One batch for the running deployment, one full refresh for the press and one for the
    // refresh() call: neither request is dropped, and they do not overlap.
    ASSERT_EQ(graphQLBatches.size(), 3);
    EXPECT_EQ(graphQLBatches[0].repositories, 1) << "the running one, first";
    for (int i : {1, 2}) {
        EXPECT_EQ(graphQLBatches[i].repositories, 3) << "a full refresh " << i;
        EXPECT_TRUE(graphQLBatches[i].panelBusy) << "busy until it ends " << i;
    }
    EXPECT_EQ(monitor->lastFullRefreshAt(), std::optional<Date>(clock.now()));
    settle();
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_FALSE(child<QWidget>("refreshIndicator")->isVisible());
}

TEST_F(MenuBarViewTest, ReadyWithNothingRecentShowsTheEmptyState) {
    addAccount(1, "octo");
    makeView();
    // The installation listing must come first, as the monitor takes the repositories to ask about
    // from it. The list is empty here, so the monitor becomes ready with no deployments.
    test::runTask(installations->refresh(*auth));
    test::runTask(monitor->refreshAll(*auth, *installations, clock.now()));
    showView();
    settle();
    EXPECT_EQ(view->currentMiddle(), MenuBarMiddle::empty);
    EXPECT_TRUE(child<QWidget>("middle.empty")->isVisible());
    EXPECT_EQ(status(), "GitHub deployments");
    // A ready state carries its date even when the list is empty, so the footer still shows an
    // age.
    EXPECT_EQ(child<QLabel>("updatedLabel")->text(), "Updated 0 s ago");
    EXPECT_GE(child<QWidget>("middle.empty")->height(), MenuBarView::minimumMiddleHeight);
    test::saveScreenshot(view.get(), "panel-empty");
}

TEST_F(MenuBarViewTest, FirstOpeningListsInstallationsOnceAndLaterOpeningsDoNothing) {
    addAccount(1, "octo");
    makeView();
    gated.hold("/user/installations");
    showView();
    ASSERT_TRUE(test::waitUntil([&] { return gated.waiting() == 1; }));
    // Closing and reopening while that listing runs starts no second one.
    view->hide();
    view->show();
    settle();
    // The held listing has not reached the handler, so listingRequests is still 0 and the gate's
    // count is what shows a duplicate.
    EXPECT_EQ(gated.waiting(), 1);
    gated.release();
    ASSERT_TRUE(test::waitUntil([&] { return installations->lastRefreshedAt().has_value(); }));
    EXPECT_EQ(listingRequests, 1);

    view->hide();
    view->show();
    settle();
    EXPECT_EQ(listingRequests, 1);
    // With no cache and no refresh, the monitor is still in the state it had before the panel was
    // opened.
    EXPECT_EQ(monitor->state().kind(), Kind::disconnected) << "opening never refreshes deployments";
}

} // namespace
