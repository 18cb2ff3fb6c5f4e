/*
 * Holds two layers of plain values: what the API returned, and records that add the identity it
 * was reached through and the user's on or off choice. A repository record finds its installation
 * record by its pair of identity and installation numbers, not by a pointer, so both can be copied
 * and sorted freely.
 */
#pragma once
// Installations and repositories as GitHub's REST API returns them, and as one identity reaches them.

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

struct GitHubInstallationAccount {
    qint64 id = 0;
    QString login;
    std::optional<QUrl> avatarURL; // "avatar_url"
    QString type;

    bool operator==(const GitHubInstallationAccount&) const = default;
    QJsonObject toJson() const;
    static GitHubInstallationAccount fromJson(const QJsonObject& object, const QString& path = {});
};

struct GitHubInstallation {
    qint64 id = 0;
    GitHubInstallationAccount account;
    QString repositorySelection; // "repository_selection"

    bool operator==(const GitHubInstallation&) const = default;
    QJsonObject toJson() const;
    static GitHubInstallation fromJson(const QJsonObject& object, const QString& path = {});
};

struct GitHubRepository {
    qint64 databaseID = 0;  // "id"
    QString nodeID;         // "node_id": the identity everywhere
    QString nameWithOwner;  // "full_name"
    QUrl url;               // "html_url"
    bool isPrivate = false; // "private"

    // Returns a reference into this value, valid only as long as the value itself lives and is not
    // changed.
    const QString& id() const { return nodeID; }
    bool operator==(const GitHubRepository&) const = default;
    QJsonObject toJson() const;
    static GitHubRepository fromJson(const QJsonObject& object, const QString& path = {});
};

struct InstallationRecord {
    qint64 identityID = 0;
    GitHubInstallation installation;
    // On unless the saved list of disabled IDs names this record; InstallationStore sets it after
    // each completed listing.
    bool isEnabled = true;

    // "identityID:installationID"
    QString id() const;
    static QString makeID(qint64 identityID, qint64 installationID);
    bool operator==(const InstallationRecord&) const = default;
};

struct RepositoryRecord {
    qint64 identityID = 0;
    qint64 installationID = 0;
    // A copy of the installation's account, so the record can be used without looking up its
    // installation.
    GitHubInstallationAccount installationAccount;
    GitHubRepository repository;
    bool isIncluded = true;

    // Names the repository alone: records of one repository reached through two identities would
    // share it.
    const QString& id() const { return repository.nodeID; }
    bool operator==(const RepositoryRecord&) const = default;
};
