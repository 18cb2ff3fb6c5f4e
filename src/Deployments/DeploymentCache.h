#pragma once
// The last published list on disk, so the panel has something to show at the next start.

#include "Deployments/DeploymentModels.h"
#include "Platform/Errors.h"

#include <QString>
#include <optional>

struct DeploymentCachePayload {
    QList<DeploymentSnapshot> deployments;
    Date savedAt;

    bool operator==(const DeploymentCachePayload&) const = default;
    QByteArray encode() const;                                    // compact JSON, the two keys
    static DeploymentCachePayload decode(const QByteArray& data); // throws DecodingError
};

// The cache file could not be read or written; the text is the file system's own.
class DeploymentCacheError : public AppError {
public:
    explicit DeploymentCacheError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

class DeploymentCaching {
public:
    virtual ~DeploymentCaching() = default;
    // None when nothing is stored; throws when something is stored but unreadable.
    virtual std::optional<DeploymentCachePayload> load() = 0;
    virtual void save(const DeploymentCachePayload& payload) = 0; // throws
};

class JSONDeploymentCache final : public DeploymentCaching {
public:
    // No path: $XDG_DATA_HOME/Vantrel/deployments.json. Touches nothing on disk.
    explicit JSONDeploymentCache(std::optional<QString> filePath = std::nullopt);
    static QString defaultFilePath();

    std::optional<DeploymentCachePayload> load() override;
    void save(const DeploymentCachePayload& payload) override;
    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
