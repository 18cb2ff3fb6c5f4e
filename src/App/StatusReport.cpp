/*
 * Turns the monitor's state and its deployments into a report, and the report into a text line, a
 * JSON object or a waybar module. live() fills the fields, and saved() goes through it with a
 * stale state before marking the result as saved. The three output methods read only the report's
 * own fields, never the monitor. The deployments are kept as JSON, newest first, and waybar()
 * reads them back by key, so the keys written and read must change together.
 */
#include "App/StatusReport.h"

#include "Deployments/DeploymentMonitor.h"
#include "Features/MenuBar/DeploymentRowView.h"
#include "Features/MenuBar/MenuBarView.h"
#include "Platform/Core/Iso8601.h"
#include "Platform/Core/Url.h"

#include <algorithm>

namespace {

// A bar's tooltip is not a list view: the rest is summed up in one line.
constexpr int tooltipRows = 15;

// Expects seconds since the reference date, as timeIntervalSinceReferenceDate() gives them, not
// Unix time.
QString iso(double secondsSinceReferenceDate) {
    return Iso8601::format(Date(secondsSinceReferenceDate));
}

} // namespace

// These names are output that scripts and bar styles can match on, and waybar() compares against
// "ready", so renaming one changes behaviour. They stay untranslated for the same reason.
QString StatusReport::stateName(DeploymentMonitorState::Kind kind) {
    switch (kind) {
    case DeploymentMonitorState::Kind::loading:
        return QStringLiteral("loading");
    case DeploymentMonitorState::Kind::ready:
        return QStringLiteral("ready");
    case DeploymentMonitorState::Kind::stale:
        return QStringLiteral("stale");
    case DeploymentMonitorState::Kind::rateLimited:
        return QStringLiteral("rateLimited");
    case DeploymentMonitorState::Kind::disconnected:
        break;
    }
    return QStringLiteral("disconnected");
}

// The most specific page wins: the log, then the deployed environment, then the repository's
// deployments page, which needs no optional field and so is the fallback.
QUrl StatusReport::url(const DeploymentSnapshot& deployment) {
    if (deployment.logURL)
        return deployment.logURL->url();
    if (deployment.environmentURL)
        return *deployment.environmentURL;
    return Url::appendingPath(deployment.repositoryURL, QStringLiteral("deployments"));
}

// Sorts pointers rather than copies of the snapshots; they are valid only while the caller's list
// is unchanged, which holds within this call.
QJsonArray StatusReport::deploymentsJson(const QList<DeploymentSnapshot>& deployments) {
    QList<const DeploymentSnapshot*> order;
    order.reserve(deployments.size());
    // The reference matters: a copy here would leave every pointer aimed at a loop variable that
    // is gone.
    for (const DeploymentSnapshot& d : deployments)
        order.append(&d);
    // Newest first; deployments created at the same moment keep the caller's order, so repeated
    // reports do not shuffle them.
    std::stable_sort(
        order.begin(), order.end(),
        [](const DeploymentSnapshot* a, const DeploymentSnapshot* b) { return a->createdAt > b->createdAt; });
    QJsonArray array;
    for (const DeploymentSnapshot* d : order) {
        array.append(QJsonObject{
            {QStringLiteral("repository"), d->repositoryName},
            {QStringLiteral("environment"), d->environment},
            {QStringLiteral("state"), DeploymentStates::rawValue(d->state)},
            {QStringLiteral("url"), Url::absoluteString(url(*d))},
            {QStringLiteral("commit"), DeploymentRowView::shortCommit(d->commitOID.text())},
            {QStringLiteral("createdAt"), iso(d->createdAt.timeIntervalSinceReferenceDate())},
            {QStringLiteral("updatedAt"), iso(d->updatedAt.timeIntervalSinceReferenceDate())},
        });
    }
    return array;
}

uint StatusReport::activeIn(const QList<DeploymentSnapshot>& deployments) {
    return uint(std::count_if(deployments.begin(), deployments.end(), [](const DeploymentSnapshot& d) {
        return DeploymentStates::isActive(d.state);
    }));
}

uint StatusReport::failedIn(const QList<DeploymentSnapshot>& deployments) {
    return uint(std::count_if(deployments.begin(), deployments.end(), [](const DeploymentSnapshot& d) {
        return DeploymentStates::isFailed(d.state);
    }));
}

