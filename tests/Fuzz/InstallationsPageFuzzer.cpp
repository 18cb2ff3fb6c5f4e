// One page of GET /user/installations.

#include "FuzzSupport.h"
#include "GitHub/GitHubClient.h"

// Hands raw bytes to the page decoder; attempt absorbs an AppError, while any other exception
// escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    fuzz::attempt([&] { return GitHubClient::decodeInstallationsPage(body); });
    return 0;
}
