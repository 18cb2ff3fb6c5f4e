// The persisted account list ("github.accounts").

#include "FuzzSupport.h"
#include "GitHub/GitHubModels.h"

// Decodes arbitrary bytes as an account list and stops if they are rejected. An accepted list must
// survive encoding and a second decoding unchanged, so nothing the decoder lets in is lost on
// saving.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray stored = fuzz::bytes(data, size);
    const auto accounts = fuzz::attempt([&] { return GitHubAccount::decodeList(stored); });
    if (!accounts)
        return 0;
    const QByteArray again = GitHubAccount::encodeList(*accounts);
    const auto restored =
        fuzz::mustSucceed("re-encoded accounts decode", [&] { return GitHubAccount::decodeList(again); });
    fuzz::check(restored == *accounts, "re-encoded accounts decode equal",
                [&] { return QString::fromUtf8(again); });
    return 0;
}
