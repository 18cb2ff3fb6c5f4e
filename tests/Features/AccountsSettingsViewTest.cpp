#include "Features/Settings/AccountsSettingsView.h"

#include "Features/Common/ContentUnavailableView.h"
#include "Features/Settings/AvatarCache.h"
#include "Features/Settings/SwitchToggle.h"
#include "Features/Settings/SymbolLabel.h"
#include "GitHub/AppConfiguration.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"
#include "SettingsFixture.h"
#include "Support/FakeHttpSession.h"
#include "Support/ViewTestSupport.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using settingstest::shows;
using Status = GitHubSessionStatus;

// The fallback avatar as the pane should draw it. It takes palette and pixel ratio from the view
// itself, since the test compares whole images and a different colour or scale would make them
// unequal. 32 is the side of the avatar label.
QImage symbolImage(const QWidget& view) {
    return Symbols::pixmap(QStringLiteral("person.crop.circle.fill"), Style::secondaryText(view.palette()),
                           32, view.devicePixelRatioF())
        .toImage();
}

// One pass of the event loop.
void nextTurn() {
    // The zero timer fires when the loop next gets round to it, after events that were already
    // waiting. runTask runs the loop until the coroutine ends, so work queued before the call has
    // had its chance to run when this returns.
    test::runTask([]() -> QCoro::Task<void> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }());
}

// One solid colour, so a single pixel from the middle identifies the picture whatever size it is
// scaled to. PNG is lossless, so the test can expect exactly (255, 0, 0) back.
QByteArray redPng() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AccountsSettingsViewTest : public ::testing::Test {
protected:
    // accounts: saved before the stores are made; the device flow waits between polls until cancelled.
    void start(const QList<settingstest::Account>& accounts = {}) {
        // The order matters: the simulator runs and the accounts are stored before makeStores, so
        // the stores find both when they are built. Without accounts, nothing is saved and the
        // pane starts on its placeholder.
        stores.startSimulator();
        if (!accounts.isEmpty())
            stores.saveAccounts(accounts);
        // The sleeper stands in for the wait between polls, so a device flow stays pending for as
        // long as a test needs the code on screen. Its waiting count tells whether a flow is still
        // parked; tests that reach a code wait for zero before they end.
        stores.makeStores(&parked);
    }

    // Needs start() first, as it dereferences the stores made there. With show false the pane
    // still builds its rows but does not appear, so the listing that starts on appearing stays out
    // of the way of tests that only look at accounts.
    std::unique_ptr<AccountsSettingsView> makeView(bool show = true) {
        auto view = std::make_unique<AccountsSettingsView>(*stores.authentication, *stores.installations,
                                                           stores.workspace, avatars);
        view->resize(620, 400);
        if (show)
            view->show();
        return view;
    }

    // Null when the index is past the last row; the index must not be negative. The pointer is
    // only good until the pane replaces or drops the row, so tests ask again after a change.
    QWidget* row(AccountsSettingsView& view, int index) {
        const auto& rows = view.accountRows();
        return index < rows.size() ? rows[index].data() : nullptr;
    }

    // Gives each live toggle as text and detail, for example "acme|Organization", in the pane's
    // order. One list comparison then checks which toggles exist, their order and their kind.
    // Entries whose widget is already gone are skipped.
    QStringList toggleTitles(AccountsSettingsView& view) {
        QStringList titles;
        for (const auto& toggle : view.installationToggles()) {
            if (toggle)
                titles.append(toggle->text() + QLatin1Char('|') + toggle->detail());
        }
        return titles;
    }

    // Matches the whole login, case included, and returns null when no live toggle has it.
    SwitchToggle* toggleFor(AccountsSettingsView& view, const QString& login) {
        for (const auto& toggle : view.installationToggles()) {
            if (toggle && toggle->text() == login)
                return toggle;
        }
        return nullptr;
    }

    // Counts exact matches of the path, so the requests for the repositories of a single
    // installation are not included. Together with repositoryListings() it shows how far a listing
    // got: first the installations, then their repositories.
    int installationListings() { return int(stores.requestedPaths().count("/api/user/installations")); }
    int repositoryListings() {
        int n = 0;
        for (const QByteArray& path : stores.requestedPaths())
            n += path.endsWith("/repositories");
        return n;
    }

    // Declared before the stores and therefore destroyed after them, because makeStores is given
    // its address. The same holds for the avatar session. The view is a local of the test body and
    // goes before all three.
    settingstest::ParkedSleeper parked;
    test::FakeHttpSession avatars;
    settingstest::SettingsStores stores;
};

