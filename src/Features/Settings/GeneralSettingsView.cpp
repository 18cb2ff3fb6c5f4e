/*
 * Shows the general settings as switches whose values live in the store. A flipped switch calls
 * the store, and the store's change signals run updateFromStore(), which reads back the values on
 * display, so the pane keeps no copy that could drift. The limit section is fed separately:
 * followBudget() supplies the monitor and clock, and updateBudget() then redraws the text at each
 * state change.
 */
#include "Features/Settings/GeneralSettingsView.h"

#include "Deployments/DeploymentMonitor.h"
#include "Features/Settings/SwitchToggle.h"
#include "Features/Settings/SymbolLabel.h"
#include "Platform/UI/NotificationSettings.h"
#include "Platform/UI/Style.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

GeneralSettingsView::GeneralSettingsView(GeneralSettingsStore& settingsStore,
                                         NotificationSettingsOpener& notificationSettings, QWidget* parent)
    : QWidget(parent), m_store(settingsStore), m_notificationSettings(notificationSettings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    m_notifications = new QGroupBox(tr("Notifications"), this);
    auto* notifications = new QVBoxLayout(m_notifications);
    notifications->setSpacing(8);
    m_failure = new SwitchToggle(tr("Notify me when deployments fail"), QString(), m_notifications);
    m_success = new SwitchToggle(tr("Notify me when deployments succeed"), QString(), m_notifications);
    m_notificationsCaption =
        new QLabel(tr("Vantrel sends one notification when a deployment changes to a selected result."),
                   m_notifications);
    m_notificationsCaption->setWordWrap(true);
    m_openSettings = new QPushButton(tr("Open Notification Settings"), m_notifications);
    notifications->addWidget(m_failure);
    notifications->addWidget(m_success);
    notifications->addWidget(m_notificationsCaption);
    notifications->addWidget(m_openSettings, 0, Qt::AlignLeft);
    layout->addWidget(m_notifications);

    m_startup = new QGroupBox(tr("Startup"), this);
    auto* startup = new QVBoxLayout(m_startup);
    startup->setSpacing(8);
    m_launchAtLogin = new SwitchToggle(tr("Launch Vantrel at login"), QString(), m_startup);
    m_startupCaption = new QLabel(tr("Keep deployment monitoring available after you sign in."), m_startup);
    m_startupCaption->setWordWrap(true);
    startup->addWidget(m_launchAtLogin);
    startup->addWidget(m_startupCaption);
    layout->addWidget(m_startup);

    m_budgetSection = new QGroupBox(tr("GitHub limit"), this);
    auto* budget = new QVBoxLayout(m_budgetSection);
    m_budget = new QLabel(m_budgetSection);
    m_budget->setWordWrap(true);
    // Plain text keeps the label from guessing at rich text, so a summary containing angle
    // brackets appears literally.
    m_budget->setTextFormat(Qt::PlainText);
    budget->addWidget(m_budget);
    layout->addWidget(m_budgetSection);
    // Stays hidden until updateBudget() has a non-empty summary to show.
    m_budgetSection->hide();

    m_errorSection = new QGroupBox(this);
    auto* errorLayout = new QVBoxLayout(m_errorSection);
    m_error = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), SymbolLabel::Tone::red,
                              Style::body(), m_errorSection);
    errorLayout->addWidget(m_error);
    layout->addWidget(m_errorSection);
    // The stretch takes the leftover height, which keeps the groups at the top when others are
    // hidden.
    layout->addStretch(1);

    // Each switch shows the store's value once the store has acted, never its own.
    m_failure->bind([this] { return m_store.failureNotificationsEnabled(); },
                    [this](bool enabled) { setNotifications(enabled, DeploymentNotificationKind::failure); });
    m_success->bind([this] { return m_store.successNotificationsEnabled(); },
                    [this](bool enabled) { setNotifications(enabled, DeploymentNotificationKind::success); });
    m_launchAtLogin->bind([this] { return m_store.launchAtLoginEnabled(); },
                          [this](bool enabled) { m_store.setLaunchAtLogin(enabled); });
    connect(m_openSettings, &QPushButton::clicked, this, [this] { m_notificationSettings.open(); });

    // One slot serves all five signals, since a refresh is cheap and reads everything. The braced
    // list needs a single pointer type, so a signal with other parameters has to be connected on
    // its own.
    for (auto signal :
         {&GeneralSettingsStore::failureNotificationsEnabledChanged,
          &GeneralSettingsStore::successNotificationsEnabledChanged,
          &GeneralSettingsStore::notificationsRequireSystemPermissionChanged,
          &GeneralSettingsStore::launchAtLoginEnabledChanged, &GeneralSettingsStore::errorMessageChanged})
        connect(&m_store, signal, this, &GeneralSettingsView::updateFromStore);

    applyStyle();
    // The signals report only later changes, so the starting values are read here, once the
    // switches are bound to their getters.
    updateFromStore();
}

