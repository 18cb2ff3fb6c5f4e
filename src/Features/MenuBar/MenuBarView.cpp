/*
 * Builds the panel (header, one of five middle parts, footer) and keeps it in step with the
 * authentication store, the installation store and the deployment monitor. Store signals go
 * through scheduleRebuild into rebuild, which reads the current state afresh and sets the widgets
 * from it, so no signal has to carry data. A manual refresh runs as a chain of coroutines:
 * installations first, then deployments, with m_isRefreshing set from start to end. Showing the
 * panel also starts a lighter installation refresh after its first paint. The footer's relative
 * time is driven by the shared ticker while the panel is visible.
 */
#include "Features/MenuBar/MenuBarView.h"

#include "Deployments/DeploymentMonitor.h"
#include "Features/Common/BusyIndicator.h"
#include "Features/Common/ContentUnavailableView.h"
#include "Features/MenuBar/DeploymentListView.h"
#include "Features/MenuBar/DeploymentRowView.h"
#include "Features/MenuBar/DeploymentSectionView.h"
#include "Features/MenuBar/RelativeTimeTicker.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/RelativeTime.h"
#include "Platform/Core/Workspace.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// applyStyle finds these lines by this object name among the view's direct children, so the parent
// must be the view itself for the colour to follow the palette.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

void setTextColor(QLabel* label, const QColor& color) {
    // Starts from the label's current palette, so roles other than these two keep their colours.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QToolButton* iconButton(QWidget* parent, const QString& objectName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    // The fixed size is set here because buildHeader reads the button's width before a layout has
    // run.
    button->setFixedSize(26, 26);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The stores, monitor, workspace and clock are kept as references and must outlive the view. All
// widgets are created before the first applyStyle and rebuild, since those two dereference them
// without checks.
MenuBarView::MenuBarView(AuthenticationStore& authenticationStore, InstallationStore& installationStore,
                         DeploymentMonitor& deploymentMonitor, Workspace& workspace, Clock& clock,
                         QWidget* parent)
    : QWidget(parent), m_authenticationStore(authenticationStore), m_installationStore(installationStore),
      m_deploymentMonitor(deploymentMonitor), m_workspace(workspace), m_clock(clock) {
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider(this));

    m_deviceCodePrompt = buildDeviceCodePrompt();
    // The cast holds because buildConnectPrompt creates a ContentUnavailableView and returns it as
    // a plain QWidget.
    m_connectPrompt = static_cast<ContentUnavailableView*>(buildConnectPrompt());
    m_loading = buildLoading();
    m_list = new DeploymentListView(workspace, clock, this);
    m_list->setObjectName(QStringLiteral("middle.list"));
    m_list->setFixedHeight(listHeight);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_empty = new ContentUnavailableView(
        QStringLiteral("checkmark.circle"), tr("No recent deployments"),
        tr("Active deployments and results from the last 24 hours appear here."), this);
    m_empty->setObjectName(QStringLiteral("middle.empty"));
    // Only the current part is shown; hidden ones take no room in the layout.
    for (QWidget* part : {m_deviceCodePrompt, static_cast<QWidget*>(m_connectPrompt), m_loading,
                          static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_empty)}) {
        // The list already has a fixed height; the other parts get a minimum so that the panel
        // doesn't collapse around a short message.
        if (part != m_list)
            part->setMinimumHeight(minimumMiddleHeight);
        part->hide();
        layout->addWidget(part);
    }

    layout->addWidget(divider(this));
    layout->addWidget(buildFooter());

    // The signals of a group share one member pointer type, which is what lets them sit in a
    // braced list. A signal with other parameters would need its own connect.
    for (auto signal : {&AuthenticationStore::sessionsChanged, &AuthenticationStore::connectionStateChanged,
                        &AuthenticationStore::pendingAuthorizationChanged})
        connect(&authenticationStore, signal, this, &MenuBarView::scheduleRebuild);
    for (auto signal : {&InstallationStore::lastRefreshedAtChanged, &InstallationStore::stateChanged})
        connect(&installationStore, signal, this, &MenuBarView::scheduleRebuild);
    for (auto signal : {&DeploymentMonitor::deploymentsChanged, &DeploymentMonitor::stateChanged,
                        &DeploymentMonitor::isOfflineChanged})
        connect(&deploymentMonitor, signal, this, &MenuBarView::scheduleRebuild);
    // Queued: the refresh that ended is still unwinding when it says so.
    connect(&deploymentMonitor, &DeploymentMonitor::isRefreshingChanged, this,
            &MenuBarView::monitorRefreshingChanged, Qt::QueuedConnection);
    connect(&RelativeTimeTicker::shared(), &RelativeTimeTicker::ticked, this, [this] {
        // A hidden panel has nothing to update; the rebuild in showEvent brings the label up to
        // date again.
        if (isVisible())
            updateFooterTime();
    });

    // applyStyle comes first because it always sets the arrow icon on the refresh button, and
    // rebuild then removes it if a refresh is running.
    applyStyle();
    rebuild();
}