TEST_F(AccountsSettingsViewTest, WithoutAccountsOnlyTheHeaderAndThePlaceholderShow) {
    start();
    auto view = makeView();
    EXPECT_NE(settingstest::withText<QLabel>(view.get(), "GitHub accounts"), nullptr);
    EXPECT_NE(
        settingstest::withText<QLabel>(
            view.get(),
            "Connect each GitHub identity, then install Vantrel on its personal account or organisations."),
        nullptr);
    EXPECT_EQ(view->addAccountButton()->text(), "Add account");
    EXPECT_TRUE(view->addAccountButton()->isEnabled());
    EXPECT_FALSE(shows(view->codePanel(), view.get()));
    EXPECT_FALSE(shows(view->errorLabel(), view.get()));
    ASSERT_TRUE(shows(view->placeholder(), view.get()));
    EXPECT_EQ(view->placeholder()->titleLabel()->text(), "No GitHub accounts");
    EXPECT_EQ(view->placeholder()->descriptionLabel()->text(),
              "Add an account to begin choosing installations.");
    EXPECT_FALSE(shows(view->accountList(), view.get()));
    EXPECT_FALSE(shows(view->installationsSection(), view.get()));
    // The placeholder takes the rest of the pane.
    QCoreApplication::sendPostedEvents();
    // The pane is 400 high, so a placeholder above 200 has been stretched over the free space.
    // Posted events are sent first because layouts are recalculated through them, and the height
    // could otherwise be an old one.
    EXPECT_GT(view->placeholder()->height(), 200);
    // Appearing with no accounts lists nothing remotely.
    test::waitUntil([&] { return !view->isRefreshingOnAppearance(); });
    EXPECT_TRUE(stores.simulator.requests().isEmpty());
    settingstest::screenshot(view.get(), QStringLiteral("accounts-settings-empty"));
}

