/*
 * Builds the settings pane for GitHub accounts and keeps it in step with two stores it does not
 * own, one for sign-in and sessions, one for installations. The widgets are created once in the
 * constructor; store signals then show or hide the fixed parts and replace the account rows and
 * installation switches. Clicks travel the other way: they call a store or the workspace, and the
 * pane changes when a signal comes back. Replaced rows are hidden first and deleted later, because
 * a store call made from a click may signal before the click has finished. A visible pane is laid
 * out at once after an update, and showing it may start a cancellable refresh of the
 * installations.
 */
#include "Features/Settings/AccountsSettingsView.h"

#include "Features/Common/BusyIndicator.h"
#include "Features/Common/ContentUnavailableView.h"
#include "Features/Settings/AvatarCache.h"
#include "Features/Settings/SwitchToggle.h"
#include "Features/Settings/SymbolLabel.h"
#include "GitHub/AppConfiguration.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/Core/Workspace.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// GitHub's account type word, in the user's language where it is one of the two GitHub has.
QString accountTypeText(const QString& type) {
    if (type == QLatin1String("User"))
        return QCoreApplication::translate("AccountsSettingsView", "User");
    if (type == QLatin1String("Organization"))
        return QCoreApplication::translate("AccountsSettingsView", "Organization");
    // A type other than these two is shown as it came, untranslated, rather than dropped.
    return type;
}

// In logical pixels: the label's fixed size uses it directly, while circularAvatar multiplies it
// by the screen's pixel ratio.
constexpr int avatarSize = 32;
constexpr int listMinimumHeight = 120;