MenuBarView::~MenuBarView() = default;

QString MenuBarView::statusText(const DeploymentMonitorState& state,
                                const QList<DeploymentSnapshot>& deployments, bool offline) {
    // Being offline hides every other status except disconnected, where asking for an account is
    // still the more useful message.
    if (offline && state.kind() != DeploymentMonitorState::Kind::disconnected)
        return tr("Offline");
    switch (state.kind()) {
    case DeploymentMonitorState::Kind::loading:
        return tr("Refreshing deployments");
    case DeploymentMonitorState::Kind::ready:
        // A single active deployment is enough, wherever it stands in the list.
        for (const DeploymentSnapshot& d : deployments) {
            if (DeploymentStates::isActive(d.state))
                return tr("Deployment in progress");
        }
        return tr("GitHub deployments");
    case DeploymentMonitorState::Kind::stale:
        return tr("Showing saved data");
    case DeploymentMonitorState::Kind::rateLimited:
        // The reset moment is converted to local time and only its time of day is shown, without a
        // date.
        return tr("Paused until ") +
               QLocale().toString(state.resetAt().toQDateTime().toLocalTime().time(), QLocale::ShortFormat);
    case DeploymentMonitorState::Kind::disconnected:
        break;
    }
    return tr("Connect GitHub");
}

// Without a value the footer hides its label and stops ticking, so a state listed in the second
// group shows no age at all.
std::optional<Date> MenuBarView::lastUpdatedAt(const DeploymentMonitorState& state) {
    switch (state.kind()) {
    case DeploymentMonitorState::Kind::ready:
    case DeploymentMonitorState::Kind::stale:
    case DeploymentMonitorState::Kind::rateLimited:
        return state.lastUpdatedAt();
    case DeploymentMonitorState::Kind::loading:
    case DeploymentMonitorState::Kind::disconnected:
        break;
    }
    return std::nullopt;
}

// The order of the checks is the priority. A pending authorization wins even when accounts are
// already connected, as when adding a second one. Loading covers the panel only without cached
// data: with it, 5 known deployments stay visible as the list, and none gives the empty message.
MenuBarMiddle MenuBarView::middlePart(bool hasPendingAuthorization, bool sessionsEmpty,
                                      const DeploymentMonitorState& state, bool deploymentsEmpty) {
    if (hasPendingAuthorization)
        return MenuBarMiddle::deviceCode;
    if (sessionsEmpty)
        return MenuBarMiddle::connectPrompt;
    if (state.kind() == DeploymentMonitorState::Kind::loading && !state.hasCachedData())
        return MenuBarMiddle::loading;
    if (!deploymentsEmpty)
        return MenuBarMiddle::list;
    return MenuBarMiddle::empty;
}

bool MenuBarView::isBusy() const {
    // The first flag covers the whole manual chain, including the installation step and a wait for
    // the monitor; the second covers passes the monitor runs for other reasons.
    return m_isRefreshing || m_deploymentMonitor.isRefreshing();
}

