#include "Deployments/RefreshSchedule.h"

#include <QStringList>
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
    const auto activeRequests = [&](qsizetype batch) {
        return runningCount > 0 ? requests(runningCount, batch) : 0;
    };
    // How many full refreshes fit before the reset beside an active-only refresh on every pass.
    const auto affordable = [&](qsizetype batch) {
        const double active = std::ceil(window / activeInterval) * activeRequests(batch) * cost;
        return std::floor((spendable - active) / (requests(repositoryCount, batch) * cost));
    };
    // The shortest interval whose spend over a whole hour stays within the share of the limit.
    // Without it, an hour begun frugally would be spent down to the reserve in its last minutes.
    const double hourShare = budgetShare * limit;
    const auto hourlyInterval = [&](qsizetype batch) {
        const double left = hourShare - 3600 / activeInterval * activeRequests(batch) * cost;
        return left > 0 ? requests(repositoryCount, batch) * cost * 3600 / left : 0;
    };

    const double usualCount = std::ceil(window / defaultInterval);
    if (affordable(defaultBatchSize) >= usualCount && hourlyInterval(defaultBatchSize) <= defaultInterval)
        return {};
    const double count = affordable(maxBatchSize);
    if (count < 1)
        return {maxBatchSize, std::numeric_limits<double>::infinity()};
    const double interval =
        std::max({defaultInterval, count >= usualCount ? 0 : window / count, hourlyInterval(maxBatchSize)});
    return {maxBatchSize, interval};
}

QString BudgetSummary::text() const {
    QStringList lines;
    if (pointsLeft)
        lines.append(tr("%L1 GitHub points left this hour").arg(*pointsLeft));
    if (std::isinf(interval)) {
        lines.append(tr("Full refresh when GitHub's limit resets, to stay within it"));
    } else if (interval > RefreshSchedule::defaultInterval) {
        const int seconds = int(std::ceil(interval));
        const QString every = seconds < 120 ? tr("%1 s").arg(seconds) : tr("%1 min").arg((seconds + 59) / 60);
        lines.append(tr("Full refresh every %1 to stay within GitHub's limit").arg(every));
    }
    return lines.join(QLatin1Char('\n'));
}