TEST_F(AccountsSettingsViewTest, TheDeviceFlowFromRequestToCodeToCancel) {
    start();
    auto view = makeView();
    // Paused before the click, so the request for a code stays unanswered. Otherwise the flow
    // could move on to the code before the requesting state, with its disabled button and no panel
    // yet, had been checked.
    stores.simulator.setPaused(true);

    QTest::mouseClick(view->addAccountButton(), Qt::LeftButton);
    ASSERT_EQ(stores.authentication->connectionState(), Status::requestingCode);
    EXPECT_FALSE(view->addAccountButton()->isEnabled());
    EXPECT_FALSE(shows(view->codePanel(), view.get()));
    EXPECT_FALSE(shows(view->errorLabel(), view.get()));

    stores.simulator.setPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return stores.authentication->pendingAuthorization().has_value(); }));
    const DeviceAuthorization authorization = *stores.authentication->pendingAuthorization();
    ASSERT_TRUE(shows(view->codePanel(), view.get()));
    EXPECT_EQ(view->userCodeLabel()->text(), authorization.userCode);
    // Compared with the simulator's own list as well, which proves that the code on screen is the
    // one GitHub would accept and that a single flow was started.
    EXPECT_EQ(stores.simulator.pendingUserCodes(), QStringList{authorization.userCode});
    EXPECT_TRUE(view->userCodeLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // The first test reads what the font asks for, the second what the system really supplied.
    // Either will do, since a fixed-pitch family can be chosen without setting the hint.
    EXPECT_TRUE(view->userCodeLabel()->font().fixedPitch() ||
                QFontInfo(view->userCodeLabel()->font()).fixedPitch());
    EXPECT_NE(settingstest::withText<QLabel>(view->codePanel(), "Enter this code on GitHub"), nullptr);
    EXPECT_NE(settingstest::withText<QLabel>(
                  view->codePanel(),
                  "After authorization, GitHub will ask which account or organisation Vantrel can access."),
              nullptr);
    EXPECT_FALSE(view->addAccountButton()->isEnabled());
    settingstest::screenshot(view.get(), QStringLiteral("accounts-settings-code"));

    // The store copies and opens once by itself; each button does it once more. Something else on
    // the clipboard first, or the store's own copy would pass for the button's.
    stores.pasteboard.setText(QStringLiteral("something else"));
    // Taken after the clipboard was overwritten, so neither the store's own copy nor that text
    // counts. Exactly one more entry is then due to each button.
    const qsizetype copies = stores.pasteboard.texts.size();
    const qsizetype opens = stores.workspace.opened.size();
    QTest::mouseClick(view->copyCodeButton(), Qt::LeftButton);
    QTest::mouseClick(view->openGitHubButton(), Qt::LeftButton);
    EXPECT_EQ(stores.pasteboard.texts.size(), copies + 1);
    EXPECT_EQ(stores.pasteboard.current(), authorization.userCode);
    ASSERT_EQ(stores.workspace.opened.size(), opens + 1);
    EXPECT_EQ(stores.workspace.opened.last(), authorization.verificationURI);

    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(shows(view->codePanel(), view.get()));
    EXPECT_TRUE(view->addAccountButton()->isEnabled());
    EXPECT_FALSE(shows(view->errorLabel(), view.get()));
    // The buttons act on the code as last shown: once it is gone they do nothing. Clicked in code,
    // as a mouse cannot reach the hidden button and the check could not fail.
    view->copyCodeButton()->click();
    view->openGitHubButton()->click();
    EXPECT_EQ(stores.pasteboard.texts.size(), copies + 1);
    EXPECT_EQ(stores.workspace.opened.size(), opens + 1);
    // Cancelling resets the pane at once, but the parked wait unwinds through the event loop.
    // Waiting here keeps the flow from outliving the stores it works on.
    EXPECT_TRUE(test::waitUntil([&] { return parked.waiting == 0; }));
}

TEST_F(AccountsSettingsViewTest, AFailedAttemptShowsTheMessageAndANewCodeHidesIt) {
    start();
    auto view = makeView();
    // The test relies on this fault answering one request only: the second click gets a code
    // although nobody removes the fault.
    sim::Fault fault;
    fault.pathPrefix = "/login/device/code";
    fault.status = 503;
    stores.simulator.injectFault(fault);

    QTest::mouseClick(view->addAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return stores.authentication->errorMessage().has_value(); }));

    ASSERT_TRUE(shows(view->errorLabel(), view.get()));
    EXPECT_EQ(view->errorLabel()->text(), *stores.authentication->errorMessage());
    EXPECT_EQ(view->errorLabel()->color(), Style::red(view->palette()));
    EXPECT_TRUE(view->addAccountButton()->isEnabled());
    EXPECT_FALSE(shows(view->codePanel(), view.get()));
    settingstest::screenshot(view.get(), QStringLiteral("accounts-settings-error"));

    QTest::mouseClick(view->addAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return stores.authentication->pendingAuthorization().has_value(); }));
    EXPECT_TRUE(shows(view->codePanel(), view.get()));
    EXPECT_FALSE(shows(view->errorLabel(), view.get()));
    stores.authentication->cancelConnection();
    EXPECT_TRUE(test::waitUntil([&] { return parked.waiting == 0; }));
}

