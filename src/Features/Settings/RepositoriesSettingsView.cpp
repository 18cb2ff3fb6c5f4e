/*
 * Shows the installation store's repositories as a searchable list of switches and refreshes them
 * on request. The store holds the data. Its signals, the search field and this pane's own refresh
 * lead to updateHeader(), which sets up the refresh button, and updateContent(), which picks the
 * page, the bulk buttons and the stale notice; both read the store afresh and can be repeated at
 * will. Flips of a single switch bypass this class: the row delegate passes them through the list
 * model to the store.
 */
#include "Features/Settings/RepositoriesSettingsView.h"

#include "Features/Common/BusyIndicator.h"
#include "Features/Common/ContentUnavailableView.h"
#include "Features/Settings/RepositoryListModel.h"
#include "Features/Settings/RepositoryRowDelegate.h"
#include "Features/Settings/SymbolLabel.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/InstallationStore.h"
#include "Platform/UI/Style.h"
#include "Platform/UI/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int buttonIconSize = 14;

QPixmap spinnerFrame(const QPalette& palette, int angle, qreal ratio) {
    // The pixmap is sized in physical pixels and drawn on in logical ones: at a ratio of 2 it is
    // 28 × 28, yet the painter still sees 14 × 14. The ratio has to be set before the painter
    // opens.
    QPixmap pixmap(QSize(buttonIconSize, buttonIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = 1.8;
    // A stroke straddles its path, so the ring is pulled in by the pen width: it is 10.4 wide, and
    // its outer edge stays 0.9 inside the pixmap instead of being cut off.
    const QRectF ring = QRectF(0, 0, buttonIconSize, buttonIconSize).adjusted(width, width, -width, -width);
    painter.setPen(QPen(Style::separator(palette), width));
    painter.drawEllipse(ring);
    QPen arc(Style::secondaryText(palette), width);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. Angle 0
    // starts at 90 × 16 = 1440, which is twelve o'clock; angle 12 starts at 1248, a little further
    // clockwise, and the negative span also runs clockwise.
    painter.drawArc(ring, (90 - angle) * 16, -100 * 16);
    return pixmap;
}

} // namespace

RepositoriesSettingsView::RepositoriesSettingsView(AuthenticationStore& authenticationStore,
                                                   InstallationStore& installationStore, QWidget* parent)
    : QWidget(parent), m_authenticationStore(authenticationStore), m_installationStore(installationStore),
      m_title(new QLabel(tr("Repositories"), this)),
      m_subtitle(new QLabel(tr("Choose which repositories Vantrel monitors."), this)),
      m_refreshButton(new QPushButton(tr("Refresh"), this)), m_search(new QLineEdit(this)),
      m_enableAll(new QPushButton(tr("Enable all"), this)),
      m_disableAll(new QPushButton(tr("Disable all"), this)), m_content(new QStackedWidget(this)),
      m_loading(new QWidget(m_content)),
      m_noResults(new ContentUnavailableView(QStringLiteral("magnifyingglass"), QString(),
                                             tr("Check the spelling or try a new search."), m_content)),
      m_list(new QListView(m_content)), m_model(new RepositoryListModel(installationStore, this)),
      m_stale(new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), SymbolLabel::Tone::orange,
                              Style::caption(), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* searchRow = new QHBoxLayout;
    m_search->setPlaceholderText(tr("Search repositories"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(tr("Search repositories"));
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_enableAll);
    searchRow->addWidget(m_disableAll);
    layout->addLayout(searchRow);

    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new BusyIndicator(24, m_loading), 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(tr("Loading repositories…"), m_loading);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch(1);
    // The search text is shown as typed, never read as markup.
    m_noResults->titleLabel()->setTextFormat(Qt::PlainText);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new RepositoryRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // No editor opens; clicks and Space still reach the delegate's editorEvent(), which does the
    // flipping.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setAccessibleName(tr("Repositories"));

    m_content->addWidget(m_list);
    m_content->addWidget(m_loading);
    m_content->addWidget(m_noResults);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_stale);

    // 12 degrees every 40 ms make 30 frames, or 1.2 seconds, a turn.
    m_spinnerTimer.setInterval(40);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 12) % 360;
        updateSpinnerFrame();
    });
    connect(m_refreshButton, &QPushButton::clicked, this, &RepositoriesSettingsView::refresh);
    // setSearch() reloads the model before it returns, so the row count that updateContent() reads
    // already fits the new text.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setSearch(text);
        updateContent();
    });
    // Both act on every record, also the ones the search hides.
    connect(m_enableAll, &QPushButton::clicked, this,
            [this] { m_installationStore.setAllRepositories(true); });
    connect(m_disableAll, &QPushButton::clicked, this,
            [this] { m_installationStore.setAllRepositories(false); });
    connect(&m_installationStore, &InstallationStore::stateChanged, this, [this] {
        updateHeader();
        updateContent();
    });
    // Relies on the order of connections: the model connected to this signal in its constructor,
    // and Qt runs slots in the order they were connected, so the rows are up to date when
    // updateContent() counts them.
    connect(&m_installationStore, &InstallationStore::repositoriesChanged, this,
            &RepositoriesSettingsView::updateContent);

    applyStyle();
    updateHeader();
    updateContent();
}

