// The cache file as it may be found on disk: truncated, edited, from another version.

#include "Deployments/DeploymentCache.h"
#include "FuzzSupport.h"
#include "Platform/Json.h"

namespace {

// The file read the plain way, through a QJsonDocument and the snapshot's own decoder: the
// streaming decode must agree with it on every file it accepts.
DeploymentCachePayload treeDecode(const QByteArray& file) {
    const Json::ObjectReader root(Json::parseObject(file));
    DeploymentCachePayload payload;
    const QJsonArray array = root.array(QLatin1StringView("deployments"));
    for (qsizetype i = 0; i < array.size(); ++i)
        payload.deployments.append(
            DeploymentSnapshot::fromJson(Json::element(array, i, QStringLiteral("deployments")).raw(),
                                         root.pathOf(i, QLatin1StringView("deployments"))));
    payload.savedAt = root.date(QLatin1StringView("savedAt"));
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file = fuzz::bytes(data, size);
    const auto payload = fuzz::attempt([&] { return DeploymentCachePayload::decode(file); });
    if (!payload)
        return 0;
    const auto tree = fuzz::mustSucceed("what the streaming decode accepts, the tree decode accepts",
                                        [&] { return treeDecode(file); });
    fuzz::check(tree == *payload, "both decodes read the same payload",
                [&] { return QString::fromUtf8(file); });
    const QByteArray again = payload->encode();
    const auto reloaded =
        fuzz::mustSucceed("re-encoded cache decodes", [&] { return DeploymentCachePayload::decode(again); });
    fuzz::check(reloaded == *payload, "re-encoded cache decodes equal",
                [&] { return QString::fromUtf8(again); });
    fuzz::check(reloaded.encode() == again, "cache encoding is stable",
                [&] { return QString::fromUtf8(again); });
    return 0;
}