TEST_F(AccountsSettingsViewTest, EachStatusHasItsTextAndColour) {
    start({{1001, "ada", "ghu_ada"}});
    auto view = makeView(false);
    const QPalette palette = view->palette();
    struct Case {
        Status status;
        const char* text;
        QColor color;
    };
    // The two states of a connection attempt read as "Disconnected" on a row, because they
    // describe the flow for a new code and not a working account. Only connected and
    // reconnectRequired have a colour of their own.
    const Case cases[] = {
        {Status::disconnected, "Disconnected", Style::secondaryText(palette)},
        {Status::requestingCode, "Disconnected", Style::secondaryText(palette)},
        {Status::awaitingAuthorization, "Disconnected", Style::secondaryText(palette)},
        {Status::connected, "Connected", Style::green(palette)},
        {Status::refreshing, "Refreshing access", Style::secondaryText(palette)},
        {Status::reconnectRequired, "Reconnect required", Style::orange(palette)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stores.authentication->updateStatus(c.status, 1001);
        // Looked up anew for each case, so the check also holds if the pane rebuilds its rows on a
        // status change. There is no wait before it: the row must be right when updateStatus
        // returns.
        QWidget* accountRow = row(*view, 0);
        ASSERT_NE(accountRow, nullptr);
        auto* status = accountRow->findChild<QLabel*>(QStringLiteral("status"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), c.text);
        // The role the label really draws with: the list's rows sit on Base.
        EXPECT_EQ(status->palette().color(status->foregroundRole()), c.color);
        EXPECT_EQ(accountRow->findChild<QLabel*>(QStringLiteral("login"))->text(), "ada");
    }
}

TEST_F(AccountsSettingsViewTest, AvatarsLoadOnlyOverTheWebOnceEachAndFallBackToTheSymbol) {
    struct Case {
        const char* login;
        const char* url; // null: no avatar URL
        bool requested;
        bool showsImage;
    };
    // Ids and logins rise together, from 1 and "a-none" to 6 and "f-garbage", so row i is case i
    // whether the pane orders by id or by login. The last three reach the network and fail or
    // succeed in different ways: a picture, a 404, and a 200 whose body does not decode.
    const Case cases[] = {
        {"a-none", nullptr, false, false},
        {"b-script", "javascript:alert(1)", false, false},
        {"c-file", "file:///etc/passwd", false, false},
        {"d-ok", "https://avatars.test/u/4", true, true},
        {"e-missing", "https://avatars.test/u/5", true, false},
        {"f-garbage", "http://avatars.test/u/6", true, false},
    };
    QList<settingstest::Account> accounts;
    qint64 id = 1;
    for (const Case& c : cases) {
        // Members of a braced list are evaluated left to right, so the token sees the id already
        // raised: the first account has id 1 and token "ghu_x2". The tokens still differ from one
        // another, which is all that is needed.
        accounts.append({id++, QString::fromLatin1(c.login), QStringLiteral("ghu_x%1").arg(id),
                         c.url ? std::optional<QUrl>(QUrl(QString::fromLatin1(c.url))) : std::nullopt});
    }
    // Set before the view is made, because building the rows asks for the pictures even while the
    // pane is hidden.
    avatars.setHandler([](const HttpRequest& request) -> test::FakeAnswer {
        if (request.url.path().endsWith(u"/4"))
            return test::jsonResponse(200, redPng());
        if (request.url.path().endsWith(u"/5"))
            return test::jsonResponse(404, "{}");
        return test::jsonResponse(200, "not an image");
    });
    start(accounts);
    auto view = makeView(false);
    auto* cache = view->findChild<AvatarCache*>();
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        return cache->image(QUrl("https://avatars.test/u/4")) &&
               cache->hasFailed(QUrl("https://avatars.test/u/5")) &&
               cache->hasFailed(QUrl("http://avatars.test/u/6"));
    }));

    QStringList requested;
    for (const HttpRequest& request : avatars.requests()) {
        EXPECT_EQ(request.method, "GET");
        requested.append(request.url.toString());
    }
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.login);
        EXPECT_EQ(requested.contains(QString::fromLatin1(c.url ? c.url : "")), c.requested);
        auto* avatar = row(*view, i)->findChild<QLabel*>(QStringLiteral("avatar"));
        ASSERT_NE(avatar, nullptr);
        EXPECT_EQ(avatar->size(), QSize(32, 32));
        const QImage shown = avatar->pixmap().toImage();
        if (c.showsImage) {
            EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(255, 0, 0));
            // Clipped to a circle: the corner stays clear.
            EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
        } else {
            EXPECT_EQ(shown, symbolImage(*view));
        }
    }

    // Re-rendering uses the cache; a failed picture is tried again only when the pane reappears.
    stores.authentication->updateStatus(Status::refreshing, 1);
    // Still 3, one each for the cases ending in 4, 5 and 6, although the status change updated the
    // rows.
    EXPECT_EQ(avatars.requests().size(), 3);
    EXPECT_EQ(
        row(*view, 3)->findChild<QLabel*>(QStringLiteral("avatar"))->pixmap().toImage().pixelColor(16, 16),
        QColor(255, 0, 0));
    view->show();
    // The 3 earlier requests plus a second try for the two that failed, 5 and 6. The picture that
    // loaded is not fetched again. The count is read straight after show(), so the retries must
    // start within it.
    EXPECT_EQ(avatars.requests().size(), 5);
    ASSERT_TRUE(test::waitUntil([&] {
        return !view->isRefreshingOnAppearance() && cache->hasFailed(QUrl("https://avatars.test/u/5"));
    }));
    settingstest::screenshot(view.get(), QStringLiteral("accounts-settings-avatars"));
}

