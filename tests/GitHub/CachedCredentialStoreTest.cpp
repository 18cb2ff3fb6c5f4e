/*
 * Checks a credential cache layered over a fake keyring, using the fake's load counter to tell a
 * remembered answer from a fresh read. One test covers reads, saves and deletes that succeed; the
 * other switches failures on and off around single calls to see what the cache still believes
 * afterwards.
 */
#include "GitHub/CachedCredentialStore.h"

#include "Support/FakeCredentialStore.h"

#include <gtest/gtest.h>

namespace {

GitHubCredential credential(const QString& token) {
    return GitHubCredential{token, std::nullopt, std::nullopt, std::nullopt};
}

TEST(CachedCredentialStore, ReadsEachAccountOnceAndFollowsItsOwnWrites) {
    test::FakeCredentialStore keyring;
    keyring.put(1, credential("ghu_one"));
    CachedCredentialStore store(keyring);

    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(store.load(1)->accessToken, "ghu_one");
        EXPECT_FALSE(store.load(2)); // nothing stored is remembered too
    }
    // Six loads reach the keyring twice: once for account 1 and once for the empty account 2.
    EXPECT_EQ(keyring.loads, 2);

    store.save(credential("ghu_refreshed"), 1);
    EXPECT_EQ(store.load(1)->accessToken, "ghu_refreshed");
    EXPECT_EQ(keyring.peek(1)->accessToken, "ghu_refreshed");
    store.save(credential("ghu_two"), 2);
    EXPECT_EQ(store.load(2)->accessToken, "ghu_two");
    store.deleteCredential(1);
    EXPECT_FALSE(store.load(1));
    EXPECT_FALSE(keyring.peek(1));
    // Still 2, so the loads after each save and the delete were answered from memory.
    EXPECT_EQ(keyring.loads, 2);
}

TEST(CachedCredentialStore, FailuresAreNotRemembered) {
    test::FakeCredentialStore keyring;
    keyring.put(1, credential("ghu_one"));
    CachedCredentialStore store(keyring);

    keyring.failLoad = true; // a locked keyring: asked again next time
    EXPECT_THROW(store.load(1), CredentialStoreError);
    keyring.failLoad = false;
    EXPECT_EQ(store.load(1)->accessToken, "ghu_one");

    // A write that fails leaves the stored item unknown, so it is read again.
    keyring.failSave = true;
    EXPECT_THROW(store.save(credential("ghu_new"), 1), CredentialStoreError);
    keyring.failSave = false;
    // Counted after the failed save, so the difference below belongs to the next load alone.
    const int loads = keyring.loads;
    EXPECT_EQ(store.load(1)->accessToken, "ghu_one");
    EXPECT_EQ(keyring.loads, loads + 1);

    keyring.failDelete = true; // the account stays, and so does its credential
    EXPECT_THROW(store.deleteCredential(1), CredentialStoreError);
    keyring.failDelete = false;
    // Checks only the value, so either a kept entry or a fresh read passes.
    EXPECT_EQ(store.load(1)->accessToken, "ghu_one");
}

} // namespace
