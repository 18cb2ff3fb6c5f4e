#include "GitHub/CachedCredentialStore.h"

void CachedCredentialStore::save(const GitHubCredential& credential, qint64 accountID) {
    // Whatever the store holds after a failed write is unknown: read it again next time.
    m_known.remove(accountID);
    m_inner.save(credential, accountID);
    m_known.insert(accountID, credential);
}

std::optional<GitHubCredential> CachedCredentialStore::load(qint64 accountID) {
    const auto known = m_known.constFind(accountID);
    if (known != m_known.cend())
        return *known;
    std::optional<GitHubCredential> loaded = m_inner.load(accountID);
    m_known.insert(accountID, loaded);
    return loaded;
}

void CachedCredentialStore::deleteCredential(qint64 accountID) {
    m_known.remove(accountID);
    m_inner.deleteCredential(accountID);
    m_known.insert(accountID, std::nullopt);
}