// The code panel's rounded, faintly filled background.
class RoundedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colours are read from the palette at paint time, so a switch between light and dark
    // needs only a repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::primaryText(palette());
        // The text colour at low opacity tints either theme: 8% of it on a dark palette, 5% on a
        // light one.
        fill.setAlphaF(Style::isDark(palette()) ? 0.08f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Sets the colour on this label's own palette. It is a fixed colour, not a role that follows the
// theme, so callers have to set it again when the palette changes; changeEvent sees to that.
void setTextColor(QLabel* label, const QColor& color) {
    // Labels inside the lists sit on Base and so draw with Text, not WindowText.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

// For text that comes from GitHub or starts out empty. QLabel otherwise guesses the format and
// would render a value that looks like markup as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A list's box: as tall as its rows, at least listMinimumHeight. It does not scroll itself: the
// pane does, so a long list never sits in a second scroll area cut by the window's edge. The
// floor is a spacer beside the rows, not a minimum height, which would let the box squeeze them.
QFrame* listBox(QWidget* parent, QVBoxLayout** rows) {
    // The box belongs to the parent. The layout handed back through rows belongs to the box once
    // it is added below, and the caller sets its margins, its spacing and the trailing stretch
    // that rows are inserted before.
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    box->setBackgroundRole(QPalette::Base);
    box->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Zero wide, so it takes no room from the rows. Its vertical policy makes 120 px the least the
    // row may be, and a taller stack of rows still raises the box's minimum above that.
    row->addSpacerItem(new QSpacerItem(0, listMinimumHeight, QSizePolicy::Fixed, QSizePolicy::Minimum));
    *rows = new QVBoxLayout;
    row->addLayout(*rows, 1);
    return box;
}

// Lays out every shown box from the innermost outwards, now. Left to the posted layout requests,
// the nested boxes settle one event-loop pass apart, outermost first, and the frame painted in
// between showed new rows squeezed into the old size of the box around them.
void activateLayouts(QWidget* widget) {
    // Children come before the widget's own layout, so each layout is activated with the sizes its
    // nested boxes have just settled on. isHidden() is also true for a new child that has not been
    // shown yet, which is why rows and toggles are shown before this runs.
    for (QObject* child : widget->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isHidden())
            activateLayouts(static_cast<QWidget*>(child));
    }
    if (QLayout* layout = widget->layout())
        layout->activate();
}

// The picture scaled to fill the square and clipped to a circle.
QPixmap circularAvatar(const QImage& image, qreal ratio) {
    // The pixmap is made in device pixels to stay sharp: at a ratio of 1.5, 32 logical pixels
    // become a 48 by 48 pixmap.
    const int pixels = qRound(avatarSize * ratio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    // Expanding covers the square and leaves the longer side too large. A 100 by 50 picture scaled
    // for 48 becomes 96 by 48, and is then drawn at x = (48 - 96) / 2 = -24, so both sides are
    // cropped equally.
    const QImage scaled =
        image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, pixels, pixels));
    painter.setClipPath(circle);
    painter.drawImage(QPointF((pixels - scaled.width()) / 2.0, (pixels - scaled.height()) / 2.0), scaled);
    painter.end();
    // Set only after drawing: a painter opened on a pixmap that already had the ratio would work
    // in logical coordinates, and the sizes above are device pixels.
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace

QString AccountsSettingsView::statusText(GitHubSessionStatus status) {
    // There is no default branch, so a compiler that checks enum switches can point out a status
    // added later. The sign-in steps share the text for disconnected, as the code panel is what
    // shows their progress.
    switch (status) {
    case GitHubSessionStatus::connected:
        return tr("Connected");
    case GitHubSessionStatus::refreshing:
        return tr("Refreshing access");
    case GitHubSessionStatus::reconnectRequired:
        return tr("Reconnect required");
    case GitHubSessionStatus::disconnected:
    case GitHubSessionStatus::requestingCode:
    case GitHubSessionStatus::awaitingAuthorization:
        break;
    }
    return tr("Disconnected");
}

QColor AccountsSettingsView::statusColor(GitHubSessionStatus status, const QPalette& palette) {
    switch (status) {
    case GitHubSessionStatus::connected:
        return Style::green(palette);
    case GitHubSessionStatus::reconnectRequired:
        return Style::orange(palette);
    // Refreshing has a text of its own but no colour of its own; it is drawn in the same secondary
    // tone as the disconnected states.
    case GitHubSessionStatus::refreshing:
    case GitHubSessionStatus::disconnected:
    case GitHubSessionStatus::requestingCode:
    case GitHubSessionStatus::awaitingAuthorization:
        break;
    }
    return Style::secondaryText(palette);
}

// The stores and the workspace are kept as references and must outlive the pane. The widgets and
// the avatar cache are its children, so Qt deletes them with it.
AccountsSettingsView::AccountsSettingsView(AuthenticationStore& authenticationStore,
                                           InstallationStore& installationStore, Workspace& workspace,
                                           HttpSession& avatarSession, QWidget* parent)
    : QWidget(parent), m_authenticationStore(authenticationStore), m_installationStore(installationStore),
      m_workspace(workspace), m_avatars(new AvatarCache(avatarSession, this)) {
    // Everything sits in a scroll area: with a code panel, accounts and installations at their
    // minimum heights the pane can be taller than the window.
    auto* outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off the wrapped labels
    // reflow and only the height can overflow.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerLayout->addWidget(m_scroll);
    auto* content = new QWidget(m_scroll);
    m_scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // Header
    m_title = new QLabel(tr("GitHub accounts"), content);
    m_subtitle = new QLabel(
        tr("Connect each GitHub identity, then install Vantrel on its personal account or organisations."),
        content);
    m_subtitle->setWordWrap(true);
    m_addButton = new QPushButton(tr("Add account"), content);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    header->addWidget(m_addButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Device-code panel
    m_codePanel = new RoundedPanel(content);
    auto* panel = new QHBoxLayout(m_codePanel);
    panel->setContentsMargins(12, 12, 12, 12);
    panel->setSpacing(16);
    panel->addWidget(new BusyIndicator(16, m_codePanel), 0, Qt::AlignVCenter);
    auto* codeText = new QVBoxLayout;
    codeText->setSpacing(4);
    m_codeHeading = new QLabel(tr("Enter this code on GitHub"), m_codePanel);
    m_userCode = plainLabel(QString(), m_codePanel);
    m_userCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_userCode->setCursor(Qt::IBeamCursor);
    m_codeCaption = new QLabel(
        tr("After authorization, GitHub will ask which account or organisation Vantrel can access."),
        m_codePanel);
    m_codeCaption->setWordWrap(true);
    codeText->addWidget(m_codeHeading);
    codeText->addWidget(m_userCode);
    codeText->addWidget(m_codeCaption);
    panel->addLayout(codeText, 1);
    m_copyButton = new QPushButton(tr("Copy code"), m_codePanel);
    m_openButton = new QPushButton(tr("Open GitHub"), m_codePanel);
    m_cancelButton = new QPushButton(tr("Cancel"), m_codePanel);
    panel->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    panel->addWidget(m_openButton, 0, Qt::AlignVCenter);
    panel->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_codePanel);

    m_error = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), SymbolLabel::Tone::red,
                              Style::body(), content);
    layout->addWidget(m_error);

    // Accounts
    m_placeholder =
        new ContentUnavailableView(QStringLiteral("person.crop.circle.badge.plus"), tr("No GitHub accounts"),
                                   tr("Add an account to begin choosing installations."), content);
    // The placeholder and the account list both have stretch 1, but rebuildAccounts shows just one
    // of them, so whichever is visible takes the free height.
    layout->addWidget(m_placeholder, 1);

    m_accountList = listBox(content, &m_accountRowsLayout);
    m_accountRowsLayout->setContentsMargins(10, 4, 10, 4);
    m_accountRowsLayout->setSpacing(0);
    // This stretch must stay the last item: it pushes the rows to the top, and rebuildAccounts
    // inserts at count() - 1 to land before it.
    m_accountRowsLayout->addStretch(1);
    m_accountList->setAccessibleName(tr("GitHub accounts"));
    layout->addWidget(m_accountList, 1);

    // Installations
    m_installationsSection = new QWidget(content);
    auto* section = new QVBoxLayout(m_installationsSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(16);
    auto* divider = new QFrame(m_installationsSection);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    section->addWidget(divider);
    auto* sectionHeader = new QHBoxLayout;
    m_installationsHeading = new QLabel(tr("Installations"), m_installationsSection);
    m_manageButton = new QPushButton(tr("Manage on GitHub"), m_installationsSection);
    m_manageButton->setFlat(true);
    m_manageButton->setCursor(Qt::PointingHandCursor);
    sectionHeader->addWidget(m_installationsHeading);
    sectionHeader->addStretch(1);
    sectionHeader->addWidget(m_manageButton);
    section->addLayout(sectionHeader);
    QFrame* toggles = listBox(m_installationsSection, &m_togglesLayout);
    m_togglesLayout->setContentsMargins(10, 4, 10, 4);
    m_togglesLayout->setSpacing(6);
    // Same rule as in the account list: the toggles are inserted before this closing stretch.
    m_togglesLayout->addStretch(1);
    toggles->setAccessibleName(tr("Installations"));
    section->addWidget(toggles, 1);
    layout->addWidget(m_installationsSection, 1);

    connect(m_addButton, &QPushButton::clicked, this, [this] { m_authenticationStore.startConnecting(); });
    connect(m_copyButton, &QPushButton::clicked, this, &AccountsSettingsView::copyCode);
    connect(m_openButton, &QPushButton::clicked, this, &AccountsSettingsView::openVerificationPage);
    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { m_authenticationStore.cancelConnection(); });
    connect(m_manageButton, &QPushButton::clicked, this, &AccountsSettingsView::openInstallationPage);

    // Three signals lead to one slot that reads the whole state again, so the order in which the
    // store emits them does not matter.
    connect(&m_authenticationStore, &AuthenticationStore::connectionStateChanged, this,
            &AccountsSettingsView::updateHeaderAndStatus);
    connect(&m_authenticationStore, &AuthenticationStore::pendingAuthorizationChanged, this,
            &AccountsSettingsView::updateHeaderAndStatus);
    connect(&m_authenticationStore, &AuthenticationStore::errorMessageChanged, this,
            &AccountsSettingsView::updateHeaderAndStatus);
    connect(&m_authenticationStore, &AuthenticationStore::sessionsChanged, this,
            &AccountsSettingsView::rebuildAccounts);
    connect(&m_installationStore, &InstallationStore::installationsChanged, this,
            &AccountsSettingsView::updateInstallations);
    // A failure repaints too, and then updateAvatar falls back to the symbol for a picture the
    // cache does not hold.
    connect(m_avatars, &AvatarCache::imageLoaded, this, &AccountsSettingsView::updateAvatars);
    connect(m_avatars, &AvatarCache::imageFailed, this, &AccountsSettingsView::updateAvatars);

    // The signals report only later changes, so the current state is pulled in here once.
    // rebuildAccounts also calls updateInstallations, which is why that has no call of its own.
    applyStyle();
    updateHeaderAndStatus();
    rebuildAccounts();
}

