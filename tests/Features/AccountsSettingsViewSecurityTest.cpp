// Logins come from GitHub: the accounts pane shows them as written, never as markup.

#include "Features/Settings/AccountsSettingsView.h"
#include "SettingsFixture.h"
#include "Support/FakeHttpSession.h"

#include <QLabel>

namespace {

TEST(AccountsSettingsViewSecurity, NoLabelReadsALoginAsMarkup) {
    const QString login =
        QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"https://evil.example\">x</a>");
    settingstest::SettingsStores stores;
    stores.saveAccounts({{1001, login, QStringLiteral("ghu_ada")}});
    stores.makeStores();
    test::FakeHttpSession avatars;
    AccountsSettingsView view(*stores.authentication, *stores.installations, stores.workspace, avatars);
    view.resize(620, 400);
    view.show();

    int shown = 0;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("<img")))
            continue;
        ++shown;
        EXPECT_EQ(label->text(), login);
        EXPECT_TRUE(label->textFormat() == Qt::PlainText ||
                    (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
            << label->objectName().toStdString();
    }
    EXPECT_EQ(shown, 1) << "the login is on its row";
    for (QWidget* widget : view.findChildren<QWidget*>())
        EXPECT_FALSE(widget->toolTip().contains(QStringLiteral("<img")))
            << widget->objectName().toStdString();
    // The listing the pane started on appearing ends first, so no request outlives the test.
    EXPECT_TRUE(test::waitUntil([&] { return !view.isRefreshingOnAppearance(); }));
}

} // namespace
