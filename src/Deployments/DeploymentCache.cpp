#include "Deployments/DeploymentCache.h"

#include "Platform/Core/BackgroundWriter.h"
#include "Platform/Core/BoundedFile.h"
#include "Platform/Core/JsonWriter.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/Url.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The snapshots of one repository share their URL values (the decoders hand out copies of one
// QUrl), and writing a URL out costs far more than recognising a copy: each shared value is
// written once. The payload keeps every value alive while it is encoded, so no address is reused.
class UrlText {
public:
    const QString& operator()(const QUrl& url) {
        const void* const identity = const_cast<QUrl&>(url).data_ptr();
        auto it = m_known.find(identity);
        if (it == m_known.end())
            it = m_known.insert(identity, Url::absoluteString(url));
        return *it;
    }

private:
    QHash<const void*, QString> m_known;
};

} // namespace

QByteArray DeploymentCachePayload::encode() const {
    // A saved snapshot takes 400 to 700 bytes.
    JsonWriter out(64 + deployments.size() * 640);
    UrlText urlText;
    out.literal("{\"deployments\":[");
    bool first = true;
    for (const DeploymentSnapshot& s : deployments) {
        if (!first)
            out.character(',');
        first = false;
        out.literal("{\"id\":");
        out.string(s.id);
        out.literal(",\"repositoryNodeID\":");
        out.string(s.repositoryNodeID);
        out.literal(",\"repositoryName\":");
        out.string(s.repositoryName);
        out.literal(",\"repositoryURL\":");
        out.string(urlText(s.repositoryURL));
        out.literal(",\"environment\":");
        out.string(s.environment);
        if (s.refName) {
            out.literal(",\"refName\":");
            out.string(*s.refName);
        }
        out.literal(",\"commitOID\":");
        out.string(s.commitOID.text());
        if (s.creatorLogin) {
            out.literal(",\"creatorLogin\":");
            out.string(*s.creatorLogin);
        }
        out.literal(",\"state\":");
        out.string(DeploymentStates::rawValue(s.state));
        out.literal(",\"createdAt\":");
        out.number(s.createdAt.timeIntervalSinceReferenceDate());
        out.literal(",\"updatedAt\":");
        out.number(s.updatedAt.timeIntervalSinceReferenceDate());
        if (s.statusDescription) {
            out.literal(",\"statusDescription\":");
            out.string(*s.statusDescription);
        }
        if (s.logURL) {
            // One job's log: no other snapshot has it.
            out.literal(",\"logURL\":");
            out.string(s.logURL->text());
        }
        if (s.environmentURL) {
            out.literal(",\"environmentURL\":");
            out.string(urlText(*s.environmentURL));
        }
        out.character('}');
    }
    out.literal("],\"savedAt\":");
    out.number(savedAt.timeIntervalSinceReferenceDate());
    out.character('}');
    return std::move(out).finish();
}

namespace {

void writeFile(const QString& filePath, const DeploymentCachePayload& payload) {
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(directory))
        throw DeploymentCacheError(
            QCoreApplication::translate("DeploymentCache", "The folder “%1” could not be created.")
                .arg(directory));
    const QByteArray data = payload.encode();
    // A reader sees the old file or the new one, never a part: the text goes to a temporary file
    // beside it (owner-only: it names private repositories) that is renamed over it once complete.
    // Nothing is forced to disk: the file is rewritten after every full refresh and rebuilt from
    // GitHub when lost, and a sync of megabytes every 30 s would only keep the disk awake.
    QTemporaryFile file(filePath + ".XXXXXX"_L1);
    if (!file.open())
        throw DeploymentCacheError(file.errorString());
    if (file.write(data) != data.size() || !file.flush())
        throw DeploymentCacheError(file.errorString());
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(filePath).constData()) !=
        0)
        throw DeploymentCacheError(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false); // it is the cache now
}

