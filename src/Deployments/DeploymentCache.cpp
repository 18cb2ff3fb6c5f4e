#include "Deployments/DeploymentCache.h"

#include "Platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

QByteArray DeploymentCachePayload::encode() const {
    QJsonArray array;
    for (const auto& snapshot : deployments)
        array.append(snapshot.toJson());
    QJsonObject object;
    object.insert("deployments"_L1, array);
    object.insert("savedAt"_L1, savedAt.timeIntervalSinceReferenceDate());
    return Json::compact(object);
}

DeploymentCachePayload DeploymentCachePayload::decode(const QByteArray& data) {
    const Json::ObjectReader root(Json::parseObject(data));
    DeploymentCachePayload payload;
    const QJsonArray array = root.array("deployments"_L1);
    payload.deployments.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            throw DecodingError(root.pathOf(i, "deployments"_L1), QStringLiteral("expected an object"));
        // The element's path is only built when it fails: thousands of snapshots load at start.
        try {
            payload.deployments.append(DeploymentSnapshot::fromJson(element.toObject()));
        } catch (const DecodingError& error) {
            throw DecodingError(root.pathOf(i, "deployments"_L1) + u'.' + error.keyPath(), error.reason());
        }
    }
    payload.savedAt = root.date("savedAt"_L1);
    return payload;
}

JSONDeploymentCache::JSONDeploymentCache(std::optional<QString> filePath)
    : m_filePath(filePath ? std::move(*filePath) : defaultFilePath()) {}

QString JSONDeploymentCache::defaultFilePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without HOME Qt has no answer; the XDG default keeps the cache out of the working directory.
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share"_L1;
    return base + "/Vantrel/deployments.json"_L1;
}

std::optional<DeploymentCachePayload> JSONDeploymentCache::load() {
    if (!QFileInfo::exists(m_filePath))
        return std::nullopt;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw DeploymentCacheError(file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DeploymentCacheError(file.errorString());
    return DeploymentCachePayload::decode(data);
}

void JSONDeploymentCache::save(const DeploymentCachePayload& payload) {
    const QString directory = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(directory))
        throw DeploymentCacheError(
            QCoreApplication::translate("DeploymentCache", "The folder “%1” could not be created.")
                .arg(directory));
    const QByteArray data = payload.encode();
    // A reader sees the old file or the new one, never a part: QSaveFile renames on commit and
    // drops its temporary file when anything fails.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw DeploymentCacheError(file.errorString());
    if (file.write(data) != data.size())
        throw DeploymentCacheError(file.errorString());
    if (!file.commit())
        throw DeploymentCacheError(file.errorString());
}