QWidget* MenuBarView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_titleLabel = new QLabel(tr("Vantrel"), header);
    m_statusLabel = new QLabel(header);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_statusLabel);
    row->addLayout(titles);
    row->addStretch(1);

    m_refreshButton = iconButton(header, QStringLiteral("refreshButton"));
    m_refreshButton->setAccessibleName(tr("Refresh"));
    // A child of the button rather than a layout item, so showing it doesn't move the header. It
    // is centred by hand at (26 - 14) / 2 = 6 pixels.
    m_refreshIndicator = new BusyIndicator(14, m_refreshButton);
    m_refreshIndicator->setObjectName(QStringLiteral("refreshIndicator"));
    m_refreshIndicator->setAccessibleName(tr("Refreshing deployments"));
    m_refreshIndicator->move((m_refreshButton->width() - 14) / 2, (m_refreshButton->height() - 14) / 2);
    m_refreshIndicator->hide();
    connect(m_refreshButton, &QToolButton::clicked, this, &MenuBarView::refresh);
    row->addWidget(m_refreshButton);

    m_settingsButton = iconButton(header, QStringLiteral("settingsButton"));
    m_settingsButton->setAccessibleName(tr("Settings"));
    m_settingsButton->setToolTip(tr("Open Settings"));
    // The view just forwards the click as a signal; opening the settings is left to whoever is
    // connected.
    connect(m_settingsButton, &QToolButton::clicked, this, &MenuBarView::openSettingsRequested);
    row->addWidget(m_settingsButton);
    return header;
}

QWidget* MenuBarView::buildDeviceCodePrompt() {
    auto* prompt = new QWidget(this);
    prompt->setObjectName(QStringLiteral("middle.deviceCode"));
    auto* column = new QVBoxLayout(prompt);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new BusyIndicator(32, prompt), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_deviceCodeTitle = new QLabel(tr("Enter this code on GitHub"), prompt);
    m_deviceCodeTitle->setAlignment(Qt::AlignCenter);
    m_userCodeLabel = new QLabel(prompt);
    m_userCodeLabel->setObjectName(QStringLiteral("userCodeLabel"));
    m_userCodeLabel->setAlignment(Qt::AlignCenter);
    // Shows the code exactly as received; by default a QLabel would interpret text that looks like
    // markup.
    m_userCodeLabel->setTextFormat(Qt::PlainText);
    m_userCodeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_deviceCodeHint =
        new QLabel(tr("The code has been copied. After authorization, GitHub will ask which account "
                      "or organisation Vantrel can access."),
                   prompt);
    m_deviceCodeHint->setAlignment(Qt::AlignCenter);
    m_deviceCodeHint->setWordWrap(true);
    texts->addWidget(m_deviceCodeTitle);
    texts->addWidget(m_userCodeLabel);
    texts->addWidget(m_deviceCodeHint);
    column->addLayout(texts);

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(tr("Copy code"), prompt);
    copy->setObjectName(QStringLiteral("copyCodeButton"));
    auto* open = new QPushButton(tr("Open GitHub"), prompt);
    open->setObjectName(QStringLiteral("openGitHubButton"));
    auto* cancel = new QPushButton(tr("Cancel"), prompt);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(copy, &QPushButton::clicked, this, [this] {
        // Asks the store at the moment of the click instead of capturing the code when the prompt
        // was built, because no authorization exists then and a later one brings another code.
        // Without a pending one the click does nothing.
        if (const auto& pending = m_authenticationStore.pendingAuthorization())
            m_authenticationStore.copyToPasteboard(pending->userCode);
    });
    connect(open, &QPushButton::clicked, this, [this] {
        if (const auto& pending = m_authenticationStore.pendingAuthorization())
            m_workspace.open(pending->verificationURI);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { m_authenticationStore.cancelConnection(); });
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(open);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return prompt;
}

QWidget* MenuBarView::buildConnectPrompt() {
    auto* prompt = new ContentUnavailableView(QStringLiteral("arrow.up.circle.dotted"), tr("Connect GitHub"),
                                              tr("Connect a GitHub account, then choose the personal account "
                                                 "or organisation where Vantrel should be "
                                                 "installed."),
                                              this);
    prompt->setObjectName(QStringLiteral("middle.connect"));
    // Kept in a member because rebuild disables it while a connection attempt is under way.
    m_addAccountButton = prompt->addAction(tr("Add GitHub account"));
    m_addAccountButton->setObjectName(QStringLiteral("addAccountButton"));
    connect(m_addAccountButton, &QPushButton::clicked, this,
            [this] { m_authenticationStore.startConnecting(); });
    return prompt;
}

QWidget* MenuBarView::buildLoading() {
    auto* loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("middle.loading"));
    auto* column = new QVBoxLayout(loading);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new BusyIndicator(24, loading), 0, Qt::AlignHCenter);
    m_loadingLabel = new QLabel(tr("Loading deployments…"), loading);
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_loadingLabel);
    column->addStretch(1);
    return loading;
}

