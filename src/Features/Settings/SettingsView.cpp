/*
 * Builds the settings window from three panes, one per tab, and hands each the stores it works
 * with. The tabs' order ties the code together: showPage() turns a name into a tab index and
 * applyTabIcons() turns an index into a symbol, both through the arrays below. The window itself
 * handles tab choice, icon colours and the fixed size.
 */
#include "Features/Settings/SettingsView.h"

#include "Features/Settings/AccountsSettingsView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/RepositoriesSettingsView.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Both arrays follow the order of the addTab() calls: "general" is entry 2 and so selects the
// third tab. applyTabIcons() reads a symbol for every tab, so a new tab needs an entry here or the
// read runs past the end.
const char* const tabSymbols[] = {"person.2", "folder", "gearshape"};
const char* const pageNames[] = {"accounts", "repositories", "general"};

// Each pane starts 12 below the tab bar.
QWidget* padded(QWidget* pane, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(pane);
    return holder;
}

} // namespace

SettingsView::SettingsView(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                           GeneralSettingsStore& settingsStore, Workspace& workspace,
                           HttpSession& avatarSession, NotificationSettingsOpener& notificationSettings,
                           QWidget* parent)
    : QWidget(parent), m_tabs(new QTabWidget(this)) {
    setWindowTitle(tr("Vantrel Settings"));
    setWindowIcon(Symbols::appIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to its layout's size hint, which the tab widget's fixed size sets, so the
    // user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_tabs->setFixedSize(contentWidth, contentHeight);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);

    // Created without a parent; padded() puts each into a holder's layout, which makes the holder
    // its parent, and the tab widget owns the holders.
    m_accounts = new AccountsSettingsView(authenticationStore, installationStore, workspace, avatarSession);
    m_repositories = new RepositoriesSettingsView(authenticationStore, installationStore);
    m_general = new GeneralSettingsView(settingsStore, notificationSettings);
    m_tabs->addTab(padded(m_accounts, m_tabs), tr("Accounts"));
    m_tabs->addTab(padded(m_repositories, m_tabs), tr("Repositories"));
    m_tabs->addTab(padded(m_general, m_tabs), tr("General"));
    // Has to follow the addTab() calls, as it loops over the tabs that exist.
    applyTabIcons();
}

void SettingsView::showPage(const QString& name) {
    for (int i = 0; i < int(std::size(pageNames)); ++i) {
        if (name.compare(QLatin1String(pageNames[i]), Qt::CaseInsensitive) == 0) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
}

void SettingsView::applyTabIcons() {
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabIcon(
            i, Symbols::icon(QString::fromLatin1(tabSymbols[i]), Style::primaryText(palette()), 16));
}

void SettingsView::changeEvent(QEvent* event) {
    // The icons are made with the text colour of the moment, so a switch between light and dark
    // needs new ones.
    if (event->type() == QEvent::PaletteChange)
        applyTabIcons();
    QWidget::changeEvent(event);
}