void AccountsSettingsView::updateHeaderAndStatus() {
    const GitHubSessionStatus state = m_authenticationStore.connectionState();
    // Disabled from the request for a code until the sign-in ends, so this button cannot start a
    // second connection on top of a pending one.
    m_addButton->setEnabled(state != GitHubSessionStatus::requestingCode &&
                            state != GitHubSessionStatus::awaitingAuthorization);

    // A copy, kept so that the Copy and Open buttons act on the code the user sees and not on
    // whatever the store holds at that moment.
    m_renderedAuthorization = m_authenticationStore.pendingAuthorization();
    const std::optional<QString>& error = m_authenticationStore.errorMessage();
    if (m_renderedAuthorization) {
        m_userCode->setText(m_renderedAuthorization->userCode);
        m_codePanel->show();
        // A pending code takes precedence over an error. The message is not lost: it is read from
        // the store again on the next update without a code.
        m_error->hide();
    } else {
        m_userCode->clear();
        m_codePanel->hide();
        m_error->setText(error.value_or(QString()));
        m_error->setVisible(error.has_value());
    }
    layOutNow();
}

void AccountsSettingsView::rebuildAccounts() {
    // Reads the sessions afresh and replaces the rows wholesale, which also picks up changes of
    // status, palette and font. The shared layout pass comes at the end, through
    // updateInstallations.
    const QList<GitHubAccountSession>& sessions = m_authenticationStore.sessions();
    // Rows go later: this may run inside a click on one of their Remove buttons.
    for (const QPointer<QWidget>& row : std::as_const(m_accountRows)) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    // Both lists are emptied together, so an avatar signal arriving before the old rows are
    // deleted no longer reaches their labels.
    m_accountRows.clear();
    m_avatarSlots.clear();

    QWidget* container = m_accountList;
    for (const GitHubAccountSession& session : sessions) {
        auto* row = new QWidget(container);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        rowLayout->setSpacing(12);

        auto* avatar = new QLabel(row);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setFixedSize(avatarSize, avatarSize);
        rowLayout->addWidget(avatar, 0, Qt::AlignVCenter);

        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* login = plainLabel(session.account.login, row);
        login->setObjectName(QStringLiteral("login"));
        login->setFont(Style::medium(Style::body()));
        auto* status = new QLabel(statusText(session.status), row);
        status->setObjectName(QStringLiteral("status"));
        status->setFont(Style::caption());
        setTextColor(status, statusColor(session.status, palette()));
        text->addWidget(login);
        text->addWidget(status);
        rowLayout->addLayout(text, 1);

        auto* remove = new QPushButton(tr("Remove"), row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setFlat(true);
        // The buttons all read "Remove"; the login tells a screen reader's user which account each
        // one belongs to.
        remove->setAccessibleDescription(session.account.login);
        // The id is copied for the lambda. Capturing the session itself would leave a reference
        // into a list the store may have changed by the time of the click.
        const qint64 accountID = session.account.id;
        connect(remove, &QPushButton::clicked, this,
                [this, accountID] { m_authenticationStore.remove(accountID); });
        rowLayout->addWidget(remove, 0, Qt::AlignVCenter);

        // Old rows awaiting deletion are still in the layout, but hidden widgets take no space.
        // With two old rows and the stretch, count() is 3 and the first new row goes to index 2,
        // just before the stretch.
        m_accountRowsLayout->insertWidget(m_accountRowsLayout->count() - 1, row);
        // Now rather than by the layout's queued show, so the row is laid out with the rest.
        row->show();
        m_accountRows.append(row);
        // The slot is recorded and drawn before the load is requested, so a picture that arrives
        // later finds its label, and until then the row shows the cached picture or the symbol.
        m_avatarSlots.append(AvatarSlot{avatar, session.account.avatarURL});
        updateAvatar(avatar, session.account.avatarURL);
        if (session.account.avatarURL)
            m_avatars->load(*session.account.avatarURL);
    }

    const bool empty = sessions.isEmpty();
    m_placeholder->setVisible(empty);
    m_accountList->setVisible(!empty);
    updateInstallations();
}

void AccountsSettingsView::updateAvatar(QLabel* label, const std::optional<QUrl>& url) {
    // An account without a picture address skips the cache and gets the symbol.
    const std::optional<QImage> image = url ? m_avatars->image(*url) : std::nullopt;
    if (image) {
        label->setPixmap(circularAvatar(*image, devicePixelRatioF()));
        return;
    }
    label->setPixmap(Symbols::pixmap(QStringLiteral("person.crop.circle.fill"),
                                     Style::secondaryText(palette()), avatarSize, devicePixelRatioF()));
}

void AccountsSettingsView::updateAvatars() {
    for (const AvatarSlot& slot : std::as_const(m_avatarSlots)) {
        if (slot.label)
            updateAvatar(slot.label, slot.url);
    }
}

void AccountsSettingsView::updateInstallations() {
    const QList<InstallationRecord>& records = m_installationStore.installations();
    // The section needs both a session and a record. The toggles below are still brought up to
    // date while it is hidden.
    m_installationsSection->setVisible(!m_authenticationStore.sessions().isEmpty() && !records.isEmpty());

    QStringList ids;
    ids.reserve(records.size());
    for (const InstallationRecord& record : records)
        ids.append(record.id());
    // Every toggle re-reads first, so one whose record vanished shows off until it goes.
    for (const QPointer<SwitchToggle>& toggle : std::as_const(m_installationToggles)) {
        if (toggle)
            toggle->sync();
    }
    // The ids are compared in order, so an added, removed or moved record rebuilds the list. When
    // only isEnabled changed, the widgets stay and the sync above was enough, which keeps focus on
    // the switch the user has just pressed.
    if (ids == m_installationIDs) {
        layOutNow();
        return;
    }

    // Deleted later: this may run inside a click on one of the toggles.
    for (const QPointer<SwitchToggle>& toggle : std::as_const(m_installationToggles)) {
        if (toggle) {
            toggle->hide();
            toggle->deleteLater();
        }
    }
    m_installationToggles.clear();
    m_installationIDs = ids;

    QWidget* container = m_togglesLayout->parentWidget();
    for (const InstallationRecord& record : records) {
        const QString id = record.id();
        auto* toggle = new SwitchToggle(record.installation.account.login,
                                        accountTypeText(record.installation.account.type), container);
        toggle->setTitleFont(Style::medium(Style::body()));
        // Both functions hold the id, not the record: the getter searches the store's current list
        // on each call, so it gives the present value even after the records were replaced.
        toggle->bind(
            [this, id] {
                for (const InstallationRecord& current : m_installationStore.installations()) {
                    if (current.id() == id)
                        return current.isEnabled;
                }
                return false;
            },
            [this, id](bool enabled) { m_installationStore.setInstallation(id, enabled); });
        m_togglesLayout->insertWidget(m_togglesLayout->count() - 1, toggle);
        toggle->show();
        m_installationToggles.append(toggle);
    }
    layOutNow();
}

void AccountsSettingsView::layOutNow() {
    // A hidden pane is laid out when it shows.
    if (!isVisible())
        return;
    // The order matters: the content settles first, so the scroll area then sizes it from
    // up-to-date hints.
    activateLayouts(m_scroll->widget());
    // The scroll area sizes its content on this request; sent, not posted, for the same frame.
    QEvent request(QEvent::LayoutRequest);
    // sendEvent returns once the event is handled, so it may live on the stack; a posted event
    // would have to be on the heap, as the queue takes ownership.
    QCoreApplication::sendEvent(m_scroll, &request);
}

void AccountsSettingsView::copyCode() {
    if (m_renderedAuthorization)
        m_authenticationStore.copyToPasteboard(m_renderedAuthorization->userCode);
}

void AccountsSettingsView::openVerificationPage() {
    // The address comes from GitHub's answer; the workspace opens only web pages.
    if (m_renderedAuthorization)
        m_workspace.open(m_renderedAuthorization->verificationURI);
}

void AccountsSettingsView::openInstallationPage() {
    // Runs as a slot, and Qt does not support exceptions passing through its signal delivery, so
    // they have to stop here.
    try {
        m_workspace.open(AppConfiguration::installationURL());
    } catch (...) {
        // A malformed base URL setting leaves no page to open; the pane reports nothing itself.
    }
}

void AccountsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A failed picture gets another chance each time the pane comes back.
    m_avatars->forgetFailures();
    // Showing the pane does not rebuild the rows, so the addresses are requested again from the
    // recorded slots.
    for (const AvatarSlot& slot : std::as_const(m_avatarSlots)) {
        if (slot.url)
            m_avatars->load(*slot.url);
    }
    // Only while no refresh has been recorded and none started here is still running; otherwise
    // switching back to the pane would ask GitHub again each time.
    if (!m_appearanceToken && !m_installationStore.lastRefreshedAt()) {
        m_appearanceToken = new CancellationToken(this);
        refreshOnAppearance(m_appearanceToken);
    }
}

