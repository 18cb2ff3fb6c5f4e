/*
 * Reads and writes the records of signing in, and turns a token answer into a credential. GitHub's
 * answers are decoded leniently into GitHubOAuthResponse first; fromTokenResponse then decides
 * whether they hold a usable token and changes lifetimes into points in time. Credentials and
 * accounts also have a stored form with key names of its own, separate from those of the API.
 */
#include "GitHub/GitHubModels.h"

#include "GitHub/GitHubClientError.h"
#include "Platform/Core/Json.h"
#include "Platform/Core/Url.h"

using Json::insertOptional;

QJsonObject GitHubUser::toJson() const {
    QJsonObject o{{QLatin1String("id"), id}, {QLatin1String("login"), login}};
    insertOptional(o, "avatar_url", avatarURL);
    return o;
}

GitHubUser GitHubUser::fromJson(const QJsonObject& object) {
    const Json::ObjectReader r(object);
    // The values fill the struct by position, so their order must follow the order in which the
    // fields are declared.
    return {r.int64(QLatin1String("id")), r.string(QLatin1String("login")),
            r.optionalUrl(QLatin1String("avatar_url"))};
}

QJsonObject DeviceAuthorization::toJson() const {
    return {{QLatin1String("device_code"), deviceCode},
            {QLatin1String("user_code"), userCode},
            {QLatin1String("verification_uri"), Url::absoluteString(verificationURI)},
            {QLatin1String("expires_in"), expiresIn},
            {QLatin1String("interval"), interval}};
}

DeviceAuthorization DeviceAuthorization::fromJson(const QJsonObject& object) {
    const Json::ObjectReader r(object);
    // Filled by position as well: device_code and user_code are both strings, and expires_in and
    // interval both integers, so swapping either pair would still compile.
    return {r.string(QLatin1String("device_code")), r.string(QLatin1String("user_code")),
            r.url(QLatin1String("verification_uri")), r.int64(QLatin1String("expires_in")),
            r.int64(QLatin1String("interval"))};
}

QJsonObject GitHubOAuthResponse::toJson() const {
    QJsonObject o;
    insertOptional(o, "access_token", accessToken);
    insertOptional(o, "expires_in", expiresIn);
    insertOptional(o, "refresh_token", refreshToken);
    insertOptional(o, "refresh_token_expires_in", refreshTokenExpiresIn);
    insertOptional(o, "error", error);
    insertOptional(o, "error_description", errorDescription);
    return o;
}

// No field is required, because GitHub can answer a token request with an error and no token, for
// instance while the user has yet to approve the device. Such an answer must decode so that the
// caller can look at the error.
GitHubOAuthResponse GitHubOAuthResponse::fromJson(const QJsonObject& object) {
    const Json::ObjectReader r(object);
    GitHubOAuthResponse resp;
    resp.accessToken = r.optionalString(QLatin1String("access_token"));
    resp.expiresIn = r.optionalInt64(QLatin1String("expires_in"));
    resp.refreshToken = r.optionalString(QLatin1String("refresh_token"));
    resp.refreshTokenExpiresIn = r.optionalInt64(QLatin1String("refresh_token_expires_in"));
    resp.error = r.optionalString(QLatin1String("error"));
    resp.errorDescription = r.optionalString(QLatin1String("error_description"));
    return resp;
}

// The time is passed in, which lets the result be computed from any clock. A lifetime of 28800
// becomes now + 28800; a lifetime that is absent leaves the matching expiry empty instead of
// making it equal to now.
GitHubCredential GitHubCredential::fromTokenResponse(const GitHubOAuthResponse& response, Date now) {
    if (!response.accessToken)
        throw GitHubClientError::missingAccessToken();
    if (!isUsableAccessToken(*response.accessToken))
        throw GitHubClientError::invalidToken();
    GitHubCredential c;
    c.accessToken = *response.accessToken;
    if (response.expiresIn)
        c.expiresAt = now + double(*response.expiresIn);
    c.refreshToken = response.refreshToken;
    if (response.refreshTokenExpiresIn)
        c.refreshTokenExpiresAt = now + double(*response.refreshTokenExpiresIn);
    return c;
}

