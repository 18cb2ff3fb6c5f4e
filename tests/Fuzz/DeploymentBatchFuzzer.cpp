// The GraphQL deployment answer, and the way its snapshots go on to the cache file.

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentClient.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const auto result = fuzz::attempt([&] { return DeploymentClient::decodeBatch(body); });
    if (!result)
        return 0;
    // Whatever GitHub's answer held is published and saved; the next start must read it back.
    const DeploymentCachePayload saved{result->deployments, Date(800000000)};
    const QByteArray file = saved.encode();
    const auto loaded =
        fuzz::mustSucceed("saved snapshots decode", [&] { return DeploymentCachePayload::decode(file); });
    fuzz::check(loaded == saved, "saved snapshots decode equal", [&] { return QString::fromUtf8(file); });
    return 0;
}
