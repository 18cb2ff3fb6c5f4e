// One user's journey through the whole app, driven through its real widgets: VantrelApp wires the
// stores, the real network session talks to the simulated GitHub, credentials go to a real
// gnome-keyring and notifications to a notification server, both on a private bus of this test
// binary (test::processSession). Only time is injected: each wake of the sleeper is one polling
// pass. At the end nothing the app wrote or showed may hold a token or a device code.

#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/DeploymentListView.h"
#include "Features/MenuBar/MenuBarLabel.h"
#include "Features/MenuBar/MenuBarView.h"
#include "Features/Settings/AccountsSettingsView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/SettingsView.h"
#include "Features/Settings/SwitchToggle.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/UI/LoginItem.h"

#include "Support/AppHarness.h"
#include "Support/QtPrinters.h"

#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>

namespace {

using Kind = DeploymentMonitorState::Kind;

constexpr qint64 adaID = 1001;
constexpr qint64 bobID = 1002;
constexpr qint64 apiStaging = 5002;

// ada reaches her own repositories and acme's; bob has one of his own. One deployment of each
// kind is running or finished when the journey starts.
QJsonObject world() {
    // acme names ada among its users, so she reaches two installations and bob one. Within a
    // section the later createdAt comes first, which puts bob/tool at -300 ahead of ada/api at
    // -600. A syntax error in this text would not be reported here: the parsed document would be
    // null and its object empty.
    return QJsonDocument::fromJson(R"({
        "clientId": "Iv1.journey",
        "users": [{"id": 1001, "login": "ada"}, {"id": 1002, "login": "bob"}],
        "organizations": [{"id": 2001, "login": "acme"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"},
                         {"id": 3003, "full_name": "acme/web"}, {"id": 3004, "full_name": "bob/tool"}],
        "installations": [{"id": 4001, "account": "ada"},
                          {"id": 4002, "account": "acme", "users": ["ada"]},
                          {"id": 4003, "account": "bob"}],
        "deviceFlow": {"login": "ada", "interval": 5, "expiresIn": 900},
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -7200,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -7190},
                        {"state": "SUCCESS", "description": "Deployed v1.4.2", "createdAt": -7000}]},
          {"id": 5002, "repository": "ada/api", "environment": "staging", "createdAt": -600,
           "statuses": [{"state": "IN_PROGRESS", "description": "Rolling out", "createdAt": -590}]},
          {"id": 5003, "repository": "acme/web", "createdAt": -3600,
           "statuses": [{"state": "FAILURE", "description": "Health check failed", "createdAt": -3500}]},
          {"id": 5004, "repository": "bob/tool", "environment": "preview", "createdAt": -300,
           "statuses": [{"state": "QUEUED", "createdAt": -290}]}
        ]})")
        .object();
}

// Returns the first exact match or null. isVisibleTo asks whether the widget would show if root
// did, so hidden pages are passed over even when root itself is not on screen.
template <typename T> T* findByText(QWidget* root, const QString& text) {
    for (T* widget : root->findChildren<T*>())
        if (widget->text() == text && widget->isVisibleTo(root))
            return widget;
    return nullptr;
}

QToolButton* findByToolTip(QWidget* root, const QString& toolTip) {
    for (QToolButton* button : root->findChildren<QToolButton*>())
        if (button->toolTip() == toolTip)
            return button;
    return nullptr;
}

// The panel switches its middle part on a queued rebuild.
bool showsMiddle(MenuBarView* panel, MenuBarMiddle middle) {
    return test::waitUntil([&] { return panel->currentMiddle() == middle; }, 2000);
}

// The panel redraws from a queued rebuild, so give it a turn of the event loop or two.
bool showsLabel(QWidget* root, const QString& text) {
    return test::waitUntil(
        [&] {
            // Searched anew on each poll, as a rebuild may replace the labels between two of them.
            for (QLabel* label : root->findChildren<QLabel*>())
                if (label->text() == text && label->isVisibleTo(root))
                    return true;
            return false;
        },
        2000);
}

