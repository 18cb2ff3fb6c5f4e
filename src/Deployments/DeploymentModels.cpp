/*
 * Translates deployment states to and from text, writes a snapshot as JSON, and builds, compares
 * and summarises the monitor's state. GitHub's words come in through a case-insensitive table,
 * while the raw values written to JSON use a separate, exact pair of functions; the two
 * vocabularies are not interchangeable. A monitor state is a kind plus the fields its factory
 * sets, and equality and the presentation both branch on that kind. The functions work on values
 * alone and share no mutable state.
 */
#include "Deployments/DeploymentModels.h"

#include "Platform/Core/Json.h"
#include "Platform/Core/Url.h"

namespace DeploymentStates {

// A missing text and an unlisted word both end as unknown. "in_progress" becomes "IN_PROGRESS" and
// matches, but the raw value "inProgress" becomes "INPROGRESS" and does not, so raw values belong
// in fromRawValue.
DeploymentState fromGitHubState(const std::optional<QString>& text) {
    if (!text)
        return DeploymentState::unknown;
    // State words are ASCII; locale-independent upper-casing of the whole text.
    const QString word = text->toUpper();
    struct Entry {
        const char16_t* word;
        DeploymentState state;
    };
    // Several words may share a state. ACTIVE maps to success, so isActive is false for it: that
    // function means still running.
    static constexpr Entry table[] = {
        {u"QUEUED", DeploymentState::queued},      {u"PENDING", DeploymentState::pending},
        {u"WAITING", DeploymentState::waiting},    {u"IN_PROGRESS", DeploymentState::inProgress},
        {u"SUCCESS", DeploymentState::success},    {u"ACTIVE", DeploymentState::success},
        {u"FAILURE", DeploymentState::failure},    {u"ABANDONED", DeploymentState::failure},
        {u"ERROR", DeploymentState::error},        {u"INACTIVE", DeploymentState::inactive},
        {u"DESTROYED", DeploymentState::inactive},
    };
    for (const auto& entry : table)
        if (word == QStringView(entry.word))
            return entry.state;
    return DeploymentState::unknown;
}

// toJson writes these strings and fromRawValue matches against them, so changing one makes text
// written earlier unreadable to fromRawValue.
QString rawValue(DeploymentState state) {
    switch (state) {
    case DeploymentState::queued:
        return QStringLiteral("queued");
    case DeploymentState::pending:
        return QStringLiteral("pending");
    case DeploymentState::waiting:
        return QStringLiteral("waiting");
    case DeploymentState::inProgress:
        return QStringLiteral("inProgress");
    case DeploymentState::success:
        return QStringLiteral("success");
    case DeploymentState::failure:
        return QStringLiteral("failure");
    case DeploymentState::error:
        return QStringLiteral("error");
    case DeploymentState::inactive:
        return QStringLiteral("inactive");
    case DeploymentState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Compares against rawValue for each entry of allCases, so a new state must be added to that array
// too or its own text yields none. "unknown" gives the state unknown, while "Queued" gives none.
std::optional<DeploymentState> fromRawValue(QStringView text) {
    for (DeploymentState state : allCases)
        if (text == rawValue(state))
            return state;
    return std::nullopt;
}

} // namespace DeploymentStates

QJsonObject DeploymentSnapshot::toJson() const {
    QJsonObject o;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("repositoryNodeID"), repositoryNodeID);
    o.insert(QLatin1String("repositoryName"), repositoryName);
    o.insert(QLatin1String("repositoryURL"), Url::absoluteString(repositoryURL));
    o.insert(QLatin1String("environment"), environment);
    Json::insertOptional(o, "refName", refName);
    o.insert(QLatin1String("commitOID"), commitOID.text());
    Json::insertOptional(o, "creatorLogin", creatorLogin);
    o.insert(QLatin1String("state"), DeploymentStates::rawValue(state));
    // Dates are written as plain numbers, in seconds from the reference date.
    o.insert(QLatin1String("createdAt"), createdAt.timeIntervalSinceReferenceDate());
    o.insert(QLatin1String("updatedAt"), updatedAt.timeIntervalSinceReferenceDate());
    Json::insertOptional(o, "statusDescription", statusDescription);
    // Without a log URL the key is left out altogether.
    if (logURL)
        o.insert(QLatin1String("logURL"), logURL->text());
    Json::insertOptional(o, "environmentURL", environmentURL);
    return o;
}

// The result carries no last update time, so a caller that still needs the earlier one must read
// it before switching to this state, as refreshAll does.
DeploymentMonitorState DeploymentMonitorState::loading(bool hasCachedData) {
    DeploymentMonitorState s;
    s.m_kind = Kind::loading;
    s.m_hasCachedData = hasCachedData;
    return s;
}

DeploymentMonitorState DeploymentMonitorState::ready(Date lastUpdatedAt) {
    DeploymentMonitorState s;
    s.m_kind = Kind::ready;
    s.m_lastUpdatedAt = lastUpdatedAt;
    return s;
}

DeploymentMonitorState DeploymentMonitorState::stale(std::optional<Date> lastUpdatedAt, QString message) {
    DeploymentMonitorState s;
    s.m_kind = Kind::stale;
    s.m_lastUpdatedAt = lastUpdatedAt;
    s.m_message = std::move(message);
    return s;
}

DeploymentMonitorState DeploymentMonitorState::rateLimited(std::optional<Date> lastUpdatedAt, Date resetAt) {
    DeploymentMonitorState s;
    s.m_kind = Kind::rateLimited;
    s.m_lastUpdatedAt = lastUpdatedAt;
    s.m_resetAt = resetAt;
    return s;
}

// Compares just the fields that belong to the kind. A field added to a kind must be added to its
// case here, or states differing in it alone compare equal.
bool DeploymentMonitorState::operator==(const DeploymentMonitorState& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::loading:
        return m_hasCachedData == other.m_hasCachedData;
    case Kind::ready:
        return m_lastUpdatedAt == other.m_lastUpdatedAt;
    case Kind::stale:
        return m_lastUpdatedAt == other.m_lastUpdatedAt && m_message == other.m_message;
    case Kind::rateLimited:
        return m_lastUpdatedAt == other.m_lastUpdatedAt && m_resetAt == other.m_resetAt;
    case Kind::disconnected:
        break;
    }
    return true;
}

// Counts are filled in for ready alone; under the other kinds they stay 0 even when the list holds
// deployments.
AppPresentation AppPresentation::make(const DeploymentMonitorState& state,
                                      const QList<DeploymentSnapshot>& deployments) {
    AppPresentation p;
    switch (state.kind()) {
    case DeploymentMonitorState::Kind::loading:
        p.kind = Kind::loading;
        return p;
    case DeploymentMonitorState::Kind::stale:
        p.kind = Kind::stale;
        return p;
    case DeploymentMonitorState::Kind::rateLimited:
        p.kind = Kind::rateLimited;
        return p;
    case DeploymentMonitorState::Kind::disconnected:
        p.kind = Kind::disconnected;
        return p;
    case DeploymentMonitorState::Kind::ready:
        break;
    }
    p.kind = Kind::ready;
    // Success, inactive and unknown add to neither count: queued, failure, error and success give
    // 1 active and 2 failed.
    for (const auto& d : deployments) {
        if (DeploymentStates::isActive(d.state))
            ++p.activeCount;
        else if (DeploymentStates::isFailed(d.state))
            ++p.failedCount;
    }
    return p;
}