// The switches drop the returned task, but the coroutine still runs to its end. The pane may be
// destroyed during the wait, so nothing after the co_await may touch a member; the local reference
// keeps the store reachable without going through this.
QCoro::Task<void> GeneralSettingsView::setNotifications(bool enabled, DeploymentNotificationKind kind) {
    // The store outlives the pane and handles its own failures; the pane only waits.
    GeneralSettingsStore& store = m_store;
    try {
        co_await store.setNotificationsEnabled(enabled, kind);
    } catch (...) {
        // Nothing escapes a task nobody awaits; the store reports through errorMessage.
    }
}

void GeneralSettingsView::updateFromStore() {
    m_failure->sync();
    m_success->sync();
    m_launchAtLogin->sync();
    // Both conditions are needed: with permission missing but no way to open the system settings,
    // the button stays hidden.
    m_openSettings->setVisible(m_store.notificationsRequireSystemPermission() &&
                               m_notificationSettings.isAvailable());
    const std::optional<QString>& error = m_store.errorMessage();
    m_error->setText(error.value_or(QString()));
    // The group follows whether an error is set, so clearing it in the store empties the label and
    // hides the whole box.
    m_errorSection->setVisible(error.has_value());
}

// Only the addresses are kept, so the monitor and the clock must outlive their use here. The
// direct call at the end shows the current summary without waiting for the next state change.
void GeneralSettingsView::followBudget(const DeploymentMonitor& monitor, const Clock& clock) {
    m_monitor = &monitor;
    m_clock = &clock;
    // Every pass ends by setting the state, and only a pass changes the budget.
    connect(&monitor, &DeploymentMonitor::stateChanged, this, &GeneralSettingsView::updateBudget);
    updateBudget();
}

// Needs both pointers from followBudget(). The clock is read on each call, so the text is correct
// for the moment of the last update and does not count down in between.
void GeneralSettingsView::updateBudget() {
    const QString text = m_monitor->budgetSummary(m_clock->now()).text();
    m_budget->setText(text);
    m_budgetSection->setVisible(!text.isEmpty());
}

void GeneralSettingsView::applyStyle() {
    for (QLabel* caption : {m_notificationsCaption, m_startupCaption}) {
        caption->setFont(Style::caption());
        // Editing a copy of the caption's own palette changes the text colour and leaves its other
        // roles alone.
        QPalette secondary = caption->palette();
        secondary.setColor(QPalette::WindowText, Style::secondaryText(palette()));
        caption->setPalette(secondary);
    }
}

void GeneralSettingsView::changeEvent(QEvent* event) {
    // The captions carry an explicit font and colour, which do not follow a new theme or
    // application font by themselves, so both are computed again. Setting them notifies the
    // captions, not this widget, so the handler does not trigger itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange)
        applyStyle();
    QWidget::changeEvent(event);
}
