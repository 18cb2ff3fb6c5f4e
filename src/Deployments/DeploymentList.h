#pragma once
// The two list steps of a refresh, on values only: the merge of what was fetched into the current
// list, and the filter and order every published list goes through.

#include "Deployments/DeploymentModels.h"

#include <QList>
#include <QSet>
#include <QString>

namespace DeploymentList {

inline constexpr double activeWindow = 604800;   // running deployments stay 7 days
inline constexpr double completedWindow = 86400; // every other one 24 hours

// The current list without the repositories that were replaced (listed and fetched), and with
// dropUnmonitored also without those the refresh no longer lists; then the fetched snapshots.
QList<DeploymentSnapshot> merged(const QList<DeploymentSnapshot>& current, QList<DeploymentSnapshot> fetched,
                                 const QSet<QString>& replacingRepositoryIDs,
                                 const QSet<QString>& succeededRepositoryIDs, bool dropUnmonitored);

// Inactive ones and those older than their window dropped, one per ID (the strictly newest, the
// first on equal times), running ones first, then newest first.
QList<DeploymentSnapshot> filteredAndSorted(QList<DeploymentSnapshot> deployments, Date now);

} // namespace DeploymentList
