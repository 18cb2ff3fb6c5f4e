#pragma once
// What `vantrel status` and the D-Bus interface tell about the running (or last saved) state:
// one value, with its plain line, its JSON object and the waybar module's JSON.

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentModels.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

struct StatusReport {
    Q_DECLARE_TR_FUNCTIONS(StatusReport)
public:
    enum class Source { live, saved };

    QString state; // loading, ready, stale, rateLimited, disconnected
    QString statusText;
    uint activeCount = 0;
    uint failedCount = 0;
    Source source = Source::live;
    std::optional<Date> savedAt; // saved only
    QJsonArray deployments;      // newest first

    static QString stateName(DeploymentMonitorState::Kind kind);
    // The log, else the environment, else the repository's deployments page.
    static QUrl url(const DeploymentSnapshot& deployment);
    static QJsonArray deploymentsJson(const QList<DeploymentSnapshot>& deployments);
    static uint activeIn(const QList<DeploymentSnapshot>& deployments);
    static uint failedIn(const QList<DeploymentSnapshot>& deployments);

    // The running app's own state.
    static StatusReport live(const DeploymentMonitorState& state,
                             const QList<DeploymentSnapshot>& deployments);
    // The cache file as the app would show it when started now: kept and ordered, and stale.
    static StatusReport saved(const DeploymentCachePayload& payload, Date now);

    // The status text, and the counts when not zero.
    QString line() const;
    QJsonObject toJson() const;
    // waybar's custom module: text, tooltip, class, alt. waybar reads text and tooltip as Pango
    // markup, so everything from GitHub in them is escaped.
    QJsonObject waybar() const;
};