void AccountsSettingsView::hideEvent(QHideEvent* event) {
    if (m_appearanceToken) {
        // The token is cancelled but not deleted, since the coroutine still uses it and deletes it
        // when it ends. Clearing the member lets the next show start a new refresh without waiting
        // for this one.
        m_appearanceToken->cancel();
        m_appearanceToken = nullptr;
    }
    QWidget::hideEvent(event);
}

QCoro::Task<void> AccountsSettingsView::refreshOnAppearance(QPointer<CancellationToken> token) {
    // The pane may be destroyed while the refresh is suspended, so after the await it is reached
    // only through this guarded pointer.
    const QPointer<AccountsSettingsView> self(this);
    try {
        // A token that goes with the pane counts as cancelled too.
        co_await m_installationStore.refresh(m_authenticationStore, token.data());
    } catch (...) {
        // The store records failures in its own state.
    }
    // After a quick hide and show the member already holds a newer token; the comparison keeps the
    // older run from clearing it.
    if (self && self->m_appearanceToken == token)
        self->m_appearanceToken = nullptr;
    if (token)
        token->deleteLater();
}

// Covers the widgets that live as long as the pane. Rows are styled where they are built, so a
// change of theme or font needs this and rebuildAccounts.
void AccountsSettingsView::applyStyle() {
    m_title->setFont(Style::title2());
    setTextColor(m_subtitle, Style::secondaryText(palette()));
    m_addButton->setIcon(Symbols::icon(QStringLiteral("plus"), Style::primaryText(palette()), 14));
    m_codeHeading->setFont(Style::medium(Style::body()));
    m_userCode->setFont(Style::monospaced(Style::title3()));
    m_codeCaption->setFont(Style::caption());
    setTextColor(m_codeCaption, Style::secondaryText(palette()));
    m_installationsHeading->setFont(Style::headline());
}

void AccountsSettingsView::changeEvent(QEvent* event) {
    // Label colours, icons and the avatar symbol were worked out from the old palette and do not
    // follow it by themselves, so they are made again here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange) {
        applyStyle();
        rebuildAccounts();
    }
    QWidget::changeEvent(event);
}
