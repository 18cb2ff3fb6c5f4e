#pragma once
// One credential per account, kept in the Secret Service and nowhere else.

#include "GitHub/GitHubModels.h"
#include "Platform/Core/Errors.h"

#include <optional>

class CredentialStoreError : public AppError {
public:
    enum class Kind { keychain, invalidData };
    static CredentialStoreError keychain(int status, QString message) {
        return CredentialStoreError(Kind::keychain, status, std::move(message));
    }
    static CredentialStoreError invalidData();

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString description() const override { return m_message; }

private:
    CredentialStoreError(Kind kind, int status, QString message)
        : m_kind(kind), m_status(status), m_message(std::move(message)) {}
    Kind m_kind;
    int m_status;
    QString m_message;
};

class CredentialStoring {
public:
    virtual ~CredentialStoring() = default;
    virtual void save(const GitHubCredential& credential, qint64 accountID) = 0;
    virtual std::optional<GitHubCredential> load(qint64 accountID) = 0;
    // Succeeds when there is nothing to delete.
    virtual void deleteCredential(qint64 accountID) = 0;
};

class KeychainCredentialStore final : public CredentialStoring {
public:
    // service defaults to the application identifier + ".github", origin to GitHub's public API:
    // the store sees only the items of that origin (Url::origin of the API base URL).
    explicit KeychainCredentialStore(QString service = {}, QString origin = {});
    void save(const GitHubCredential& credential, qint64 accountID) override;
    std::optional<GitHubCredential> load(qint64 accountID) override;
    void deleteCredential(qint64 accountID) override;
    const QString& service() const { return m_service; }
    const QString& origin() const { return m_origin; }

private:
    QString m_service;
    QString m_origin;
};
