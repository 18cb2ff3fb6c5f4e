/*
 * Turns an HTTP request below /_sim/ into calls on the simulator and wraps the outcome as JSON.
 * The body is parsed once up front, then the GET and DELETE routes are tried, other methods than
 * POST are turned away, and the POST routes are walked until one matches. Nothing is kept between
 * requests; the state lives in the GitHubSimulator passed in. Answers share one shape: "ok" true
 * plus the fields of the route, or "ok" false plus an "error" text and a 4xx status.
 */
#include "ControlApi.h"

#include "FormCodec.h"
#include "GitHubSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sim {

namespace {
// "ok" goes in last, so it would replace a field of that name handed in by a route.
HttpResponse ok(QJsonObject fields = {}) {
    fields.insert("ok", true);
    return HttpResponse::json(200, QJsonDocument(fields));
}

HttpResponse failure(int status, const QString& message) {
    return HttpResponse::json(status, QJsonDocument(QJsonObject{{"ok", false}, {"error", message}}));
}

// False means 404 here, so a route that needs another status calls failure() itself. The message
// is built by the caller even when it is not used.
HttpResponse done(bool success, const QString& message) {
    return success ? ok() : failure(404, message);
}

// Two-element arrays instead of object members, because a header name may occur twice and
// QJsonObject keeps one value per key and sorts its keys.
QJsonArray pairs(const QList<std::pair<QByteArray, QByteArray>>& list) {
    QJsonArray array;
    for (const auto& [name, value] : list)
        array.append(QJsonArray{QString::fromUtf8(name), QString::fromUtf8(value)});
    return array;
}

// Bytes that are not valid UTF-8 turn into replacement characters, so a binary body does not come
// back unchanged. "form" is an empty array unless the request was recorded with decoded fields.
QJsonObject recorded(const RecordedRequest& request) {
    QJsonArray form;
    for (const auto& [name, value] : request.form)
        form.append(QJsonArray{name, value});
    return QJsonObject{
        {"method", QString::fromUtf8(request.method)}, {"path", QString::fromUtf8(request.path)},
        {"query", QString::fromUtf8(request.query)},   {"headers", pairs(request.headers)},
        {"body", QString::fromUtf8(request.body)},     {"form", form},
    };
}

// Read only for the listing at GET /_sim/. The dispatch in handle() compares route names on its
// own, so a new route has to be added in both places.
const char* const Endpoints[] = {
    "GET /_sim/pending",
    "POST /_sim/approve",
    "POST /_sim/deny",
    "POST /_sim/expire-device",
    "POST /_sim/auto-approve",
    "POST /_sim/device-errors",
    "POST /_sim/tokens",
    "POST /_sim/revoke",
    "POST /_sim/expire-token",
    "POST /_sim/deployments",
    "POST /_sim/deployment-state",
    "POST /_sim/rate-limit",
    "POST /_sim/fault",
    "DELETE /_sim/faults",
    "POST /_sim/pause",
    "POST /_sim/resume",
    "GET /_sim/requests",
    "DELETE /_sim/requests",
    "GET /_sim/secrets",
    "GET /_sim/stats",
    "POST /_sim/scenario",
};
} // namespace

