// The answer to POST login/device/code.

#include "FuzzSupport.h"
#include "GitHub/GitHubModels.h"
#include "Platform/Core/Json.h"

// Parses the bytes as a device authorization and drops the result, so rejected and accepted input
// both end normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    fuzz::attempt([&] { return DeviceAuthorization::fromJson(Json::parseObject(body)); });
    return 0;
}