// What the panel's list shows: each section's title with the repository of each row.
QStringList sectionsOf(MenuBarView* panel) {
    QStringList out;
    if (!panel->listView())
        return out;
    for (const DeploymentSectionView& section : panel->listView()->listModel()->sections()) {
        QStringList rows;
        for (const DeploymentSnapshot& d : section.deployments())
            rows << d.repositoryName;
        // Gives lines such as "Failed: ada/api, acme/web", in the order the model holds them.
        out << section.title() + QStringLiteral(": ") + rows.join(QStringLiteral(", "));
    }
    return out;
}

// The list as it settles after the panel's queued rebuild; what it shows when it does not.
QStringList sectionsSettle(MenuBarView* panel, const QStringList& expected) {
    // The result can be dropped: on a timeout the caller compares the actual sections, and its
    // failure message shows them.
    test::waitUntil([&] { return sectionsOf(panel) == expected; }, 2000);
    return sectionsOf(panel);
}

// The two counts let a caller tell a scan without findings from one that read nothing. scanTree
// fills them, while scan adds findings alone.
struct SecretScan {
    int files = 0;
    qint64 bytes = 0;
    QStringList findings; // "where: which secret", never the secret itself
};

void scan(const QString& where, const QByteArray& data, const QStringList& secrets, SecretScan& result) {
    // Findings are appended, so several sources can share one result. A secret that occurs twice
    // in the same data counts once.
    for (int i = 0; i < secrets.size(); ++i)
        if (data.contains(secrets[i].toUtf8()))
            result.findings << QStringLiteral("%1: secret #%2").arg(where).arg(i);
}

SecretScan scanTree(const QString& root, const QStringList& secrets) {
    SecretScan result;
    // Without QDir::Hidden, files and directories whose names start with a dot would be left out.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        ++result.files;
        result.bytes += data.size();
        scan(path, data, secrets, result);
    }
    return result;
}

class JourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the journey can rely on a harness
        // that came up.
        if (!h.setUp(world()))
            GTEST_SKIP() << h.skipReason.toStdString();
    }

    // These accessors look the objects up through h.app on each call, because the journey destroys
    // the app and launches another. They need a launched app; a reference kept across the restart
    // would dangle.
    VantrelApp& app() { return *h.app; }
    DeploymentMonitor& monitor() { return h.app->deploymentMonitor(); }
    AuthenticationStore& accounts() { return h.app->authenticationStore(); }
    InstallationStore& installations() { return h.app->installationStore(); }
    MenuBarView* panel() { return static_cast<MenuBarView*>(h.app->panel()); }
    SettingsView* settings() { return static_cast<SettingsView*>(h.app->settingsWindow()); }

    // Runs passes until pred holds; a pass is at most a handful of requests, so ten are plenty.
    bool passesUntil(const std::function<bool()>& pred, int maxPasses = 10) {
        // The condition is tested before each pass, so none runs when it already holds, and once
        // more after the last. A pass that doesn't come about ends the wait as a failure.
        for (int i = 0; i < maxPasses && !pred(); ++i)
            if (!h.nextPass())
                return false;
        return pred();
    }

    // Nothing in flight: no refresh, no listing, no connection attempt.
    bool quiet() {
        // The conditions must hold together in the same poll. Request counts and lists are
        // compared after this, as work still in flight could change them.
        return test::waitUntil([&] {
            return !monitor().isRefreshing() &&
                   installations().state().kind() != InstallationLoadingState::Kind::loading &&
                   !accounts().hasConnectionTask() && !panel()->isRefreshing();
        });
    }

    // Clicks an "Add GitHub account" button, lets GitHub approve the code as `login`, and waits
    // until the account is connected.
    void connectThrough(QAbstractButton* addButton, const QString& login) {
        // A failed assertion leaves this helper, not the test that called it, so the caller checks
        // the session count itself afterwards.
        ASSERT_NE(addButton, nullptr);
        ASSERT_TRUE(addButton->isEnabled());
        const qsizetype before = accounts().sessions().size();
        QTest::mouseClick(addButton, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return accounts().pendingAuthorization().has_value(); }))
            << accounts().errorMessage().value_or(QString()).toStdString();
        EXPECT_FALSE(addButton->isEnabled()) << "no second attempt while one runs";
        const QString userCode = accounts().pendingAuthorization()->userCode;
        EXPECT_EQ(h.pasteboard.current(), userCode);
        EXPECT_TRUE(h.workspace.opened.contains(accounts().pendingAuthorization()->verificationURI));
        EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::deviceCode));
        // Approval comes before the passes: until GitHub has it, asking for the token can't
        // succeed and no pass would add the session.
        ASSERT_TRUE(h.sim.approveDevice(userCode, login));
        ASSERT_TRUE(passesUntil([&] { return accounts().sessions().size() == before + 1; }))
            << accounts().errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(accounts().connectionState(), GitHubSessionStatus::connected);
        ASSERT_TRUE(quiet());
    }

    test::AppHarness h;
};

