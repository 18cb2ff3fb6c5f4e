#pragma once

#include "SimWorld.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace sim {

// Builds a SimWorld from a scenario object (format: README.md). Relative times are resolved
// against `now`. Unknown keys are errors, so a misspelt key does not silently change nothing.
class ScenarioLoader {
public:
    static bool load(const QJsonObject& scenario, double now, SimWorld& world, QString* error);

private:
    ScenarioLoader(double now, SimWorld& world) : m_now(now), m_world(world) {}

    bool run(const QJsonObject& scenario);
    bool settings(const QJsonObject& scenario);
    bool accounts(const QJsonArray& list, bool organizations, const QString& where);
    bool repositories(const QJsonArray& list);
    bool installations(const QJsonArray& list);
    bool tokens(const QJsonArray& list);
    bool deployments(const QJsonArray& list);
    bool generate(const QJsonObject& sizes);
    bool deviceFlow(const QJsonObject& settings);

    bool fail(const QString& where, const QString& message);
    bool checkKeys(const QJsonObject& object, const QStringList& allowed, const QString& where);
    bool time(const QJsonValue& value, const QString& where, double* out);
    bool text(const QJsonObject& object, const QString& key, const QString& where,
              std::optional<QString>* out);
    bool integer(const QJsonObject& object, const QString& key, const QString& where, qint64* out, qint64 min,
                 qint64 max);

    double m_now;
    SimWorld& m_world;
    QString m_error;
    qint64 m_nextAccountId = 9000001;
    qint64 m_nextRepositoryId = 7000001;
    qint64 m_nextInstallationId = 3000001;
};

} // namespace sim
