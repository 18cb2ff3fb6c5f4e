#pragma once

#include "JsonWriter.h"
#include "SimWorld.h"

#include <QJsonObject>
#include <QString>

namespace sim {

// Where the answer's links point: web pages and the API layout the request came through.
struct BaseUrls {
    QString web; // "http://127.0.0.1:P", no trailing slash
    QString api; // "http://127.0.0.1:P/api" or ".../api/v3", no trailing slash
};

// GitHub's date-time form, "2026-03-10T12:00:00Z", in UTC and whole seconds.
QString isoTime(double unixSeconds);
// The same as a quoted JSON string into `out`; returns its length (22).
int isoTimeJson(double unixSeconds, char (&out)[24]);
// A scenario URL that starts with '/' lives on the simulator's web host.
QString absoluteUrl(const BaseUrls& urls, const QString& pathOrUrl);

// The JSON shapes, with the extra fields GitHub sends that a client has to skip.
namespace json {
QJsonObject account(const SimWorld& world, const Account& account, const BaseUrls& urls);
QJsonObject authenticatedUser(const SimWorld& world, const Account& user, const BaseUrls& urls);
QJsonObject installation(const SimWorld& world, const Installation& installation, const BaseUrls& urls);
QJsonObject repository(const SimWorld& world, const Repository& repository, const BaseUrls& urls);
// The `... on Repository` part of the deployments query, fields in the query's order.
void writeRepositoryNode(JsonWriter& out, const SimWorld& world, const Repository& repository, int first,
                         bool newestFirst, const BaseUrls& urls);
} // namespace json

} // namespace sim
