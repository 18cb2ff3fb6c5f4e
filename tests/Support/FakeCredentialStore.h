#pragma once
// An in-memory credential store that keeps the stored form, as the Secret Service does, and
// fails on demand.

#include "GitHub/CredentialStore.h"

#include <QHash>
#include <optional>

namespace test {

class FakeCredentialStore final : public CredentialStoring {
public:
    // The error an operation throws while its switch is on.
    static CredentialStoreError failure() {
        return CredentialStoreError::keychain(5, "The keyring is locked.");
    }

    void save(const GitHubCredential& credential, qint64 accountID) override {
        ++saves;
        if (failSave)
            throw failure();
        m_items.insert(accountID, credential.toStoredData());
    }
    std::optional<GitHubCredential> load(qint64 accountID) override {
        ++loads;
        if (failLoad)
            throw failure();
        const auto found = m_items.constFind(accountID);
        if (found == m_items.constEnd())
            return std::nullopt;
        return GitHubCredential::fromStoredData(*found);
    }
    void deleteCredential(qint64 accountID) override {
        if (failDelete)
            throw failure();
        m_items.remove(accountID);
    }

    // Writes past the switches, as an earlier session of the app would have.
    void put(qint64 accountID, const GitHubCredential& credential) {
        m_items.insert(accountID, credential.toStoredData());
    }
    // Bytes that do not decode as a credential.
    void putRaw(qint64 accountID, const QByteArray& data) { m_items.insert(accountID, data); }
    std::optional<GitHubCredential> peek(qint64 accountID) const {
        const auto found = m_items.constFind(accountID);
        if (found == m_items.constEnd())
            return std::nullopt;
        return GitHubCredential::fromStoredData(*found);
    }
    bool contains(qint64 accountID) const { return m_items.contains(accountID); }

    bool failSave = false;
    bool failLoad = false;
    bool failDelete = false;
    int saves = 0;
    int loads = 0;

private:
    QHash<qint64, QByteArray> m_items;
};

} // namespace test