QWidget* MenuBarView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);
    m_updatedLabel = new QLabel(footer);
    m_updatedLabel->setObjectName(QStringLiteral("updatedLabel"));
    row->addWidget(m_updatedLabel);
    row->addStretch(1);
    m_quitButton = new QToolButton(footer);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    m_quitButton->setText(tr("Quit"));
    m_quitButton->setAutoRaise(true);
    m_quitButton->setCursor(Qt::PointingHandCursor);
    connect(m_quitButton, &QToolButton::clicked, this, &MenuBarView::quitRequested);
    row->addWidget(m_quitButton);
    return footer;
}

// Colours and tinted icons are computed from this widget's palette and then stored in the
// children, so they don't follow a theme change by themselves. changeEvent calls this again for
// that, and must call rebuild afterwards to restore the busy look of the refresh button.
void MenuBarView::applyStyle() {
    const QPalette base = palette();
    const QColor secondary = Style::secondaryText(base);
    m_titleLabel->setFont(Style::headline());
    m_statusLabel->setFont(Style::subheadline());
    setTextColor(m_statusLabel, secondary);
    m_refreshButton->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), secondary, 16));
    m_settingsButton->setIcon(Symbols::icon(QStringLiteral("gearshape"), secondary, 16));
    m_deviceCodeTitle->setFont(Style::headline());
    QFont code = Style::monospaced(Style::title2());
    code.setBold(true);
    m_userCodeLabel->setFont(code);
    m_deviceCodeHint->setFont(Style::caption());
    setTextColor(m_deviceCodeHint, secondary);
    m_updatedLabel->setFont(Style::caption());
    setTextColor(m_updatedLabel, secondary);
    // The name and the direct-children limit both matter: labels and the list are frames too, and
    // must keep their own colours.
    for (QFrame* line : findChildren<QFrame*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly)) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, Style::separator(base));
        line->setPalette(palette);
    }
}