// None when there is no file. The worker of a read ahead uses it too, before the application
// exists: BoundedFile keeps to plain system calls.
std::optional<DeploymentCachePayload> readFile(const QString& filePath) {
    // A FIFO, a device or a huge file at the path is an unreadable cache, as a corrupt one is.
    const BoundedFile::Result file = BoundedFile::read(filePath);
    switch (file.status) {
    case BoundedFile::Result::Status::missing:
        return std::nullopt;
    case BoundedFile::Result::Status::unreadable:
        throw DeploymentCacheError(QCoreApplication::translate(
                                       "DeploymentCache", "The saved deployments in “%1” cannot be read: %2.")
                                       .arg(filePath, file.problem));
    case BoundedFile::Result::Status::read:
        break;
    }
    return DeploymentCachePayload::decode(file.data);
}

} // namespace

JSONDeploymentCache::JSONDeploymentCache(std::optional<QString> filePath)
    : m_filePath(filePath ? std::move(*filePath) : defaultFilePath()) {}

JSONDeploymentCache::~JSONDeploymentCache() {
    BackgroundWriter::waitUntilIdle(m_filePath);
}

QString JSONDeploymentCache::defaultFilePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without HOME Qt has no answer; the XDG default keeps the cache out of the working directory.
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share"_L1;
    return base + "/Vantrel/deployments.json"_L1;
}

struct JSONDeploymentCache::Prefetch::State {
    QString filePath; // absolute
    QFuture<std::optional<DeploymentCachePayload>> payload;
};

namespace {

// At most one read ahead in the process; it is taken by the first load or save of its file.
QMutex prefetchMutex;
std::shared_ptr<JSONDeploymentCache::Prefetch::State> pendingPrefetch;

// The read ahead of this file, if one is waiting; it is no longer anyone else's.
std::shared_ptr<JSONDeploymentCache::Prefetch::State> takePrefetch(const QString& filePath) {
    QMutexLocker lock(&prefetchMutex);
    if (!pendingPrefetch || pendingPrefetch->filePath != QFileInfo(filePath).absoluteFilePath())
        return nullptr;
    return std::exchange(pendingPrefetch, nullptr);
}

} // namespace

JSONDeploymentCache::Prefetch::Prefetch(const QString& filePath) : m_state(std::make_shared<State>()) {
    m_state->filePath = QFileInfo(filePath).absoluteFilePath();
    // A failure is no result: load() meets it again and reports it.
    m_state->payload =
        QtConcurrent::run([path = m_state->filePath]() -> std::optional<DeploymentCachePayload> {
            try {
                return readFile(path);
            } catch (...) {
                return std::nullopt;
            }
        });
    QMutexLocker lock(&prefetchMutex);
    pendingPrefetch = m_state;
}

JSONDeploymentCache::Prefetch::~Prefetch() {
    {
        QMutexLocker lock(&prefetchMutex);
        if (pendingPrefetch == m_state)
            pendingPrefetch.reset();
    }
    // The worker may still be reading: it must be done before the application goes.
    m_state->payload.waitForFinished();
}

std::optional<DeploymentCachePayload> JSONDeploymentCache::load() {
    BackgroundWriter::waitUntilIdle(m_filePath);
    if (const auto prefetched = takePrefetch(m_filePath)) {
        // Taken out of the future, not copied: it would keep the whole saved list for as long as
        // the read ahead's owner lives, the application's lifetime, long after a refresh replaced it.
        QFuture<std::optional<DeploymentCachePayload>> read = std::exchange(prefetched->payload, {});
        if (std::optional<DeploymentCachePayload> payload = read.takeResult())
            return payload;
    }
    return readFile(m_filePath);
}

void JSONDeploymentCache::save(const DeploymentCachePayload& payload) {
    takePrefetch(m_filePath); // older than what comes now
    BackgroundWriter::waitUntilIdle(m_filePath);
    writeFile(m_filePath, payload);
}

void JSONDeploymentCache::saveInBackground(const DeploymentCachePayload& payload) {
    takePrefetch(m_filePath);
    // Any cache on the file may replace a payload still waiting: the file only moves forward.
    // The payload's containers are implicitly shared: the caller detaches on its next change.
    BackgroundWriter::enqueue(m_filePath, nullptr, [path = m_filePath, payload] {
        try {
            writeFile(path, payload);
        } catch (...) {
            // The cache only speeds up the next launch, and the next refresh writes it again.
            qCWarning(lcCache).noquote()
                << "Could not save the deployment cache:" << errorDescription(std::current_exception());
        }
    });
}