TEST_F(AccountsSettingsViewTest, AppearingRefreshesInstallationsOnceAndTheTogglesFollowTheStore) {
    start({{1001, "ada", "ghu_ada"}});
    stores.simulator.setPaused(true);
    auto view = makeView();
    EXPECT_TRUE(view->isRefreshingOnAppearance());
    // The paused simulator records the request but holds its answer, so the pane is hidden while
    // its listing is certainly under way.
    ASSERT_TRUE(test::waitUntil([&] { return installationListings() == 1; }));
    // Gone before its listing ends: that listing asks nothing more and publishes nothing; the
    // pane shown again lists anew.
    view->hide();
    EXPECT_FALSE(view->isRefreshingOnAppearance());
    EXPECT_EQ(stores.installations->state().kind(), InstallationLoadingState::Kind::loading);
    view->show();
    EXPECT_TRUE(view->isRefreshingOnAppearance());
    stores.simulator.setPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return stores.installations->lastRefreshedAt().has_value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !view->isRefreshingOnAppearance(); }));
    // One request from the cancelled listing and one from the listing started by the second show.
    EXPECT_EQ(installationListings(), 2);
    EXPECT_EQ(repositoryListings(), 4) << "one listing's worth: the cancelled one went no further";

    ASSERT_TRUE(shows(view->installationsSection(), view.get()));
    EXPECT_NE(settingstest::withText<QLabel>(view->installationsSection(), "Installations"), nullptr);
    EXPECT_EQ(view->manageButton()->text(), "Manage on GitHub");
    // The order ignores case: by character code, "BigAcmeCo" would come before "acme".
    EXPECT_EQ(toggleTitles(*view),
              QStringList({"acme|Organization", "ada|User", "BigAcmeCo|Organization", "other|Organization"}));
    for (const auto& toggle : view->installationToggles())
        EXPECT_TRUE(toggle->isChecked());
    settingstest::screenshot(view.get(), QStringLiteral("accounts-settings-installations"));

    // A second opening after the store has refreshed starts nothing.
    stores.simulator.clearRequests();
    view->hide();
    view->show();
    EXPECT_FALSE(view->isRefreshingOnAppearance());
    // A request started by the second show might go out only once the loop runs. Without this
    // turn, the empty log would prove nothing.
    nextTurn();
    EXPECT_TRUE(stores.simulator.requests().isEmpty());

    QTest::mouseClick(toggleFor(*view, "acme"), Qt::LeftButton);
    EXPECT_FALSE(toggleFor(*view, "acme")->isChecked());
    QStringList monitored;
    for (const RepositoryRecord& record : stores.installations->monitoredRepositories())
        monitored.append(record.repository.nameWithOwner);
    EXPECT_FALSE(monitored.contains("acme/site"));
    EXPECT_TRUE(monitored.contains("ada/blog"));

    QTest::mouseClick(view->manageButton(), Qt::LeftButton);
    ASSERT_FALSE(stores.workspace.opened.isEmpty());
    EXPECT_EQ(stores.workspace.opened.last(), AppConfiguration::installationURL());
}

