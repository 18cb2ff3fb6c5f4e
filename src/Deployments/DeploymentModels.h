#pragma once
// The values the deployment subsystem passes around.

#include "Platform/Core/CompactText.h"
#include "Platform/Core/Date.h"
#include "Platform/Core/WrittenUrl.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>

enum class DeploymentState {
    queued,
    pending,
    waiting,
    inProgress,
    success,
    failure,
    error,
    inactive,
    unknown
};

namespace DeploymentStates {

inline constexpr std::array<DeploymentState, 9> allCases = {
    DeploymentState::queued,     DeploymentState::pending,  DeploymentState::waiting,
    DeploymentState::inProgress, DeploymentState::success,  DeploymentState::failure,
    DeploymentState::error,      DeploymentState::inactive, DeploymentState::unknown};

// GitHub's word for a deployment or status state, in any case; never fails.
DeploymentState fromGitHubState(const std::optional<QString>& text);
// Exactly one of the nine raw values, case-sensitive.
std::optional<DeploymentState> fromRawValue(QStringView rawValue);
QString rawValue(DeploymentState state);

constexpr bool isActive(DeploymentState s) {
    return s == DeploymentState::queued || s == DeploymentState::pending || s == DeploymentState::waiting ||
           s == DeploymentState::inProgress;
}
constexpr bool isFailed(DeploymentState s) {
    return s == DeploymentState::failure || s == DeploymentState::error;
}
constexpr bool isSucceeded(DeploymentState s) {
    return s == DeploymentState::success;
}

} // namespace DeploymentStates

struct DeploymentSnapshot {
    QString id;
    QString repositoryNodeID;
    QString repositoryName;
    QUrl repositoryURL;
    QString environment;
    std::optional<QString> refName;
    CompactText commitOID; // one per deployment: one byte a character
    std::optional<QString> creatorLogin;
    DeploymentState state = DeploymentState::unknown;
    Date createdAt;
    Date updatedAt;
    std::optional<QString> statusDescription;
    std::optional<WrittenUrl> logURL; // one per deployment: kept as text
    std::optional<QUrl> environmentURL;

    bool operator==(const DeploymentSnapshot&) const = default;

    QJsonObject toJson() const;
    // Throws DecodingError. The same decoder as the cache file's (SavedSnapshotDecoder.cpp).
    static DeploymentSnapshot fromJson(const QJsonObject& object, const QString& path = {});
};

struct DeploymentRateLimit {
    int cost = 0;
    int remaining = 0;
    Date resetAt;
    bool operator==(const DeploymentRateLimit&) const = default;
};

struct DeploymentFetchResult {
    QList<DeploymentSnapshot> deployments;
    DeploymentRateLimit rateLimit;
    // GitHub refused the repositories from this index on because the rate limit ran out; the
    // deployments are those of the ones before.
    std::optional<qsizetype> refusedFrom;
};

class DeploymentMonitorState {
public:
    enum class Kind { loading, ready, stale, rateLimited, disconnected };

    static DeploymentMonitorState loading(bool hasCachedData);
    static DeploymentMonitorState ready(Date lastUpdatedAt);
    static DeploymentMonitorState stale(std::optional<Date> lastUpdatedAt, QString message);
    static DeploymentMonitorState rateLimited(std::optional<Date> lastUpdatedAt, Date resetAt);
    static DeploymentMonitorState disconnected() { return {}; }

    Kind kind() const { return m_kind; }
    bool hasCachedData() const { return m_hasCachedData; }
    // ready: always present; stale and rateLimited: optional; others: none.
    std::optional<Date> lastUpdatedAt() const { return m_lastUpdatedAt; }
    const QString& message() const { return m_message; }
    Date resetAt() const { return m_resetAt; }

    bool operator==(const DeploymentMonitorState& other) const;

private:
    Kind m_kind = Kind::disconnected;
    bool m_hasCachedData = false;
    std::optional<Date> m_lastUpdatedAt;
    QString m_message;
    Date m_resetAt;
};

struct AppPresentation {
    enum class Kind { disconnected, loading, ready, stale, rateLimited };
    Kind kind = Kind::disconnected;
    int activeCount = 0; // ready only
    int failedCount = 0; // ready only
    bool operator==(const AppPresentation&) const = default;

    static AppPresentation make(const DeploymentMonitorState& state,
                                const QList<DeploymentSnapshot>& deployments);
};
