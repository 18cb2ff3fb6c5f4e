#pragma once
// How often one identity's repositories get a full refresh, and how many go into one query, so
// that polling stays within GitHub's hourly GraphQL budget. A pure function of values: what the
// identity's last answers said of its points, how many repositories it watches and how many of
// them have a running deployment.

#include "Platform/Core/Date.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <optional>

// What GitHub last reported of one identity's points (the answers' rateLimit), as the monitor
// keeps it between passes.
struct IdentityBudget {
    double remaining = 0;
    Date resetAt;
    // The hour's points as far as the answers show them: the most remaining + cost seen (the
    // query carries no limit). Never below remaining.
    double limit = 0;
    // Points one request costs, as the answers report it (GitHub's formula: 1 for up to 100
    // repositories with 20 deployments each).
    double costPerRequest = 1;
    bool operator==(const IdentityBudget&) const = default;
};

struct RefreshSchedule {
    // The usual schedule: 20 repositories a query, a full refresh every 30 s.
    static constexpr qsizetype defaultBatchSize = 20;
    static constexpr qsizetype maxBatchSize = 100; // what nodes(ids:) takes at most
    static constexpr double defaultInterval = 30;
    static constexpr double activeInterval = 5;
    // Share of the hour's points polling may spend; the rest stays for other tools of the user
    // and for the refresh button.
    static constexpr double budgetShare = 0.8;
    // Assumed while no answer has said otherwise: GitHub's hour, just begun.
    static constexpr double assumedLimit = 5000;
    static constexpr double assumedWindow = 3600;

    qsizetype batchSize = defaultBatchSize;
    // Seconds between two full refreshes; infinity: none before the budget's reset.
    double fullRefreshInterval = defaultInterval;
    bool operator==(const RefreshSchedule&) const = default;

    bool isStretched() const { return fullRefreshInterval > defaultInterval; }

    // The usual schedule while it fits within budgetShare of the hour's points, both of what is
    // left before the reset and of a whole hour (active-only refreshes every 5 s counted in); else
    // 100 repositories a query; else that, with the full refreshes spread out until the projected
    // spend fits. Active-only refreshes are never held back: they are what the user waits for.
    static RefreshSchedule make(const std::optional<IdentityBudget>& budget, qsizetype repositoryCount,
                                qsizetype runningCount, Date now);
};

// For the panel: the fewest points any identity has left this hour (none while nothing is known,
// or without a limit), and the full-refresh interval the last pass went by.
struct BudgetSummary {
    Q_DECLARE_TR_FUNCTIONS(BudgetSummary)
public:
    std::optional<int> pointsLeft;
    double interval = RefreshSchedule::defaultInterval;
    bool operator==(const BudgetSummary&) const = default;

    // The points left this hour and, when the schedule had to stretch, how often the full list is
    // refreshed, a line each; empty when there is nothing to say. The panel's footer and the
    // General pane show it.
    QString text() const;
};