TEST_F(AccountsSettingsViewTest, AVanishedInstallationReadsOffAndItsToggleGoes) {
    start({{1001, "ada", "ghu_ada"}});
    stores.refreshInstallations();
    auto view = makeView();
    // A QPointer, because it turns null when the toggle is deleted, which the end of the test
    // waits for.
    QPointer<SwitchToggle> vanishing = toggleFor(*view, "BigAcmeCo");
    ASSERT_TRUE(vanishing);
    ASSERT_TRUE(vanishing->isChecked());

    // The same world without BigAcmeCo's installation.
    QJsonObject scenario = QJsonDocument::fromJson(settingstest::world).object();
    QJsonArray installations = scenario.value("installations").toArray();
    installations.removeAt(2);
    scenario.insert("installations", installations);
    QString error;
    ASSERT_TRUE(stores.simulator.loadScenario(scenario, &error)) << error.toStdString();

    std::optional<bool> readWhenTheStoreChanged;
    // Connected after the view was built, and Qt calls slots in the order of connection, so what
    // the view connected while it was built runs first. The lambda keeps the first reading only.
    // If the toggle were deleted before the signal, no reading would be made and the assertion
    // below would fail.
    QObject::connect(stores.installations.get(), &InstallationStore::installationsChanged, view.get(), [&] {
        if (vanishing && !readWhenTheStoreChanged)
            readWhenTheStoreChanged = vanishing->isChecked();
    });
    stores.refreshInstallations();

    ASSERT_TRUE(readWhenTheStoreChanged.has_value());
    EXPECT_FALSE(*readWhenTheStoreChanged);
    EXPECT_EQ(toggleTitles(*view), QStringList({"acme|Organization", "ada|User", "other|Organization"}));
    // The toggle leaves the pane's list at once, as the titles show, but the widget itself may be
    // deleted later from the event loop.
    test::waitUntil([&] { return vanishing.isNull(); });
    EXPECT_TRUE(vanishing.isNull());
}

TEST_F(AccountsSettingsViewTest, AccountsWithoutInstallationsShowNoInstallationsSection) {
    start({{1002, "grace", "ghu_grace"}});
    auto view = makeView();
    // A refresh time is set once a listing has succeeded, so the empty list below is GitHub's
    // answer and not a listing still in progress.
    ASSERT_TRUE(test::waitUntil([&] { return stores.installations->lastRefreshedAt().has_value(); }));
    EXPECT_TRUE(stores.installations->installations().isEmpty());
    EXPECT_TRUE(shows(view->accountList(), view.get()));
    EXPECT_FALSE(shows(view->placeholder(), view.get()));
    EXPECT_FALSE(shows(view->installationsSection(), view.get()));
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(view->accountList()->height(), 120);
}

TEST_F(AccountsSettingsViewTest, APaneThatGoesAwayCancelsItsListingAndTheStoreKeepsItsState) {
    start({{1001, "ada", "ghu_ada"}});
    stores.simulator.setPaused(true);
    auto view = makeView();
    ASSERT_TRUE(test::waitUntil([&] { return installationListings() == 1; }));
    view.reset();
    stores.simulator.setPaused(false);
    ASSERT_TRUE(test::waitUntil(
        [&] { return stores.installations->state().kind() != InstallationLoadingState::Kind::loading; }));
    // Something that must not happen cannot be waited for. A few turns give any leftover part of
    // the cancelled listing the chance to ask for repositories or publish a result, which the
    // checks below would catch.
    for (int i = 0; i < 5; ++i)
        nextTurn();
    EXPECT_EQ(stores.installations->state().kind(), InstallationLoadingState::Kind::disconnected);
    EXPECT_FALSE(stores.installations->lastRefreshedAt().has_value());
    EXPECT_TRUE(stores.installations->installations().isEmpty());
    EXPECT_EQ(repositoryListings(), 0);
}

