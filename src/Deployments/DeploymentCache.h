#pragma once
// The last published list on disk, so the panel has something to show at the next start.

#include "Deployments/DeploymentModels.h"
#include "Platform/Core/Errors.h"
#include "Platform/Core/Logging.h"

#include <QString>
#include <memory>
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
    // Fire and forget: the cache only speeds up the next launch, so a failure is only logged.
    virtual void saveInBackground(const DeploymentCachePayload& payload) {
        try {
            save(payload);
        } catch (...) {
            qCWarning(lcCache).noquote()
                << "Could not save the deployment cache:" << errorDescription(std::current_exception());
        }
    }
};

class JSONDeploymentCache final : public DeploymentCaching {
public:
    // No path: $XDG_DATA_HOME/Vantrel/deployments.json. Touches nothing on disk.
    explicit JSONDeploymentCache(std::optional<QString> filePath = std::nullopt);
    ~JSONDeploymentCache() override; // waits for a write in flight
    JSONDeploymentCache(const JSONDeploymentCache&) = delete;
    JSONDeploymentCache& operator=(const JSONDeploymentCache&) = delete;
    static QString defaultFilePath();

    // Reads and decodes a file on a worker thread while the caller gets on with its start: the
    // first load() of a cache on the same file takes the list instead of reading it again, and a
    // save before that drops it. Only a list read without fault is handed over; on any failure
    // load() reads the file itself, with its usual errors. Going away waits for the worker and
    // drops a list nobody took.
    class Prefetch {
    public:
        explicit Prefetch(const QString& filePath);
        ~Prefetch();
        Prefetch(const Prefetch&) = delete;
        Prefetch& operator=(const Prefetch&) = delete;

        struct State;

    private:
        std::shared_ptr<State> m_state;
    };

    // Both wait for the background writes to the same file first (from any instance in the
    // process), so they never see or leave an older list than the last one handed over.
    std::optional<DeploymentCachePayload> load() override;
    void save(const DeploymentCachePayload& payload) override;
    // Encodes and writes on the background writer; a failure is logged (category vantrel.cache).
    // A payload still waiting is replaced by the newer one: the file only ever moves forward.
    void saveInBackground(const DeploymentCachePayload& payload) override;
    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
