/*
 * Pins down how a refresh schedule follows from GitHub's rate limit. A table feeds budgets and
 * repository counts to RefreshSchedule::make and compares batch size and interval. A simulation
 * then replays a whole hour, letting the schedule's own spending lower the budget it is computed
 * from next, and checks the total and the longest gap. The last test covers the text shown for
 * such a budget.
 */
#include "Deployments/RefreshSchedule.h"

#include <QLocale>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const Date now(800000000);
constexpr double never = std::numeric_limits<double>::infinity();

IdentityBudget budget(double remaining, double secondsToReset, double limit = 5000, double cost = 1) {
    return IdentityBudget{remaining, now + secondsToReset, limit, cost};
}

struct Case {
    const char* name;
    std::optional<IdentityBudget> budget;
    qsizetype repositories;
    qsizetype running;
    // The rows expect 20 while the usual schedule fits the budget, and 100 once it doesn't. 600
    // repositories with one running cost 30 x 120 + 720 = 4,320 points an hour at 20 a query, over
    // the 4,000 available.
    qsizetype batchSize;
    // Seconds between full refreshes. 5,000 repositories at 100 a query cost 50 points; one
    // running takes 720 of the hour's 4,000, and the 3,280 left pay for 65 whole refreshes, so
    // 3600 / 65. With 2,500 points and 1,800 s left, 1,000 are held back and 1,500 buy 30
    // refreshes, one every 60 s.
    double interval;
};

// Spend per hour, for reading the rows: a full refresh costs one point per query, an
// active-only refresh every 5 s one point per query too.
const Case cases[] = {
    {"nothing known yet, 100 repositories: the usual schedule", std::nullopt, 100, 0, 20, 30},
    {"fresh hour, 100 repositories, one running (600 + 720)", budget(4999, 3600), 100, 1, 20, 30},
    {"600 repositories still fit at 20 a query (3,600)", budget(4999, 3600), 600, 0, 20, 30},
    {"600 with one running do not (4,320): 100 a query", budget(4999, 3600), 600, 1, 100, 30},
    {"800 repositories (4,800 at 20 a query): 100 a query, still every 30 s", budget(4999, 3600), 800, 0, 100,
     30},
    {"1,000 repositories, one running (1,200 + 720)", budget(4999, 3600), 1000, 1, 100, 30},
    {"5,000 repositories: 80 refreshes of 50 points fit the hour's 4,000", budget(5000, 3600), 5000, 0, 100,
     45},
    {"5,000 with one running: 65 refreshes beside 720 active ones", budget(5000, 3600), 5000, 1, 100,
     3600.0 / 65},
    {"half an hour and half the points left: 1,500 over 1,800 s", budget(2500, 1800), 5000, 0, 100, 60},
    {"another tool spent the hour: what is left is the reserve", budget(1000, 1800), 5000, 0, 100, never},
    {"the reserve holds for 20 repositories too", budget(900, 1800), 20, 0, 100, never},
    {"exhausted: nothing before the reset", budget(0, 600), 1000, 1, 100, never},
    {"the reset has passed: a new hour with the limit seen", budget(3, -10), 5000, 0, 100, 45},
    {"without a limit (Enterprise): always the usual schedule", budget(INT_MAX, 0, INT_MAX), 5000, 3, 20, 30},
    {"a query costing 2 points doubles the spend (1,000: 2,400)", budget(4998, 3600, 5000, 2), 1000, 0, 100,
     30},
    {"a limit of 10,000 leaves room for the usual schedule at 1,000", budget(9999, 3600, 10000), 1000, 0, 20,
     30},
    {"no repositories: nothing to stretch", budget(0, 600), 0, 0, 20, 30},
    {"late in a frugal hour: the usual schedule only if it fits a whole hour", budget(4000, 600), 1000, 0,
     100, 30},
    {"...and no faster than a whole hour allows", budget(4900, 600), 5000, 0, 100, 45},
    {"the last seconds of the hour still afford one more refresh", budget(1100, 20), 5000, 0, 100, 45},
    {"...but not when it would dig into the reserve", budget(1040, 20), 5000, 0, 100, never},
};