TEST_F(AccountsSettingsViewTest, OneScrollAreaHoldsEverythingAndNothingIsCut) {
    // More installations than the window holds, and a device code on top.
    start({{1001, "ada", "ghu_ada"}});
    QJsonObject scenario = QJsonDocument::fromJson(settingstest::world).object();
    QJsonArray organizations = scenario.value("organizations").toArray();
    QJsonArray installations;
    for (int i = 0; i < 12; ++i) {
        const QString login = QStringLiteral("org%1").arg(i, 2, 10, QLatin1Char('0'));
        organizations.append(QJsonObject{{"id", 7000 + i}, {"login", login}});
        installations.append(QJsonObject{{"id", 8000 + i}, {"account", login}, {"users", QJsonArray{"ada"}}});
    }
    scenario.insert("organizations", organizations);
    scenario.insert("installations", installations);
    QString error;
    ASSERT_TRUE(stores.simulator.loadScenario(scenario, &error)) << error.toStdString();
    auto view = makeView();
    view->resize(620, 400);
    const auto areas = view->findChildren<QAbstractScrollArea*>();
    ASSERT_EQ(areas.size(), 1) << "a list inside the pane's own scroll area scrolls twice";
    auto* area = qobject_cast<QScrollArea*>(areas.constFirst());
    ASSERT_NE(area, nullptr);
    QWidget* content = area->widget();
    const auto expectNothingCut = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_GT(content->height(), area->viewport()->height()) << "it does overflow, and scrolls";
        ASSERT_EQ(view->installationToggles().size(), 12);
        int below = -1;
        for (const auto& toggle : view->installationToggles()) {
            // Whole, inside the scrolled content, and not squeezed into its neighbour.
            const QRect inContent(toggle->mapTo(content, QPoint(0, 0)), toggle->size());
            EXPECT_TRUE(content->rect().contains(inContent)) << toggle->text().toStdString();
            EXPECT_GE(toggle->height(), toggle->sizeHint().height()) << toggle->text().toStdString();
            EXPECT_GT(inContent.top(), below) << toggle->text().toStdString();
            below = inContent.bottom();
        }
    };
    // Read the moment the code or the list lands, before the event loop turns again: that is what
    // the next frame paints, however late the posted layout requests would run.
    int checked = 0;
    const auto whenBothAreIn = [&] {
        if (stores.installations->installations().size() == 12 && shows(view->codePanel(), view.get())) {
            ++checked;
            expectNothingCut(checked == 1 ? "as the second of code and list landed" : "as a new code landed");
        }
    };
    QObject::connect(stores.installations.get(), &InstallationStore::installationsChanged, view.get(),
                     whenBothAreIn);
    QObject::connect(stores.authentication.get(), &AuthenticationStore::pendingAuthorizationChanged,
                     view.get(), whenBothAreIn);
    stores.authentication->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return stores.installations->installations().size() == 12; }));
    ASSERT_TRUE(test::waitUntil([&] { return shows(view->codePanel(), view.get()); }));
    EXPECT_EQ(checked, 1);
    // The code panel coming back above the list that is already there.
    stores.authentication->cancelConnection();
    ASSERT_TRUE(test::waitUntil([&] { return parked.waiting == 0; }));
    stores.authentication->startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return shows(view->codePanel(), view.get()); }));
    EXPECT_EQ(checked, 2);
    QCoreApplication::sendPostedEvents();
    expectNothingCut("once the posted layout requests ran");

    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settingstest::screenshot(view.get(), QStringLiteral("accounts-settings-many-installations"));
    stores.authentication->cancelConnection();
    EXPECT_TRUE(test::waitUntil([&] { return parked.waiting == 0; }));
}

TEST_F(AccountsSettingsViewTest, RemoveTakesTheAccountAway) {
    start({{1001, "ada", "ghu_ada"}, {1002, "grace", "ghu_grace"}});
    auto view = makeView(false);
    ASSERT_EQ(view->accountRows().size(), 2);
    auto* remove = row(*view, 1)->findChild<QPushButton*>(QStringLiteral("remove"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Remove");
    EXPECT_TRUE(remove->isFlat());

    QTest::mouseClick(remove, Qt::LeftButton);

    // Checked without a wait: the session, its stored credential and its row must all be gone when
    // the click returns. The button went with its row, so it is not touched again.
    ASSERT_EQ(stores.authentication->sessions().size(), 1);
    EXPECT_EQ(stores.authentication->sessions().first().account.login, "ada");
    EXPECT_FALSE(stores.credentials.contains(1002));
    ASSERT_EQ(view->accountRows().size(), 1);
    EXPECT_EQ(row(*view, 0)->findChild<QLabel*>(QStringLiteral("login"))->text(), "ada");
}

} // namespace
