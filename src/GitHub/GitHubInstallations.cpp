/*
 * Converts installations, their accounts and repositories between GitHub's JSON names and the
 * fields of the structs, and builds the ID that ties an installation to the identity that reached
 * it. Reading an installation hands its nested account to the account's own reader, or makes up an
 * account when the JSON has none.
 */
#include "GitHub/GitHubInstallations.h"

#include "Platform/Core/Json.h"
#include "Platform/Core/Url.h"

QJsonObject GitHubInstallationAccount::toJson() const {
    QJsonObject o{{QLatin1String("id"), id}, {QLatin1String("login"), login}, {QLatin1String("type"), type}};
    Json::insertOptional(o, "avatar_url", avatarURL);
    return o;
}

GitHubInstallationAccount GitHubInstallationAccount::fromJson(const QJsonObject& object,
                                                              const QString& path) {
    const Json::ObjectReader r(object, path);
    GitHubInstallationAccount a;
    a.id = r.int64(QLatin1String("id"));
    a.login = r.string(QLatin1String("login"));
    a.avatarURL = r.optionalUrl(QLatin1String("avatar_url"));
    a.type = r.string(QLatin1String("type"));
    return a;
}

QJsonObject GitHubInstallation::toJson() const {
    // The account is written as an object even when it was made up from the target, so reading
    // this JSON back takes the first branch of fromJson and finds the made-up login there.
    return {{QLatin1String("id"), id},
            {QLatin1String("account"), account.toJson()},
            {QLatin1String("repository_selection"), repositorySelection}};
}

GitHubInstallation GitHubInstallation::fromJson(const QJsonObject& object, const QString& path) {
    const Json::ObjectReader r(object, path);
    GitHubInstallation i;
    i.id = r.int64(QLatin1String("id"));
    if (const auto account = r.optionalObject(QLatin1String("account"))) {
        // The nested reader's own path is passed on, so that its errors can point at the field
        // inside the account.
        i.account = GitHubInstallationAccount::fromJson(account->raw(), account->path());
    } else {
        // An enterprise installation has no account: it is named by what it targets.
        i.account.id = r.optionalInt64(QLatin1String("target_id")).value_or(0);
        i.account.type = r.optionalString(QLatin1String("target_type")).value_or(QString());
        // With id 42 and target_type "Enterprise" the login becomes "Enterprise 42"; without a
        // target_type it becomes "Installation 42". The login is therefore not empty, which
        // matters because installations are sorted by it.
        i.account.login = (i.account.type.isEmpty() ? QStringLiteral("Installation") : i.account.type) +
                          u' ' + QString::number(i.id);
    }
    i.repositorySelection = r.string(QLatin1String("repository_selection"));
    return i;
}

QJsonObject GitHubRepository::toJson() const {
    return {{QLatin1String("id"), databaseID},
            {QLatin1String("node_id"), nodeID},
            {QLatin1String("full_name"), nameWithOwner},
            {QLatin1String("html_url"), Url::absoluteString(url)},
            {QLatin1String("private"), isPrivate}};
}

GitHubRepository GitHubRepository::fromJson(const QJsonObject& object, const QString& path) {
    const Json::ObjectReader r(object, path);
    GitHubRepository repo;
    repo.databaseID = r.int64(QLatin1String("id"));
    repo.nodeID = r.string(QLatin1String("node_id"));
    repo.nameWithOwner = r.string(QLatin1String("full_name"));
    repo.url = r.url(QLatin1String("html_url"));
    repo.isPrivate = r.boolean(QLatin1String("private"));
    return repo;
}

// Identity 7 and installation 42 give "7:42". The same installation reached by another identity
// gets another ID, so each can be switched on its own. Saved choices use this format and
// InstallationStore reads the identity back from before the colon, so changing it would orphan
// them.
QString InstallationRecord::makeID(qint64 identityID, qint64 installationID) {
    return QString::number(identityID) + u':' + QString::number(installationID);
}

QString InstallationRecord::id() const {
    return makeID(identityID, installation.id);
}
