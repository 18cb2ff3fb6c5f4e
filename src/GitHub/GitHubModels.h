#pragma once
// Records of the account flow: the signed-in user, the device flow, tokens and accounts.

#include "Platform/Core/Date.h"

#include <QJsonArray>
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

    // Throws GitHubClientError::missingAccessToken when the answer carries no token, invalidToken
    // when it carries one that is not a bearer token.
    static GitHubCredential fromTokenResponse(const GitHubOAuthResponse& response, Date now);
    // RFC 6750's token characters (letters, digits, "-._~+/", then "=" padding), or the empty text.
    static bool isUsableAccessToken(const QString& token);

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

    // What an account, a record of the persisted list or a keyring item without an origin of its
    // own belongs to: the origin of GitHub's public API.
    static constexpr const char* defaultOrigin = "https://api.github.com";

    // The persisted list under "github.accounts": these accounts, each record carrying "origin",
    // followed by the records of other origins, kept as they were read.
    static QByteArray encodeList(const QList<GitHubAccount>& accounts,
                                 const QString& origin = QString::fromLatin1(defaultOrigin),
                                 const QJsonArray& otherOrigins = {});
    static QList<GitHubAccount> decodeList(const QByteArray& data); // throws DecodingError
    // A record's "origin", or defaultOrigin when it has none; throws DecodingError.
    static QString recordOrigin(const QJsonObject& record, const QString& path = {});
};

struct GitHubAccountSession {
    GitHubAccount account;
    GitHubSessionStatus status = GitHubSessionStatus::connected;

    qint64 id() const { return account.id; }
    bool operator==(const GitHubAccountSession&) const = default;
};
