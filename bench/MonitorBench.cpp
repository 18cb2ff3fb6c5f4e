// The monitor's merge and filteredAndSorted, the list work of every refresh.

#include "BenchSupport.h"
#include "Deployments/DeploymentMonitor.h"

#include <QSet>
#include <benchmark/benchmark.h>

namespace {

const Date benchNow(800000000);

QSet<QString> repositoryIDs(const QList<DeploymentSnapshot>& deployments, bool activeOnly) {
    QSet<QString> ids;
    for (const auto& d : deployments) {
        if (!activeOnly || DeploymentStates::isActive(d.state))
            ids.insert(d.repositoryNodeID);
    }
    return ids;
}

// Full refresh: every repository comes back and replaces its old snapshots. Active-only: only the
// repositories with something running come back; everything else is carried over and de-duplicated.
void runMerge(benchmark::State& state, bool activeOnly) {
    const int count = int(state.range(0));
    // The list published 30 s ago, and what GitHub answers now.
    const QList<DeploymentSnapshot> current =
        DeploymentMonitor::filteredAndSorted(bench::snapshots(count, benchNow - 30), benchNow - 30);
    QList<DeploymentSnapshot> fetched = bench::snapshots(count, benchNow);
    const QSet<QString> replacing = repositoryIDs(current, activeOnly);
    if (activeOnly)
        fetched.removeIf(
            [&](const DeploymentSnapshot& d) { return !replacing.contains(d.repositoryNodeID); });
    const QSet<QString>& succeeded = replacing;
    qsizetype published = 0;
    for (auto _ : state) {
        // The monitor moves what it fetched into the merge; a copy of its own stands in for that.
        state.PauseTiming();
        QList<DeploymentSnapshot> answer = fetched;
        answer.detach();
        state.ResumeTiming();
        QList<DeploymentSnapshot> updated = DeploymentMonitor::filteredAndSorted(
            DeploymentMonitor::merged(current, std::move(answer), replacing, succeeded, !activeOnly),
            benchNow);
        published = updated.size();
        benchmark::DoNotOptimize(updated);
    }
    if (published == 0)
        state.SkipWithError("the merge published nothing");
    state.counters["published"] = double(published);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_MonitorMergeFull(benchmark::State& state) {
    runMerge(state, false);
}
void BM_MonitorMergeActiveOnly(benchmark::State& state) {
    runMerge(state, true);
}
// What touching every snapshot once costs at each size, with no monitor logic: a copy of the
// published list and its destruction. Its growth per item is the memory hierarchy's (the list
// leaves the CPU caches between 2,000 and 20,000), the floor of any pass over the list.
void BM_ListCopyFloor(benchmark::State& state) {
    const int count = int(state.range(0));
    const QList<DeploymentSnapshot> published =
        DeploymentMonitor::filteredAndSorted(bench::snapshots(count, benchNow), benchNow);
    for (auto _ : state) {
        QList<DeploymentSnapshot> copy = published;
        copy.detach();
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

BENCHMARK(BM_ListCopyFloor)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorMergeFull)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorMergeActiveOnly)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