// Walks back over trailing "=" first, then checks what is left. "ab=" leaves "ab" and passes; "=="
// leaves nothing and fails; "a=b" fails because its "=" is not at the end. The empty text passes,
// as neither the padding test nor the loop applies to it.
bool GitHubCredential::isUsableAccessToken(const QString& token) {
    qsizetype end = token.size();
    while (end > 0 && token.at(end - 1) == u'=')
        --end;
    if (end == 0 && !token.isEmpty())
        return false; // padding alone
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = token.at(i).unicode();
        // Plain ASCII ranges are compared because QChar's letter tests would also accept letters
        // such as "é". Spaces and line breaks fail here too, which keeps them out of the
        // Authorization header.
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_' || c == u'~' ||
                             c == u'+' || c == u'/';
        if (!allowed)
            return false;
    }
    return true;
}

// Expiries are stored as points in time, not as lifetimes, so they still hold after a restart. The
// key names must match those in fromStoredData.
QByteArray GitHubCredential::toStoredData() const {
    QJsonObject o{{QLatin1String("accessToken"), accessToken}};
    insertOptional(o, "expiresAt", expiresAt);
    insertOptional(o, "refreshToken", refreshToken);
    insertOptional(o, "refreshTokenExpiresAt", refreshTokenExpiresAt);
    return Json::compact(o);
}

GitHubCredential GitHubCredential::fromStoredData(const QByteArray& data) {
    const Json::ObjectReader r(Json::parseObject(data));
    GitHubCredential c;
    c.accessToken = r.string(QLatin1String("accessToken"));
    c.expiresAt = r.optionalDate(QLatin1String("expiresAt"));
    c.refreshToken = r.optionalString(QLatin1String("refreshToken"));
    c.refreshTokenExpiresAt = r.optionalDate(QLatin1String("refreshTokenExpiresAt"));
    return c;
}

QJsonObject GitHubAccount::toJson() const {
    QJsonObject o{{QLatin1String("id"), id}, {QLatin1String("login"), login}};
    // The key is "avatarURL" here but "avatar_url" in GitHubUser, so the JSON of one type does not
    // yield an avatar when read as the other.
    insertOptional(o, "avatarURL", avatarURL);
    return o;
}

GitHubAccount GitHubAccount::fromJson(const QJsonObject& object, const QString& path) {
    const Json::ObjectReader r(object, path);
    return {r.int64(QLatin1String("id")), r.string(QLatin1String("login")),
            r.optionalUrl(QLatin1String("avatarURL"))};
}

// Writes the given accounts first, in their order, then the other records. Since the result is the
// whole list, a caller that leaves out otherOrigins drops those records when it saves.
QByteArray GitHubAccount::encodeList(const QList<GitHubAccount>& accounts, const QString& origin,
                                     const QJsonArray& otherOrigins) {
    QJsonArray array;
    for (const auto& a : accounts) {
        QJsonObject record = a.toJson();
        // The origin is not a field of GitHubAccount, so toJson cannot write it and it is added to
        // each record here.
        record.insert(QLatin1String("origin"), origin);
        array.append(record);
    }
    for (const QJsonValue& record : otherOrigins)
        array.append(record);
    return Json::compact(array);
}

// A record without an origin counts as one of the public API, so lists saved without that key can
// still be read.
QString GitHubAccount::recordOrigin(const QJsonObject& record, const QString& path) {
    const Json::ObjectReader r(record, path);
    return r.optionalString(QLatin1String("origin")).value_or(QString::fromLatin1(defaultOrigin));
}

// Returns the accounts in stored order and ignores their origin, so a list that mixes origins
// comes back mixed; recordOrigin tells them apart. An error in one record is not caught here and
// fails the whole list.
QList<GitHubAccount> GitHubAccount::decodeList(const QByteArray& data) {
    const QJsonArray array = Json::parseArray(data);
    QList<GitHubAccount> accounts;
    accounts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const auto r = Json::element(array, i, QString());
        accounts.append(fromJson(r.raw(), r.path()));
    }
    return accounts;
}