HttpResponse ControlApi::handle(GitHubSimulator& sim, const HttpRequest& request) {
    // "/_sim/approve" gives "approve". The bare "/_sim" is one character shorter than the prefix,
    // and mid() past the end gives an empty route.
    const QByteArray route = request.path.mid(int(qstrlen("/_sim/")));
    const QByteArray& method = request.method;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // A blank body is a parse error too, but it is let through because routes such as "pause" need
    // no input. The object is then empty and the lookups below fall back to their defaults.
    if (!request.body.trimmed().isEmpty() &&
        (parseError.error != QJsonParseError::NoError || !document.isObject()))
        return failure(400, "the body must be a JSON object");
    const QJsonObject in = document.object();

    if (method == "GET" && (route.isEmpty() || request.path == "/_sim")) {
        QJsonArray list;
        for (const char* endpoint : Endpoints)
            list.append(QString::fromLatin1(endpoint));
        return ok({{"api", sim.apiURL().toString()}, {"web", sim.webURL().toString()}, {"endpoints", list}});
    }
    if (method == "GET" && route == "pending") {
        QJsonArray pending;
        for (const QString& code : sim.pendingUserCodes())
            pending.append(code);
        return ok({{"pending", pending}});
    }
    if (method == "GET" && route == "requests") {
        QJsonArray list;
        for (const RecordedRequest& entry : sim.requests())
            list.append(recorded(entry));
        return ok({{"requests", list}});
    }
    if (method == "DELETE" && route == "requests") {
        sim.clearRequests();
        return ok();
    }
    if (method == "GET" && route == "secrets")
        return ok({{"secrets", QJsonArray::fromStringList(sim.issuedSecrets())}});
    if (method == "GET" && route == "stats") {
        QJsonObject stats{{"tokenRefreshes", sim.tokenRefreshCount()},
                          {"paused", sim.isPaused()},
                          {"requests", int(sim.requests().size())}};
        // The login comes from the query string, as in /_sim/stats?login=NAME. Without it the
        // per-account numbers are left out; for an unknown login the two remaining values are -1.
        const QString login = formValue(decodeForm(request.query), "login");
        if (!login.isEmpty()) {
            stats.insert("graphQLPointsUsed", sim.graphQLPointsUsed(login));
            stats.insert("graphQLRemaining", sim.rateLimitRemaining(login, "graphql"));
            stats.insert("coreRemaining", sim.rateLimitRemaining(login, "core"));
        }
        return ok(stats);
    }
    if (method == "DELETE" && route == "faults") {
        sim.clearFaults();
        return ok();
    }
    // From here on the method is POST. A GET or DELETE that matched nothing above, even on the
    // path of a POST route, ends with this 404.
    if (method != "POST")
        return failure(404, "unknown control endpoint; GET /_sim/ lists them");

    const QString userCode = in.value("userCode").toString();
    if (route == "approve")
        return done(sim.approveDevice(userCode, in.value("login").toString()), "no pending code " + userCode);
    if (route == "deny")
        return done(sim.denyDevice(userCode), "no pending code " + userCode);
    if (route == "expire-device")
        return done(sim.expireDeviceCode(userCode), "no code " + userCode);
    if (route == "auto-approve") {
        // A missing "afterPolls", or one that is not a whole number, becomes -1. A missing login
        // becomes an empty string, which the simulator stores as user -1.
        sim.setAutoApproveAfterPolls(in.value("afterPolls").toInt(-1), in.value("login").toString());
        return ok();
    }
    if (route == "device-errors") {
        QStringList errors;
        // A missing "errors" gives an empty array and queues nothing; an entry that is not a
        // string is queued as an empty string.
        for (const QJsonValue& error : in.value("errors").toArray())
            errors.append(error.toString());
        sim.queueDeviceErrors(errors);
        return ok();
    }
    if (route == "tokens") {
        const IssuedTokens tokens = sim.issueTokens(in.value("login").toString());
        // The empty access token is the only sign of failure; it covers an unknown login as well
        // as one that names an organization.
        if (tokens.accessToken.isEmpty())
            return failure(404, "no user " + in.value("login").toString());
        return ok({{"accessToken", tokens.accessToken}, {"refreshToken", tokens.refreshToken}});
    }
    const QString accessToken = in.value("accessToken").toString();
    if (route == "revoke")
        return done(sim.revokeToken(accessToken), "unknown access token");
    if (route == "expire-token")
        return done(sim.expireAccessToken(accessToken), "unknown access token");
    if (route == "deployments") {
        // Passing the preset to toString() keeps the default of NewDeployment when a key is
        // missing or not a string. An explicit "" still wins: an empty creator leads to a
        // deployment without one.
        NewDeployment wanted;
        wanted.repository = in.value("repository").toString();
        wanted.environment = in.value("environment").toString(wanted.environment);
        wanted.state = in.value("state").toString(wanted.state);
        wanted.description = in.value("description").toString();
        wanted.creator = in.value("creator").toString(wanted.creator);
        wanted.commitOid = in.value("commitOid").toString();
        wanted.logUrl = in.value("logUrl").toString();
        const qint64 id = sim.addDeployment(wanted);
        if (id == 0)
            return failure(404, "unknown repository " + wanted.repository);
        return ok({{"id", id}});
    }
    if (route == "deployment-state")
        return done(sim.setDeploymentState(in.value("id").toInteger(), in.value("state").toString(),
                                           in.value("description").toString(), in.value("logUrl").toString()),
                    "unknown deployment or empty state");
    // "enabled" and "remaining" may come alone or together. "enabled" is applied first and stays
    // applied even if the login then proves unknown and the answer is 404.
    if (route == "rate-limit") {
        if (in.contains("enabled"))
            sim.setRateLimitingEnabled(in.value("enabled").toBool());
        if (!in.contains("remaining"))
            return ok();
        return done(sim.setRateLimitRemaining(in.value("login").toString(), in.value("remaining").toInt(),
                                              in.value("resource").toString("graphql")),
                    "no account " + in.value("login").toString());
    }
    if (route == "fault") {
        Fault fault;
        fault.pathPrefix = in.value("pathPrefix").toString().toUtf8();
        // One hit unless told otherwise. A negative count never runs out, and injectFault()
        // ignores a count of 0.
        fault.count = in.value("count").toInt(1);
        fault.status = in.value("status").toInt(0);
        fault.body = in.value("body").toString().toUtf8();
        fault.contentType = in.value("contentType").toString().toUtf8();
        const QJsonObject headers = in.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            fault.headers.push_back({it.key().toUtf8(), it.value().toString().toUtf8()});
        fault.delayMs = in.value("delayMs").toInt(0);
        fault.drop = in.value("drop").toBool();
        fault.truncate = in.value("truncate").toBool();
        fault.hang = in.value("hang").toBool();
        fault.processFirst = in.value("processFirst").toBool();
        sim.injectFault(fault);
        return ok();
    }
    if (route == "pause" || route == "resume") {
        // Resuming works through the held requests inside this call, so they are processed before
        // the caller gets its answer; only delayed faults come later.
        sim.setPaused(route == "pause");
        return ok();
    }
    if (route == "scenario") {
        QString error;
        // 422 because the body was valid JSON but its content was refused. The world that was
        // running stays in place.
        if (!sim.loadScenario(in, &error))
            return failure(422, error);
        return ok();
    }
    return failure(404, "unknown control endpoint; GET /_sim/ lists them");
}

} // namespace sim
