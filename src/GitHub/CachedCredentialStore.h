#pragma once
// The credentials read once from the store behind it and kept in memory: a polling pass asks
// for every account's token, and each read of the keyring wakes its daemon and the bus. Writes
// and deletions go through at once and update the copy; a failed read is not remembered.

#include "GitHub/CredentialStore.h"

#include <QHash>
#include <optional>

class CachedCredentialStore final : public CredentialStoring {
public:
    explicit CachedCredentialStore(CredentialStoring& inner) : m_inner(inner) {}

    void save(const GitHubCredential& credential, qint64 accountID) override;
    std::optional<GitHubCredential> load(qint64 accountID) override;
    void deleteCredential(qint64 accountID) override;

private:
    CredentialStoring& m_inner;
    QHash<qint64, std::optional<GitHubCredential>> m_known; // none: the store holds nothing
};
