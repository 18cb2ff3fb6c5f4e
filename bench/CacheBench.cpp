// The deployment cache on disk: save, load, and the round trip a refresh and the next start make.

#include "BenchSupport.h"
#include "Deployments/DeploymentCache.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const Date benchNow(800000000);

enum class Step { save, load, roundTrip };

void runCache(benchmark::State& state, Step step) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    // A folder that does not exist yet, as on a first start.
    JSONDeploymentCache cache(dir.filePath(QStringLiteral("Vantrel/deployments.json")));
    const DeploymentCachePayload payload{bench::snapshots(count, benchNow), benchNow};
    cache.save(payload);
    for (auto _ : state) {
        if (step != Step::load)
            cache.save(payload);
        if (step != Step::save) {
            const auto loaded = cache.load();
            if (!loaded || loaded->deployments.size() != count) {
                state.SkipWithError("the cache did not load back what was saved");
                break;
            }
            benchmark::DoNotOptimize(loaded);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_CacheSave(benchmark::State& state) {
    runCache(state, Step::save);
}
void BM_CacheLoad(benchmark::State& state) {
    runCache(state, Step::load);
}
void BM_CacheRoundTrip(benchmark::State& state) {
    runCache(state, Step::roundTrip);
}
// Reading the saved file into a QJsonDocument and nothing more: what any load on QJsonDocument
// costs before it looks at a single snapshot.
void BM_CacheJsonParseFloor(benchmark::State& state) {
    const int count = int(state.range(0));
    const QByteArray bytes = DeploymentCachePayload{bench::snapshots(count, benchNow), benchNow}.encode();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_CacheJsonParseFloor)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheSave)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheLoad)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheRoundTrip)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
