// The credential JSON read back from the Secret Service.

#include "FuzzSupport.h"
#include "GitHub/GitHubModels.h"

// Decodes the input as a stored credential and, when it is accepted, encodes, decodes and encodes
// it again, requiring an equal credential and identical bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray stored = fuzz::bytes(data, size);
    const auto credential = fuzz::attempt([&] { return GitHubCredential::fromStoredData(stored); });
    if (!credential)
        return 0;
    const QByteArray again = credential->toStoredData();
    const auto restored = fuzz::mustSucceed("re-stored credential decodes",
                                            [&] { return GitHubCredential::fromStoredData(again); });
    fuzz::check(restored == *credential, "re-stored credential decodes equal");
    // Byte equality catches an encoding that varies while the decoded values still compare equal.
    fuzz::check(restored.toStoredData() == again, "credential encoding is stable");
    return 0;
}
