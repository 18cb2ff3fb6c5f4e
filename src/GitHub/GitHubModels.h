#pragma once
// Records of the account flow: the signed-in user, the device flow, tokens and accounts.

#include "Platform/Core/Date.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

struct GitHubUser {
    qint64 id = 0;
    QString login;
    std::optional<QUrl> avatarURL; // "avatar_url"

    bool operator==(const GitHubUser&) const = default;
    QJsonObject toJson() const;
    static GitHubUser fromJson(const QJsonObject& object);
};

struct DeviceAuthorization {
    QString deviceCode;
    QString userCode;
    QUrl verificationURI;
    qint64 expiresIn = 0;
    qint64 interval = 0;

    bool operator==(const DeviceAuthorization&) const = default;
    QJsonObject toJson() const;
    static DeviceAuthorization fromJson(const QJsonObject& object);
};

struct GitHubOAuthResponse {
    std::optional<QString> accessToken;
    std::optional<qint64> expiresIn;
    std::optional<QString> refreshToken;
    std::optional<qint64> refreshTokenExpiresIn;
    std::optional<QString> error;
    std::optional<QString> errorDescription;

    bool operator==(const GitHubOAuthResponse&) const = default;
    QJsonObject toJson() const;
    static GitHubOAuthResponse fromJson(const QJsonObject& object);
};

struct GitHubCredential {
    QString accessToken;
    std::optional<Date> expiresAt;
    std::optional<QString> refreshToken;
    std::optional<Date> refreshTokenExpiresAt;

    bool operator==(const GitHubCredential&) const = default;

    // Throws GitHubClientError::missingAccessToken when the answer carries no token.
    static GitHubCredential fromTokenResponse(const GitHubOAuthResponse& response, Date now);

    // The stored form: compact UTF-8 JSON, absent optionals omitted.
    QByteArray toStoredData() const;
    static GitHubCredential fromStoredData(const QByteArray& data); // throws DecodingError
};

enum class GitHubSessionStatus {
    disconnected,
    requestingCode,
    awaitingAuthorization,
    connected,
    refreshing,
    reconnectRequired
};

struct GitHubAccount {
    qint64 id = 0;
    QString login;
    std::optional<QUrl> avatarURL; // persisted as "avatarURL"

    bool operator==(const GitHubAccount&) const = default;
    QJsonObject toJson() const;
    static GitHubAccount fromJson(const QJsonObject& object, const QString& path = {});

    // The persisted list under "github.accounts".
    static QByteArray encodeList(const QList<GitHubAccount>& accounts);
    static QList<GitHubAccount> decodeList(const QByteArray& data); // throws DecodingError
};

struct GitHubAccountSession {
    GitHubAccount account;
    GitHubSessionStatus status = GitHubSessionStatus::connected;

    qint64 id() const { return account.id; }
    bool operator==(const GitHubAccountSession&) const = default;
};
