// Vantrel in German: the panel and every settings pane built once in English and once in German
// from the same stores; a text that reads the same in both is English left behind. Counts and
// relative times take the German plural forms.

#include "Features/MenuBar/MenuBarView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/SettingsView.h"
#include "GeneralSettings/GeneralSettingsStore.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/RelativeTime.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/UI/NotificationSettings.h"
#include "Platform/UI/Translations.h"

#include "Features/SettingsFixture.h"
#include "Support/AppHarness.h"
#include "Support/QtPrinters.h"
#include "Support/ScenarioWithTokens.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_germanAda000000000000000000000000"),
    QStringLiteral("ghr_germanAda0000000000000000000000000000000000000000000000000000000000000")};

QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.simulator",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/site"}, {"id": 3002, "full_name": "ada/api"},
                         {"id": 3003, "full_name": "ada/tool"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/site", "createdAt": -600,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -590}]},
          {"id": 5002, "repository": "ada/api", "environment": "staging", "createdAt": -300,
           "statuses": [{"state": "FAILURE", "createdAt": -290, "environmentUrl": "https://staging.example"}]},
          {"id": 5003, "repository": "ada/tool", "createdAt": -3600,
           "statuses": [{"state": "SUCCESS", "createdAt": -3500}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

// Every text a user can read or hear in a window, in a fixed order: labels, buttons, tooltips,
// accessible names, placeholders, tabs, and the rows of every list.
QStringList texts(QWidget* root) {
    QStringList out{root->windowTitle()};
    QList<QWidget*> widgets{root};
    widgets += root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        out << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (auto* label = qobject_cast<QLabel*>(w))
            out << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            out << button->text();
        if (auto* box = qobject_cast<QGroupBox*>(w))
            out << box->title();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            out << edit->placeholderText();
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                out << tabs->tabText(i);
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                                 int(Qt::AccessibleDescriptionRole)})
                    out << index.data(role).toString();
            }
        }
    }
    return out;
}

// Names and data read the same in every language: GitHub's names, logins, commits.
bool isLanguageFree(const QString& text) {
    static const QRegularExpression data(QStringLiteral("^[a-z0-9][a-z0-9./_-]*$"));
    static const QRegularExpression noLetters(QStringLiteral("^[^A-Za-z]*$"));
    return text == QLatin1String("Vantrel") || text == QLatin1String("Deployments") ||
           data.match(text).hasMatch() || noLetters.match(text).hasMatch() ||
           text.startsWith(QLatin1String("Vantrel ("));
}

} // namespace

class GermanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!h.setUp(world()))
            GTEST_SKIP() << h.skipReason.toStdString();
    }
    void TearDown() override {
        // Back to the English that TestMain installed.
        Translations::install(*QCoreApplication::instance(),
                              QLocale(QLocale::English, QLocale::UnitedStates));
        QLocale::setDefault(QLocale::c());
    }

    // The panel, then the settings window on each page, in one language.
    QStringList everyText(const QLocale& locale) {
        EXPECT_EQ(Translations::install(*QCoreApplication::instance(), locale),
                  locale.language() == QLocale::German);
        QLocale::setDefault(locale);
        VantrelApp& app = *h.app;
        MenuBarView panel(app.authenticationStore(), app.installationStore(), app.deploymentMonitor(),
                          h.workspace, h.clock);
        panel.show();
        QCoreApplication::processEvents();
        QStringList out = texts(&panel);
        SettingsView settings(app.authenticationStore(), app.installationStore(), app.generalSettingsStore(),
                              h.workspace, session, opener);
        settings.generalView()->followBudget(app.deploymentMonitor(), h.clock);
        settings.show();
        for (const char* page : {"accounts", "repositories", "general"}) {
            settings.showPage(QString::fromLatin1(page));
            QCoreApplication::processEvents();
            out << texts(&settings);
        }
        return out;
    }

    test::AppHarness h;
    SocketHttpSession session;
    settingstest::FakeNotificationSettingsOpener opener;
};

