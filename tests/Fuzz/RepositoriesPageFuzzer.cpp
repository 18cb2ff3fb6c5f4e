// One page of GET /user/installations/{id}/repositories.

#include "FuzzSupport.h"
#include "GitHub/GitHubClient.h"

// Drops the decoded page: a refusal by AppError passes, any other exception escapes and stops the
// run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    fuzz::attempt([&] { return GitHubClient::decodeRepositoriesPage(body); });
    return 0;
}