TEST(RefreshSchedule, FollowsTheBudgetTable) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefreshSchedule schedule = RefreshSchedule::make(c.budget, c.repositories, c.running, now);
        EXPECT_EQ(schedule.batchSize, c.batchSize);
        // Infinity needs its own branch: EXPECT_NEAR would subtract infinity from infinity, get
        // NaN and fail.
        if (std::isinf(c.interval))
            EXPECT_TRUE(std::isinf(schedule.fullRefreshInterval)) << schedule.fullRefreshInterval;
        else
            EXPECT_NEAR(schedule.fullRefreshInterval, c.interval, 1e-9);
        // Stretching is about the interval alone. A row with batches of 100 at 30 s is not
        // stretched, one that waits for the reset is.
        EXPECT_EQ(schedule.isStretched(), c.interval > 30);
    }
}

// Applying the schedule pass after pass, spending what it plans, must end the hour within the
// share of the limit, at every size, and never run dry.
TEST(RefreshSchedule, RepeatedThroughAnHourSpendsAtMostTheShare) {
    for (const qsizetype repositories : {100, 1000, 5000, 20000}) {
        for (const qsizetype running : {0, 1, 150}) {
            SCOPED_TRACE(testing::Message() << repositories << " repositories, " << running << " running");
            // The reset time stays put while the simulated time moves on, so each step plans for a
            // shorter rest of the hour with the points then left.
            IdentityBudget b = budget(5000, 3600);
            double spent = 0;
            std::optional<Date> lastFull;
            double longestGap = 0;
            for (double t = 0; t < 3600; t += RefreshSchedule::activeInterval) {
                const Date at = now + t;
                const RefreshSchedule s = RefreshSchedule::make(b, repositories, running, at);
                // Rounds up to whole queries, at one point each: 150 running ones take 8 queries
                // of 20 or 2 of 100.
                const auto queries = [&](qsizetype n) { return double((n + s.batchSize - 1) / s.batchSize); };
                double cost = 0;
                // The first step has no earlier full refresh and so makes one. With an infinite
                // interval this comparison stays false later on.
                if (!lastFull || at - *lastFull >= s.fullRefreshInterval) {
                    if (lastFull)
                        longestGap = std::max(longestGap, at - *lastFull);
                    lastFull = at;
                    cost = queries(repositories);
                } else if (running > 0) {
                    cost = queries(running);
                }
                b.remaining -= cost;
                spent += cost;
                ASSERT_GT(b.remaining, 0);
            }
            EXPECT_LE(spent, 5000 * RefreshSchedule::budgetShare);
            // Longer gaps are accepted as the count grows; 20,000 repositories are held to the
            // spending limit alone.
            if (repositories <= 1000) {
                EXPECT_LE(longestGap, 60);
            } else if (repositories <= 5000) {
                EXPECT_LE(longestGap, 300);
            }
        }
    }
}

TEST(BudgetSummary, SaysThePointsLeftAndAStretchedSchedule) {
    using Summary = BudgetSummary;
    // The default locale is process-wide and decides the separator in 4,210, so it is pinned for
    // the rows and put back at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        // The second value is the interval in seconds: 30 adds no line, 118.5 reads 119 s, 120
        // reads 2 min, 301 rounds up to 6 min, and infinity points to the reset.
        Summary summary;
        QString text;
    } cases[] = {
        {Summary{std::nullopt, 30}, ""},
        {Summary{4210, 30}, "4,210 GitHub points left this hour"},
        {Summary{3100, 45},
         "3,100 GitHub points left this hour\nFull refresh every 45 s to stay within GitHub's limit"},
        {Summary{2000, 118.5},
         "2,000 GitHub points left this hour\nFull refresh every 119 s to stay within GitHub's limit"},
        {Summary{2000, 120},
         "2,000 GitHub points left this hour\nFull refresh every 2 min to stay within GitHub's limit"},
        {Summary{std::nullopt, 301}, "Full refresh every 6 min to stay within GitHub's limit"},
        {Summary{990, std::numeric_limits<double>::infinity()},
         "990 GitHub points left this hour\nFull refresh when GitHub's limit resets, to stay within it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.summary.text(), c.text);
    QLocale::setDefault(previous);
}

} // namespace
