#include "Deployments/DeploymentList.h"

#include <QHash>
#include <algorithm>

namespace DeploymentList {

QList<DeploymentSnapshot> merged(const QList<DeploymentSnapshot>& current, QList<DeploymentSnapshot> fetched,
                                 const QSet<QString>& replacingRepositoryIDs,
                                 const QSet<QString>& succeededRepositoryIDs, bool dropUnmonitored) {
    QList<DeploymentSnapshot> list;
    list.reserve(current.size() + fetched.size());
    for (const DeploymentSnapshot& deployment : current) {
        // A full refresh lists every monitored repository, so outside that set means switched off
        // or no longer reachable.
        const bool listed = replacingRepositoryIDs.contains(deployment.repositoryNodeID);
        const bool replaced = listed && succeededRepositoryIDs.contains(deployment.repositoryNodeID);
        if (!replaced && (listed || !dropUnmonitored))
            list.append(deployment);
    }
    list.append(std::move(fetched));
    return list;
}

QList<DeploymentSnapshot> filteredAndSorted(const QList<DeploymentSnapshot>& deployments, Date now) {
    const Date completedLimit = now - completedWindow;
    const Date activeLimit = now - activeWindow;
    QList<DeploymentSnapshot> kept;
    QHash<QString, qsizetype> indexByID;
    for (const DeploymentSnapshot& deployment : deployments) {
        if (deployment.state == DeploymentState::inactive)
            continue;
        const bool active = DeploymentStates::isActive(deployment.state);
        if (deployment.updatedAt < (active ? activeLimit : completedLimit))
            continue;
        const auto known = indexByID.constFind(deployment.id);
        if (known == indexByID.cend()) {
            indexByID.insert(deployment.id, kept.size());
            kept.append(deployment);
        } else if (deployment.updatedAt > kept[*known].updatedAt) {
            kept[*known] = deployment;
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DeploymentSnapshot& a, const DeploymentSnapshot& b) {
        const bool aActive = DeploymentStates::isActive(a.state);
        const bool bActive = DeploymentStates::isActive(b.state);
        if (aActive != bActive)
            return aActive;
        return a.updatedAt > b.updatedAt;
    });
    return kept;
}

} // namespace DeploymentList