// The flag covers the stretches in which this pane's task runs but the store's state is not
// `loading`, such as just before the store is called.
bool RepositoriesSettingsView::repositoryRefreshIsInProgress() const {
    return m_isRefreshing || m_installationStore.state().kind() == InstallationLoadingState::Kind::loading;
}

QWidget* RepositoriesSettingsView::currentContent() const {
    return m_content->currentWidget();
}

void RepositoriesSettingsView::refresh() {
    if (repositoryRefreshIsInProgress())
        return;
    // Set before the task starts, so a further click finds the refresh in progress and returns.
    setRefreshing(true);
    runRefresh();
}

QCoro::Task<void> RepositoriesSettingsView::runRefresh() {
    // The pane can be destroyed while the coroutine waits, so no member may be touched after the
    // co_await until this guard has been checked. As a local it lives in the coroutine's frame,
    // not in the pane.
    const QPointer<RepositoriesSettingsView> self(this);
    try {
        co_await m_installationStore.refresh(m_authenticationStore);
    } catch (...) {
        // The store turns failures into its state; nothing may escape a task nobody awaits.
    }
    if (self)
        self->setRefreshing(false);
}

void RepositoriesSettingsView::setRefreshing(bool refreshing) {
    m_isRefreshing = refreshing;
    updateHeader();
}

void RepositoriesSettingsView::updateHeader() {
    const bool inProgress = repositoryRefreshIsInProgress();
    m_refreshButton->setEnabled(!inProgress);
    m_refreshButton->setToolTip(inProgress ? tr("Refreshing repositories") : tr("Refresh repositories"));
    m_showsSpinner = inProgress;
    // The spinner flag follows the progress even while the pane is hidden, but the timer does not:
    // hideEvent() stops it, and showEvent() comes back here to start it if the refresh still runs.
    // The angle is kept, so the arc goes on from where it stopped.
    if (inProgress && isVisible())
        m_spinnerTimer.start();
    else
        m_spinnerTimer.stop();
    updateSpinnerFrame();
}

void RepositoriesSettingsView::updateSpinnerFrame() {
    if (m_showsSpinner) {
        m_refreshButton->setIcon(QIcon(spinnerFrame(palette(), m_spinnerAngle, devicePixelRatioF())));
    } else {
        m_refreshButton->setIcon(
            Symbols::icon(QStringLiteral("arrow.clockwise"), Style::primaryText(palette()), buttonIconSize));
    }
}

void RepositoriesSettingsView::updateContent() {
    const QList<RepositoryRecord>& records = m_installationStore.repositories();
    bool anyIncluded = false;
    bool anyExcluded = false;
    for (const RepositoryRecord& record : records) {
        (record.isIncluded ? anyIncluded : anyExcluded) = true;
        if (anyIncluded && anyExcluded)
            break;
    }
    // Each button is enabled when it would change something: with three repositories all switched
    // on, just "Disable all" is; with an empty store, neither.
    m_enableAll->setEnabled(anyExcluded);
    m_disableAll->setEnabled(anyIncluded);

    const InstallationLoadingState& state = m_installationStore.state();
    // The loading page needs an empty store, so a refresh with repositories at hand keeps the list
    // on screen while the button spins. An empty store with no load running has no rows and gets
    // the placeholder below.
    if (state.kind() == InstallationLoadingState::Kind::loading && records.isEmpty()) {
        m_content->setCurrentWidget(m_loading);
    } else if (m_model->rowCount() == 0) {
        // The search placeholder also stands for an empty store, as the search field is always there.
        const QString search = m_model->search();
        m_noResults->titleLabel()->setText(search.isEmpty() ? tr("No Results")
                                                            : tr("No Results for “%1”").arg(search));
        m_content->setCurrentWidget(m_noResults);
    } else {
        m_content->setCurrentWidget(m_list);
    }

    const bool stale = state.kind() == InstallationLoadingState::Kind::stale;
    // The notice stands under the content instead of replacing it, so the repositories still held
    // can be switched. Clearing the text leaves no old message behind.
    m_stale->setText(stale ? state.message() : QString());
    m_stale->setVisible(stale);
}

void RepositoriesSettingsView::applyStyle() {
    m_title->setFont(Style::title2());
    // Once the label has a palette of its own, this colour no longer follows the pane, so it is
    // set again on each palette change.
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, Style::secondaryText(palette()));
    m_subtitle->setPalette(secondary);
    updateSpinnerFrame();
}

void RepositoriesSettingsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange)
        applyStyle();
    QWidget::changeEvent(event);
}

void RepositoriesSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateHeader();
}

void RepositoriesSettingsView::hideEvent(QHideEvent* event) {
    m_spinnerTimer.stop();
    QWidget::hideEvent(event);
}