// Leaves source and savedAt at their defaults, so saved() has to set both after calling this.
StatusReport StatusReport::live(const DeploymentMonitorState& state,
                                const QList<DeploymentSnapshot>& deployments) {
    StatusReport report;
    report.state = stateName(state.kind());
    report.statusText = MenuBarView::statusText(state, deployments);
    report.activeCount = activeIn(deployments);
    report.failedCount = failedIn(deployments);
    report.deployments = deploymentsJson(deployments);
    return report;
}

StatusReport StatusReport::saved(const DeploymentCachePayload& payload, Date now) {
    // The state the app itself starts in from this file.
    const QList<DeploymentSnapshot> kept = DeploymentMonitor::filteredAndSorted(payload.deployments, now);
    // The counts and the list come from the filtered deployments, so entries the monitor would
    // drop are not reported from the file either.
    StatusReport report =
        live(DeploymentMonitorState::stale(payload.savedAt, QStringLiteral("Showing saved deployment data.")),
             kept);
    report.source = Source::saved;
    report.savedAt = payload.savedAt;
    return report;
}

// A count of zero is left out: 2 active and 0 failed add only the active part after the status
// text, and with both at zero the status text stands alone.
QString StatusReport::line() const {
    QStringList counts;
    if (activeCount > 0)
        counts << tr("%n active", nullptr, int(activeCount));
    if (failedCount > 0)
        counts << tr("%n failed", nullptr, int(failedCount));
    if (counts.isEmpty())
        return statusText;
    // Both values go into one arg() call, so a "%2" inside the status text is not taken for a
    // placeholder.
    return tr("%1: %2").arg(statusText, counts.join(QStringLiteral(", ")));
}

QJsonObject StatusReport::toJson() const {
    // The counts are widened because QJsonValue has no constructor for uint, and the conversion
    // would be ambiguous.
    QJsonObject object{
        {QStringLiteral("state"), state},
        {QStringLiteral("statusText"), statusText},
        {QStringLiteral("activeCount"), qint64(activeCount)},
        {QStringLiteral("failedCount"), qint64(failedCount)},
        {QStringLiteral("source"), source == Source::live ? QStringLiteral("live") : QStringLiteral("saved")},
    };
    // The key is absent, not null, when there is no save time.
    if (savedAt)
        object.insert(QStringLiteral("savedAt"), Iso8601::format(*savedAt));
    object.insert(QStringLiteral("deployments"), deployments);
    return object;
}

// Waybar reads text and tooltip as Pango markup, so an unescaped & or < in a name could break the
// display. Each part is escaped before it is joined.
QJsonObject StatusReport::waybar() const {
    QStringList tooltip{statusText.toHtmlEscaped()};
    for (qsizetype i = 0; i < deployments.size() && i < tooltipRows; ++i) {
        const QJsonObject d = deployments.at(i).toObject();
        // The state is parsed back from its stored name; a name this build does not know shows as
        // unknown.
        const auto state = DeploymentStates::fromRawValue(d.value(QStringLiteral("state")).toString());
        tooltip << QStringLiteral("%1 · %2 · %3")
                       .arg(d.value(QStringLiteral("repository")).toString().toHtmlEscaped(),
                            d.value(QStringLiteral("environment")).toString().toHtmlEscaped(),
                            DeploymentRowView::stateText(state.value_or(DeploymentState::unknown))
                                .toHtmlEscaped());
    }
    // With 18 deployments, 15 rows are followed by "and 3 more"; with exactly 15 the line is left
    // out.
    if (deployments.size() > tooltipRows)
        tooltip << tr("and %n more", nullptr, int(deployments.size() - tooltipRows));
    // alt picks the bar's icon: what needs attention first, as the tray icon does.
    QString alt = state;
    // Only "ready" is refined, and active wins over failed. A stale or rate-limited report keeps
    // its own name even with active deployments.
    if (state == QLatin1String("ready") && activeCount > 0)
        alt = QStringLiteral("active");
    else if (state == QLatin1String("ready") && failedCount > 0)
        alt = QStringLiteral("failed");
    // The class stays the plain state while alt may differ: a ready report with a running
    // deployment has class "ready" and alt "active".
    return QJsonObject{
        {QStringLiteral("text"), line().toHtmlEscaped()},
        {QStringLiteral("tooltip"), tooltip.join(u'\n')},
        {QStringLiteral("class"), state},
        {QStringLiteral("alt"), alt},
    };
}
