/*
 * Merges a fetch into the list held so far, and reduces a list to recent deployments in display
 * order. merged neither sorts nor removes duplicates; filteredAndSorted does both. They work on
 * their arguments alone and share no state.
 */
#include "Deployments/DeploymentList.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <vector>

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
        // A repository that was asked for but failed keeps its old entries. If A and B were asked
        // for and only A succeeded, A's old entries go and B's stay; those of C, not asked for, go
        // only with dropUnmonitored.
        const bool replaced = listed && succeededRepositoryIDs.contains(deployment.repositoryNodeID);
        if (!replaced && (listed || !dropUnmonitored))
            list.append(deployment);
    }
    list.append(std::move(fetched));
    return list;
}

QList<DeploymentSnapshot> filteredAndSorted(QList<DeploymentSnapshot> deployments, Date now) {
    const Date completedLimit = now - completedWindow;
    const Date activeLimit = now - activeWindow;
    QList<DeploymentSnapshot> kept;
    QHash<QString, qsizetype> indexByID;
    indexByID.reserve(deployments.size());
    // The input is ours: the kept snapshots are moved out of it, not copied.
    for (DeploymentSnapshot& deployment : deployments) {
        if (deployment.state == DeploymentState::inactive)
            continue;
        const bool active = DeploymentStates::isActive(deployment.state);
        if (deployment.updatedAt < (active ? activeLimit : completedLimit))
            continue;
        const auto known = indexByID.constFind(deployment.id);
        if (known == indexByID.cend()) {
            // Comes before the append: the move may empty the ID, and the size is still the new
            // element's position.
            indexByID.insert(deployment.id, kept.size());
            kept.append(std::move(deployment));
        } else if (deployment.updatedAt > kept[*known].updatedAt) {
            // The newer one takes over the same slot, so the stored index stays right. On equal
            // times the first one met stays.
            kept[*known] = std::move(deployment);
        }
    }
    // Sorted by position: moving whole snapshots around in a sort costs more than the rest.
    std::vector<qsizetype> order(size_t(kept.size()));
    std::iota(order.begin(), order.end(), 0);
    // Active deployments come first, then the latest update; ties keep their input order.
    std::stable_sort(order.begin(), order.end(), [&kept](qsizetype a, qsizetype b) {
        const bool aActive = DeploymentStates::isActive(kept[a].state);
        const bool bActive = DeploymentStates::isActive(kept[b].state);
        if (aActive != bActive)
            return aActive;
        return kept[a].updatedAt > kept[b].updatedAt;
    });
    QList<DeploymentSnapshot> sorted;
    sorted.reserve(kept.size());
    // Each position occurs once in order, so no snapshot is moved from twice.
    for (const qsizetype index : order)
        sorted.append(std::move(kept[index]));
    return sorted;
}

} // namespace DeploymentList
