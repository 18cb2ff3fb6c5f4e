#include "Deployments/RefreshSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

RefreshSchedule RefreshSchedule::make(const std::optional<IdentityBudget>& budget, qsizetype repositoryCount,
                                      qsizetype runningCount, Date now) {
    if (repositoryCount <= 0)
        return {};

    double remaining = assumedLimit;
    double limit = assumedLimit;
    double window = assumedWindow;
    double cost = 1;
    if (budget) {
        limit = std::max(budget->limit, budget->remaining);
        cost = std::max(1.0, budget->costPerRequest);
        if (budget->resetAt > now) {
            remaining = budget->remaining;
            window = budget->resetAt - now;
        } else {
            // The hour the answers spoke of is over: a new one has begun with the whole limit.
            remaining = limit;
        }
    }
    // Spending only budgetShare of the hour's points, not of what is left, keeps the hourly total
    // at that share however the projection is repeated through the hour.
    const double spendable = remaining - (1 - budgetShare) * limit;

    const auto requests = [](qsizetype count, qsizetype batch) {
        return double((count + batch - 1) / batch);
    };
    // How many full refreshes fit before the reset beside an active-only refresh on every pass.
    const auto affordable = [&](qsizetype batch) {
        const double active =
            runningCount > 0 ? std::ceil(window / activeInterval) * requests(runningCount, batch) * cost : 0;
        return std::floor((spendable - active) / (requests(repositoryCount, batch) * cost));
    };

    const double usualCount = std::ceil(window / defaultInterval);
    if (affordable(defaultBatchSize) >= usualCount)
        return {};
    const double count = affordable(maxBatchSize);
    if (count >= usualCount)
        return {maxBatchSize, defaultInterval};
    if (count < 1)
        return {maxBatchSize, std::numeric_limits<double>::infinity()};
    return {maxBatchSize, std::max(defaultInterval, window / count)};
}