void MenuBarView::scheduleRebuild() {
    // Stores often publish several properties in a row: redraw once, after the last.
    if (m_rebuildPending)
        return;
    // Three signals in one go set this once and lead to one rebuild in the next turn of the event
    // loop. With the view as context, the queued call is dropped if the view is destroyed first.
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so a change reported during it schedules another one
            // instead of being lost.
            m_rebuildPending = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// Can be called at any time and as often as needed, since it derives everything from the stores.
// scheduleRebuild is the cheaper way in for store signals; direct calls are for moments when the
// panel must be right at once, such as being shown.
void MenuBarView::rebuild() {
    const DeploymentMonitorState& state = m_deploymentMonitor.state();
    const QList<DeploymentSnapshot>& deployments = m_deploymentMonitor.deployments();

    m_statusLabel->setText(statusText(state, deployments, m_deploymentMonitor.isOffline()));

    const bool busy = isBusy();
    m_refreshButton->setEnabled(!busy);
    m_refreshButton->setToolTip(busy ? tr("Refreshing deployments") : tr("Refresh deployments"));
    // The empty icon makes room for the spinning indicator that lies on top of the button.
    m_refreshButton->setIcon(
        busy ? QIcon()
             : Symbols::icon(QStringLiteral("arrow.clockwise"), Style::secondaryText(palette()), 16));
    m_refreshIndicator->setVisible(busy);

    const auto& pending = m_authenticationStore.pendingAuthorization();
    m_middle = middlePart(pending.has_value(), m_authenticationStore.sessions().isEmpty(), state,
                          deployments.isEmpty());
    // Without a pending authorization the old text stays, but the prompt holding it is hidden
    // below.
    if (pending)
        m_userCodeLabel->setText(pending->userCode);
    const GitHubSessionStatus connection = m_authenticationStore.connectionState();
    // Prevents a second connection attempt while one is asking for a code or waiting for the user.
    m_addAccountButton->setEnabled(connection != GitHubSessionStatus::requestingCode &&
                                   connection != GitHubSessionStatus::awaitingAuthorization);
    // Filled before it is shown, so old rows don't flash up. While another part is showing, the
    // list keeps its last rows and does no work.
    if (m_middle == MenuBarMiddle::list)
        m_list->setDeployments(deployments);

    const std::pair<QWidget*, MenuBarMiddle> parts[] = {{m_deviceCodePrompt, MenuBarMiddle::deviceCode},
                                                        {m_connectPrompt, MenuBarMiddle::connectPrompt},
                                                        {m_loading, MenuBarMiddle::loading},
                                                        {m_list, MenuBarMiddle::list},
                                                        {m_empty, MenuBarMiddle::empty}};
    // Hide before showing, so the layout never holds two parts at once.
    for (const auto& [widget, middle] : parts) {
        if (middle != m_middle)
            widget->hide();
    }
    for (const auto& [widget, middle] : parts) {
        if (middle == m_middle)
            widget->show();
    }
    updateFooterTime();
}

// Runs from rebuild and on ticks. Each run subscribes again with an interval worked out from the
// current age, so the pace can change as the time shown gets older.
void MenuBarView::updateFooterTime() {
    const std::optional<Date> updated = lastUpdatedAt(m_deploymentMonitor.state());
    m_updatedLabel->setVisible(updated.has_value());
    if (!updated) {
        // Nothing on display ages without an update time, so the panel gives up its ticks.
        RelativeTimeTicker::shared().unsubscribe(this);
        return;
    }
    const Date now = m_clock.now();
    m_updatedLabel->setText(tr("Updated ") + RelativeTime::format(*updated, now));
    m_updatedLabel->setToolTip(m_deploymentMonitor.budgetSummary(now).text());
    // A hidden panel must not subscribe here, as hideEvent has already run and would not undo it;
    // the next showEvent gets here again through rebuild.
    if (isVisible())
        RelativeTimeTicker::shared().subscribe(this, RelativeTime::refreshIntervalMs(*updated, now));
}

void MenuBarView::setIsRefreshing(bool refreshing) {
    // Repeating the same value emits no signal and causes no rebuild.
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    // The member is already changed at this point, so listeners that ask isBusy get the new
    // answer.
    Q_EMIT isRefreshingChanged();
    rebuild();
}

// Calls during a running refresh aren't queued one by one: three of them set the same flag and
// lead to one further round after the current one.
void MenuBarView::refresh() {
    if (m_isRefreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshAgain = false;
    // Set before the coroutine starts, because it may run a good way before its first suspension,
    // and a nested call must already find the flag.
    setIsRefreshing(true);
    runRefresh();
}

QCoro::Task<void> MenuBarView::runRefresh() {
    // The view can be destroyed while the coroutine is suspended. This pointer lives in the
    // coroutine's own frame and turns null then, so it has to be checked after each co_await
    // before a member is touched.
    QPointer<MenuBarView> self(this);
    // The stores belong to the shell and outlive the panel.
    AuthenticationStore& authenticationStore = m_authenticationStore;
    InstallationStore& installationStore = m_installationStore;
    try {
        co_await installationStore.refresh(authenticationStore);
    } catch (...) {
        // The store turns listing failures into its state; nothing may escape this task.
    }
    if (!self)
        co_return;
    if (m_deploymentMonitor.isRefreshing()) {
        // The monitor would drop a full refresh now (a pass, or its running ones, are under way).
        m_fullRefreshWaits = true;
        co_return;
    }
    runFullRefresh();
}

QCoro::Task<void> MenuBarView::runFullRefresh() {
    // Closing or even destroying the panel must not stop the refresh half-way.
    QPointer<MenuBarView> self(this);
    try {
        // Called even if the installation refresh failed, with whatever that store holds by then.
        co_await m_deploymentMonitor.refreshAll(m_authenticationStore, m_installationStore, m_clock.now());
    } catch (...) {
        // The monitor reports through its state.
    }
    if (!self)
        co_return;
    // The busy flag isn't reset between the rounds, so the button doesn't flicker and
    // isRefreshingChanged isn't emitted in between. The request flag is cleared first, or the
    // rounds would never end.
    if (m_refreshAgain) {
        m_refreshAgain = false;
        runRefresh();
        co_return;
    }
    // The one place where a manual refresh ends. A new early return in this chain must also lead
    // here, or the button stays disabled.
    setIsRefreshing(false);
}

void MenuBarView::monitorRefreshingChanged() {
    // The signal also reports the start of a pass, and being queued it may arrive after yet
    // another one has begun. So the current state is asked again and the wait goes on if needed.
    if (!m_fullRefreshWaits || m_deploymentMonitor.isRefreshing())
        return;
    // Cleared before the call, because the full refresh changes the monitor's state itself and
    // would otherwise trigger a second start through this slot.
    m_fullRefreshWaits = false;
    runFullRefresh();
}

// Refreshes the installations only, leaving out the deployments and m_isRefreshing, so the refresh
// button doesn't turn busy on its account.
QCoro::Task<void> MenuBarView::runAppearanceTask() {
    QPointer<MenuBarView> self(this);
    AuthenticationStore& authenticationStore = m_authenticationStore;
    InstallationStore& installationStore = m_installationStore;
    try {
        co_await installationStore.refresh(authenticationStore);
    } catch (...) {
        // The store reports through its state.
    }
    // Both outcomes, success and failure, reach this line, so a failed attempt doesn't block the
    // next one.
    if (self)
        self->m_appearanceTaskRunning = false;
}

void MenuBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The panel counts as visible here already, so this also subscribes the footer to the ticker
    // again.
    rebuild();
    // Only marks the work as due; paintEvent starts it, so the panel appears before any loading
    // begins.
    m_appearanceTaskDue = true;
}

void MenuBarView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_appearanceTaskDue) {
        // Reset at once, because a widget paints many times while shown but the task should start
        // once per showing.
        m_appearanceTaskDue = false;
        // Queued: the children paint after this widget, in the same pass.
        QMetaObject::invokeMethod(this, &MenuBarView::startAppearanceTask, Qt::QueuedConnection);
    }
}

void MenuBarView::startAppearanceTask() {
    // The panel may have been closed between the paint and this queued call. Once the store has a
    // refresh time, showing the panel again starts nothing, and the last check keeps quick
    // reopening from running two tasks side by side.
    if (!isVisible() || m_installationStore.lastRefreshedAt() || m_appearanceTaskRunning)
        return;
    m_appearanceTaskRunning = true;
    runAppearanceTask();
}

void MenuBarView::hideEvent(QHideEvent* event) {
    // Pairs with the subscription in updateFooterTime, so a closed panel causes no wake-ups.
    RelativeTimeTicker::shared().unsubscribe(this);
    QWidget::hideEvent(event);
}

void MenuBarView::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationFontChange:
    case QEvent::FontChange:
        // The order matters: rebuild takes the arrow icon away again when a refresh is running.
        applyStyle();
        rebuild();
        break;
    case QEvent::LocaleChange:
        // Colours and fonts don't depend on the locale, but texts such as the reset time do, so
        // they are formatted again.
        rebuild();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}