TEST_F(JourneyTest, FromFirstLaunchToRemovingAnAccount) {
    VantrelApp& first = h.launch();
    first.show();
    ASSERT_TRUE(h.passEnded());
    EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::connectPrompt));

    {
        SCOPED_TRACE("connect ada from the panel, bob from the Accounts pane");
        connectThrough(findByText<QPushButton>(panel(), QStringLiteral("Add GitHub account")),
                       QStringLiteral("ada"));
        // bob signs in an hour later, so only ada's token is due when she nears her 8 hours.
        h.clock.advance(3600);
        ASSERT_TRUE(
            h.workspace.opened.last().path().endsWith(QStringLiteral("/apps/vantrel/installations/new")))
            << "then the App's installation page, to pick where it goes";
        QToolButton* settingsButton = findByToolTip(panel(), QStringLiteral("Open Settings"));
        ASSERT_NE(settingsButton, nullptr);
        QTest::mouseClick(settingsButton, Qt::LeftButton);
        ASSERT_NE(settings(), nullptr);
        settings()->showPage(QStringLiteral("accounts"));
        connectThrough(settings()->accountsView()->addAccountButton(), QStringLiteral("bob"));
        ASSERT_EQ(accounts().sessions().size(), 2);
    }

    {
        SCOPED_TRACE("installations, repositories and the list in its sections");
        // The count matters besides the state: ready could already hold with ada's three
        // deployments, before bob's is listed.
        ASSERT_TRUE(passesUntil([&] {
            return monitor().state().kind() == Kind::ready && monitor().deployments().size() == 4;
        })) << monitor().state().message().toStdString();
        EXPECT_EQ(installations().installations().size(), 3);
        EXPECT_EQ(installations().repositories().size(), 4);
        EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::list));
        // A queued deployment counts as in progress, so bob/tool is listed beside the running
        // ada/api.
        const QStringList sections{QStringLiteral("In progress: bob/tool, ada/api"),
                                   QStringLiteral("Failed: acme/web"), QStringLiteral("Completed: ada/site")};
        EXPECT_EQ(sectionsSettle(panel(), sections), sections);
        EXPECT_TRUE(showsLabel(panel(), QStringLiteral("Deployment in progress")));
        EXPECT_TRUE(h.notifications->calls().isEmpty()) << "what the first fetch finds is only recorded";
    }

    {
        SCOPED_TRACE("a running deployment fails: one notification, with its log");
        ASSERT_TRUE(h.sim.setDeploymentState(apiStaging, QStringLiteral("failure"),
                                             QStringLiteral("Migrations failed"),
                                             QStringLiteral("/ada/api/actions/runs/77")));
        // Three passes are enough, fewer than a full refresh needs: ada/api was last seen running,
        // and running deployments are asked for between full refreshes.
        ASSERT_TRUE(passesUntil([&] { return !h.notifications->calls().isEmpty(); }, 3));
        const auto call = h.notifications->calls().first();
        EXPECT_EQ(call.summary, QStringLiteral("ada/api failed"));
        EXPECT_TRUE(call.body.contains(QStringLiteral("staging"))) << call.body.toStdString();
        EXPECT_TRUE(call.body.contains(QStringLiteral("Migrations failed"))) << call.body.toStdString();
        const QStringList sections{QStringLiteral("In progress: bob/tool"),
                                   QStringLiteral("Failed: ada/api, acme/web"),
                                   QStringLiteral("Completed: ada/site")};
        EXPECT_EQ(sectionsSettle(panel(), sections), sections);
        // A click on it opens the log.
        h.notifications->invokeAction(call.id);
        // The click travels over the bus, hence the wait. Sign-in pages were opened earlier, so
        // the last URL is the one that counts.
        ASSERT_TRUE(test::waitUntil([&] {
            return !h.workspace.opened.isEmpty() &&
                   h.workspace.opened.last().path() == QStringLiteral("/ada/api/actions/runs/77");
        }));
        // Still failed a full refresh later: nothing new.
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(h.nextPass());
        // Seven passes 5 s apart make 35 s, past the usual 30 s between full refreshes, so the
        // failure was fetched again and not announced again.
        EXPECT_EQ(h.notifications->calls().size(), 1);
    }

    {
        SCOPED_TRACE("the cache on disk holds the list");
        // A second cache object reads the file from disk, independent of what the running app
        // holds in memory.
        const auto cached = JSONDeploymentCache(h.cachePath()).load();
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(cached->deployments, monitor().deployments());
    }

    {
        SCOPED_TRACE("switching acme's installation off in the Accounts pane drops its repository");
        settings()->showPage(QStringLiteral("accounts"));
        SwitchToggle* acme = nullptr;
        // The pane hands out QPointers, which turn null when a toggle is destroyed, so each is
        // tested before its text is read.
        for (const QPointer<SwitchToggle>& toggle : settings()->accountsView()->installationToggles())
            if (toggle && toggle->text() == QStringLiteral("acme"))
                acme = toggle;
        ASSERT_NE(acme, nullptr);
        ASSERT_TRUE(acme->isChecked());
        QTest::mouseClick(acme, Qt::LeftButton);
        EXPECT_FALSE(acme->isChecked());
        // The toggle flips at the click itself; the list may need passes to follow, so the row's
        // disappearance is waited for.
        ASSERT_TRUE(passesUntil(
            [&] { return !sectionsOf(panel()).join(u'|').contains(QStringLiteral("acme/web")); }));
        EXPECT_EQ(installations().monitoredRepositories().size(), 3);
    }

    {
        SCOPED_TRACE("restart with GitHub out of reach: the saved list, marked as such");
        ASSERT_TRUE(quiet());
        // Copied while the app still exists and after it went quiet: the monitor is destroyed with
        // it, and a late refresh could make the copy differ from the cache.
        const QList<DeploymentSnapshot> before = monitor().deployments();
        // From here the reference first dangles; the fixture's accessors pick up the next app.
        h.app.reset();
        // The old app's polling has to leave the sleeper before the relaunch, or a later wake
        // might go to it instead of the new one.
        ASSERT_TRUE(test::waitUntil([&] { return h.sleeper.sleeping() == 0; }));
        // Paused before the launch, so not even the first request can be answered and what shows
        // must come from the cache.
        h.sim.setPaused(true);
        const qsizetype requestsBefore = h.sim.requests().size();

        VantrelApp& second = h.launch();
        second.show();
        // Checked with no wait in between: the saved list is in place as soon as the app is up,
        // not after a pass.
        EXPECT_EQ(monitor().state().kind(), Kind::stale);
        EXPECT_EQ(monitor().deployments(), before);
        EXPECT_EQ(second.toolTip(), QStringLiteral("Vantrel\nShowing saved data"));
        EXPECT_TRUE(showsLabel(panel(), QStringLiteral("Showing saved data")));
        EXPECT_TRUE(showsMiddle(panel(), MenuBarMiddle::list));
        // The first pass has asked and waits: still the saved data.
        ASSERT_TRUE(test::waitUntil([&] { return h.sim.requests().size() > requestsBefore; }));
        EXPECT_TRUE(showsLabel(panel(), QStringLiteral("Showing saved data")));

        h.sim.setPaused(false);
        // The first pass was held up by the pause and can finish now; the click below needs an
        // idle app.
        ASSERT_TRUE(h.passEnded());
        ASSERT_TRUE(quiet());
        // The refresh button: the listing first, then a full refresh.
        const int graphQLBefore = h.graphQLRequests();
        QToolButton* refresh = nullptr;
        // Found by its accessible name, as the tooltip is itself checked below.
        for (QToolButton* button : panel()->findChildren<QToolButton*>())
            if (button->accessibleName() == QStringLiteral("Refresh"))
                refresh = button;
        ASSERT_NE(refresh, nullptr);
        // The busy look follows the next redraw after the pass.
        ASSERT_TRUE(test::waitUntil([&] { return refresh->isEnabled(); }, 2000));
        EXPECT_EQ(refresh->toolTip(), QStringLiteral("Refresh deployments"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        // Read right after the click. Were the panel not busy yet, the wait for quiet below could
        // return at once, before the refresh had sent anything.
        EXPECT_TRUE(panel()->isRefreshing());
        ASSERT_TRUE(quiet());
        EXPECT_GT(h.graphQLRequests(), graphQLBefore);
        EXPECT_EQ(monitor().state().kind(), Kind::ready) << monitor().state().message().toStdString();
        EXPECT_TRUE(showsLabel(panel(), QStringLiteral("Deployment in progress")));
        EXPECT_EQ(h.notifications->calls().size(), 1) << "a restart does not announce the old failure again";
    }

    {
        SCOPED_TRACE("an access token near its expiry is refreshed once, and polling goes on");
        const auto adaBefore = h.keyring().load(adaID);
        ASSERT_TRUE(adaBefore && adaBefore->expiresAt);
        const QString adaTokenBefore = adaBefore->accessToken;
        // ada has 200 s left; bob, who signed in an hour later, still has about 3,800. One token
        // refresh is therefore expected, and it must come before the old token runs out.
        h.clock.set(*adaBefore->expiresAt - 200);
        ASSERT_TRUE(h.nextPass());
        ASSERT_TRUE(quiet());
        EXPECT_EQ(h.sim.tokenRefreshCount(), 1);
        const QString adaTokenAfter = h.keyring().load(adaID)->accessToken;
        EXPECT_NE(adaTokenAfter, adaTokenBefore);
        // None of ada's deployments is running any more, so she is asked about in full refreshes
        // alone. Seven passes of 5 s cover one.
        const int withNewToken = h.graphQLRequests(adaTokenAfter);
        ASSERT_TRUE(passesUntil([&] { return h.graphQLRequests(adaTokenAfter) > withNewToken; }, 7));
        EXPECT_EQ(monitor().state().kind(), Kind::ready) << monitor().state().message().toStdString();
        EXPECT_EQ(h.sim.tokenRefreshCount(), 1);
    }

    {
        SCOPED_TRACE("removing bob in the Accounts pane ends his polling after the next listing");
        // Read before the removal, which deletes the keyring entry; counting the requests made
        // with this token needs it later.
        const QString bobToken = h.keyring().load(bobID)->accessToken;
        ASSERT_GT(h.graphQLRequests(bobToken), 0) << "bob's repositories were being polled";
        app().showSettings();
        settings()->showPage(QStringLiteral("accounts"));
        QPushButton* remove = nullptr;
        for (const QPointer<QWidget>& row : settings()->accountsView()->accountRows()) {
            auto* login = row ? row->findChild<QLabel*>(QStringLiteral("login")) : nullptr;
            if (login && login->text() == QStringLiteral("bob"))
                remove = row->findChild<QPushButton*>(QStringLiteral("remove"));
        }
        ASSERT_NE(remove, nullptr);
        QTest::mouseClick(remove, Qt::LeftButton);
        ASSERT_EQ(accounts().sessions().size(), 1);
        EXPECT_FALSE(h.keyring().load(bobID).has_value());
        // This pass lists the installations again without bob. The counts are taken after it, as
        // requests with his token may still go out until then.
        ASSERT_TRUE(h.nextPass());
        ASSERT_TRUE(quiet());
        const int bobRequests = h.graphQLRequests(bobToken);
        const int adaRequests = h.graphQLRequests();
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(h.nextPass());
        // The passes above span a full refresh, which would have asked for bob's repository if it
        // were still monitored.
        EXPECT_EQ(h.graphQLRequests(bobToken), bobRequests);
        EXPECT_GT(h.graphQLRequests(), adaRequests) << "ada is still polled";
        EXPECT_TRUE(test::waitUntil(
            [&] { return !sectionsOf(panel()).join(u'|').contains(QStringLiteral("bob/tool")); }, 2000));
    }

    {
        SCOPED_TRACE("GitHub's points used up: paused until the reset");
        // The answer that spends the last point reports 0 remaining; at 0 already GitHub answers
        // with an error instead, which is an ordinary failure.
        ASSERT_TRUE(h.sim.setRateLimitRemaining(QStringLiteral("ada"), 1));
        // With nothing of hers running, ada's last point is spent by the next full refresh, which
        // can be six passes of 5 s away; eight leave some room.
        ASSERT_TRUE(passesUntil([&] { return monitor().state().kind() == Kind::rateLimited; }, 8));
        // The time depends on the reset, so the fixed beginning is compared here; the panel is
        // then held to the whole text.
        EXPECT_TRUE(MenuBarView::statusText(monitor().state(), monitor().deployments())
                        .startsWith(QStringLiteral("Paused until ")));
        EXPECT_TRUE(app().toolTip().startsWith(QStringLiteral("Vantrel\nPaused until ")));
        EXPECT_TRUE(showsLabel(panel(), MenuBarView::statusText(monitor().state(), monitor().deployments())));
        EXPECT_EQ(menuBarLabel(monitor().presentation()).symbol,
                  QStringLiteral("clock.badge.exclamationmark"));
        EXPECT_FALSE(monitor().deployments().isEmpty()) << "the last list stays";
    }

    {
        SCOPED_TRACE("launch at login through the General pane");
        settings()->showPage(QStringLiteral("general"));
        SwitchToggle* login = settings()->generalView()->launchAtLoginToggle();
        // A click toggles, so the starting state has to be off.
        ASSERT_FALSE(login->isChecked());
        QTest::mouseClick(login, Qt::LeftButton);
        EXPECT_TRUE(login->isChecked());
        // A separate object looks for the autostart entry, so this checks more than the switch.
        // The scan in the next block expects that file to exist, so the order of the two blocks
        // matters.
        EXPECT_TRUE(XdgAutostartLoginItem(h.appId, {}).isEnabled());
    }

    {
        SCOPED_TRACE("no token or device code in anything the app wrote or showed");
        ASSERT_TRUE(quiet());
        // At least eight are expected: two device codes, plus three grants with an access and a
        // refresh token each, 2 + 3 x 2.
        const QStringList secrets = h.sim.issuedSecrets();
        // Two device codes, two grants at connection and ada's refreshed one.
        ASSERT_GE(secrets.size(), 8);
        // Short secrets could match by chance, and an empty one is contained in everything.
        for (const QString& secret : secrets)
            ASSERT_GE(secret.size(), 20);

        // The scanner itself must see a secret where there is one.
        SecretScan probe;
        // Embedded between other bytes, as a token in a file would be. The single finding also
        // shows that no other secret matches the same text.
        scan(QStringLiteral("probe"), "x" + secrets.first().toUtf8() + "x", secrets, probe);
        ASSERT_EQ(probe.findings.size(), 1);

        SecretScan files = scanTree(h.dir.path(), secrets);
        // These paths must exist and enough must have been read, so a scan of an empty tree can't
        // pass.
        for (const QString& path :
             {h.settingsPath(), h.cachePath(), XdgAutostartLoginItem(h.appId, {}).filePath()})
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_GE(files.files, 3);
        EXPECT_GT(files.bytes, 1000);
        EXPECT_TRUE(files.findings.isEmpty()) << files.findings.join(u'\n').toStdString();

        SecretScan shown;
        for (const auto& call : h.notifications->calls()) {
            QByteArray text = (call.summary + u'\n' + call.body + u'\n' + call.actions.join(u'\n')).toUtf8();
            for (auto it = call.hints.cbegin(); it != call.hints.cend(); ++it)
                text += '\n' + it.key().toUtf8() + '=' + it.value().toString().toUtf8();
            scan(QStringLiteral("notification"), text, secrets, shown);
        }
        // The clipboard did receive the user codes. They are meant to be shown and are not among
        // the secrets, unlike the device codes.
        for (const QString& text : h.pasteboard.texts)
            scan(QStringLiteral("clipboard"), text.toUtf8(), secrets, shown);
        // The encoded URL includes its query, so a token passed as a parameter would be found.
        for (const QUrl& url : h.workspace.opened)
            scan(QStringLiteral("browser"), url.toEncoded(), secrets, shown);
        EXPECT_TRUE(shown.findings.isEmpty()) << shown.findings.join(u'\n').toStdString();
    }
}

} // namespace