TEST_F(GermanTest, NoEnglishTextIsLeftInThePanelOrTheSettings) {
    h.seedAccount(adaID, QStringLiteral("ada"), adaTokens, 28800);
    VantrelApp& app = h.launch();
    app.show();
    ASSERT_TRUE(h.passEnded());
    ASSERT_EQ(app.deploymentMonitor().deployments().size(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return app.installationStore().lastRefreshedAt().has_value(); }, 5000));

    const QStringList english = everyText(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList german = everyText(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(english.size(), german.size());
    QStringList left;
    for (qsizetype i = 0; i < english.size(); ++i) {
        if (!english[i].isEmpty() && english[i] == german[i] && !isLanguageFree(english[i]))
            left << english[i];
    }
    left.removeDuplicates();
    EXPECT_TRUE(left.isEmpty()) << "English in the German interface:\n" << left.join(u'\n').toStdString();
    // It is German indeed, not blank.
    EXPECT_TRUE(german.contains(QStringLiteral("Deployment läuft")));
    EXPECT_TRUE(german.contains(QStringLiteral("Einstellungen")));
    EXPECT_TRUE(german.contains(QStringLiteral("GitHub-Limit")));
    EXPECT_FALSE(german.filter(QStringLiteral("GitHub-Punkte in dieser Stunde")).isEmpty());
    // Shown only without a network.
    ASSERT_TRUE(Translations::install(*QCoreApplication::instance(), QLocale(QLocale::German)));
    EXPECT_EQ(MenuBarView::statusText(DeploymentMonitorState::ready(h.clock.now()), {}, true),
              QStringLiteral("Keine Netzwerkverbindung"));
}

TEST_F(GermanTest, CountsAndRelativeTimesTakeThePluralForms) {
    ASSERT_TRUE(Translations::install(*QCoreApplication::instance(), QLocale(QLocale::German)));
    const Date now = Date::fromUnix(test::harnessStartUnix);
    const struct {
        double age;
        const char* text;
    } cases[] = {{1, "vor 1 Sekunde"},   {10, "vor 10 Sekunden"},   {60, "vor 1 Minute"},
                 {300, "vor 5 Minuten"}, {3600, "vor 1 Stunde"},    {7200, "vor 2 Stunden"},
                 {86400, "vor 1 Tag"},   {3 * 86400, "vor 3 Tagen"}};
    for (const auto& c : cases)
        EXPECT_EQ(RelativeTime::format(now - c.age, now), QString::fromUtf8(c.text)) << c.age;

    EXPECT_EQ(RelativeTime::spokenFormat(now - 60, now), QStringLiteral("vor 1 Minute"));

    // English stays as it was, and its spoken form has a singular too.
    EXPECT_FALSE(Translations::install(*QCoreApplication::instance(), QLocale(QLocale::English)));
    EXPECT_EQ(RelativeTime::format(now - 300, now), QStringLiteral("5 min ago"));
    EXPECT_EQ(RelativeTime::format(now - 60, now), QStringLiteral("1 min ago"));
    EXPECT_EQ(RelativeTime::spokenFormat(now - 1, now), QStringLiteral("1 second ago"));
    EXPECT_EQ(RelativeTime::spokenFormat(now - 10, now), QStringLiteral("10 seconds ago"));
    EXPECT_EQ(RelativeTime::spokenFormat(now - 3600, now), QStringLiteral("1 hour ago"));
}

TEST_F(GermanTest, TheSystemLocaleChoosesTheCatalogue) {
    // Only a language Vantrel has a catalogue for is installed; English needs none.
    EXPECT_TRUE(
        Translations::install(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Austria)));
    EXPECT_EQ(QCoreApplication::translate("MenuBarView", "Quit"), QStringLiteral("Beenden"));
    EXPECT_FALSE(Translations::install(*QCoreApplication::instance(), QLocale(QLocale::English)));
    EXPECT_EQ(QCoreApplication::translate("MenuBarView", "Quit"), QStringLiteral("Quit"));
}
