// The answer to POST login/oauth/access_token, turned into the credential that is then stored.

#include "FuzzSupport.h"
#include "GitHub/GitHubModels.h"
#include "Platform/Core/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const auto credential = fuzz::attempt([&] {
        const GitHubOAuthResponse response = GitHubOAuthResponse::fromJson(Json::parseObject(body));
        return GitHubCredential::fromTokenResponse(response, Date(800000000));
    });
    if (!credential)
        return 0;
    // What the keyring gets must give the same credential back; never print its contents.
    const QByteArray stored = credential->toStoredData();
    const auto restored = fuzz::mustSucceed("stored credential decodes",
                                            [&] { return GitHubCredential::fromStoredData(stored); });
    fuzz::check(restored == *credential, "stored credential decodes equal");
    return 0;
}
