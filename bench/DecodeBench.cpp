// Decoding one GraphQL answer of 20 repositories × 20 deployments into snapshots, against
// parsing the same bytes into a QJsonDocument and nothing else: the floor any decoder on
// QJsonDocument stands on.

#include "BenchSupport.h"
#include "Deployments/DeploymentClient.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {

const Date benchNow(800000000);

const QByteArray& batchAnswer() {
    static const QByteArray body = bench::graphQLAnswer(0, 20, 20, benchNow);
    return body;
}

void BM_GraphQLJsonParseFloor(benchmark::State& state) {
    const QByteArray& body = batchAnswer();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(body);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_GraphQLJsonParseFloor)->Unit(benchmark::kMicrosecond);

void BM_GraphQLDecodeBatch(benchmark::State& state) {
    const QByteArray& body = batchAnswer();
    for (auto _ : state) {
        DeploymentFetchResult result = DeploymentClient::decodeBatch(body);
        if (result.deployments.size() != 400) {
            state.SkipWithError("the answer did not decode into 400 snapshots");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_GraphQLDecodeBatch)->Unit(benchmark::kMicrosecond);

} // namespace
