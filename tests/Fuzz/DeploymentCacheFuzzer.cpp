// The cache file as it may be found on disk: truncated, edited, from another version.

#include "Deployments/DeploymentCache.h"
#include "FuzzSupport.h"

// Decodes arbitrary bytes as a cache file and, if they are accepted, requires the payload to come
// back equal after encoding and decoding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file = fuzz::bytes(data, size);
    const auto payload = fuzz::attempt([&] { return DeploymentCachePayload::decode(file); });
    if (!payload)
        return 0;
    const QByteArray again = payload->encode();
    const auto reloaded =
        fuzz::mustSucceed("re-encoded cache decodes", [&] { return DeploymentCachePayload::decode(again); });
    fuzz::check(reloaded == *payload, "re-encoded cache decodes equal",
                [&] { return QString::fromUtf8(again); });
    // Compares bytes as well, which catches encoding differences that payload equality would not
    // see.
    fuzz::check(reloaded.encode() == again, "cache encoding is stable",
                [&] { return QString::fromUtf8(again); });
    return 0;
}
