/*
 * Answers one POSTed query, the deployments of a list of repositories, without a GraphQL engine.
 * handleGraphQL checks the method, the token and the JSON body in that order, has recognise() pick
 * the few facts it needs out of the query text, and charges the user's rate window before it
 * writes any data. The answer is then written in one pass: ids that resolve to nothing are noted
 * on the way and become "errors" entries after "data". Method, token and JSON failures carry HTTP
 * error statuses, while a query or variable refused for its content gets 200 with an errors array.
 */
#include "Endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace sim {

namespace {
const char* const GraphQLDocs = "https://docs.github.com/graphql";

// The body holds "errors" alone, without "data"; handleGraphQL writes the mixed answer with both
// keys itself.
HttpResponse graphQLErrors(int status, const QJsonArray& errors) {
    return HttpResponse::json(status, QJsonDocument(QJsonObject{{"errors", errors}}));
}

HttpResponse graphQLError(const QString& message) {
    return graphQLErrors(200, QJsonArray{QJsonObject{{"message", message}}});
}

// The one query shape served, recognised without a GraphQL parser: whitespace is ignored.
struct DeploymentsQuery {
    bool recognised = false;
    int first = 0;
    bool newestFirst = false;
    bool wantsRateLimit = false;
};

// Takes the query by value because it strips it: "deployments(first: 20, orderBy: {direction:
// DESC})" becomes "deployments(first:20,orderBy:{direction:DESC})", giving first 20 and
// newestFirst. The patterns here must therefore contain no spaces. A page size passed as a
// variable has no digits after "first:" and is not recognised.
DeploymentsQuery recognise(QString query) {
    static const QRegularExpression whitespace("\\s+");
    static const QRegularExpression first("deployments\\(first:(\\d+)");
    query.remove(whitespace);
    DeploymentsQuery result;
    const QRegularExpressionMatch match = first.match(query);
    result.recognised =
        query.contains("nodes(ids:$ids)") && query.contains("...onRepository") && match.hasMatch();
    // Without a match, or with a number too large for int, this is 0, which the caller's range
    // check refuses.
    result.first = match.captured(1).toInt();
    // GitHub's default order is oldest first; only an explicit DESC turns it round.
    result.newestFirst = query.contains("direction:DESC");
    result.wantsRateLimit = query.contains("rateLimit{");
    return result;
}
} // namespace

HttpResponse handleGraphQL(const HttpRequest& request, RequestContext& context) {
    SimWorld& world = context.world;
    if (request.method != "POST")
        return HttpResponse::json(
            404, QJsonDocument(QJsonObject{{"message", "Not Found"}, {"documentation_url", GraphQLDocs}}));
    const QString token = bearerToken(request);
    if (token.isEmpty())
        return HttpResponse::json(
            401, QJsonDocument(QJsonObject{{"message", "This endpoint requires you to be authenticated."},
                                           {"documentation_url", QString(GraphQLDocs) +
                                                                     "/guides/forming-calls-with-graphql#"
                                                                     "authenticating-with-graphql"}}));
    // The result indexes world.accounts; a negative one means the token was not accepted.
    const int user = world.authenticate(token, context.now);
    if (user < 0)
        return HttpResponse::json(401, QJsonDocument(QJsonObject{{"message", "Bad credentials"},
                                                                 {"documentation_url", GraphQLDocs}}));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return HttpResponse::json(400, QJsonDocument(QJsonObject{{"message", "Problems parsing JSON"},
                                                                 {"documentation_url", GraphQLDocs}}));
    const QJsonObject body = document.object();
    // A missing or non-string "query" turns into an empty string here and is refused as
    // unrecognised.
    const DeploymentsQuery query = recognise(body.value("query").toString());
    if (!query.recognised)
        return graphQLError(
            "The simulator answers only the deployments query: nodes(ids: $ids) { ... on Repository "
            "{ deployments(first: N ...) } }.");
    if (query.first < 1 || query.first > 100)
        return graphQLError(
            QStringLiteral("Requesting %1 records on the `deployments` connection exceeds the "
                           "`first` limit of 100 records.")
                .arg(query.first));
    // Missing "variables" yield an empty object, so that case also ends in the isArray() check.
    const QJsonValue idsValue = body.value("variables").toObject().value("ids");
    if (!idsValue.isArray())
        return graphQLError("Variable $ids of type [ID!]! was provided invalid value");
    const QJsonArray ids = idsValue.toArray();
    if (ids.size() > 100)
        return graphQLError(
            QStringLiteral("You may not provide more than 100 node ids; you provided %1.").arg(ids.size()));

    HttpResponse response;
    int cost = 0;
    // Stays null while rate limiting is off, which later leaves out the headers and makes
    // "rateLimit" null.
    const RateWindow* window = nullptr;
    if (world.rateLimiting) {
        // Each connection counts as full: one for nodes, one per repository's deployments.
        cost = world.graphQLCost > 0 ? world.graphQLCost
                                     : std::max(1, int(std::lround((1.0 + ids.size()) / 100.0)));
        RateWindow& current = world.rateWindow(user, "graphql", context.now);
        // A refused query is not charged: with 3 points left and a cost of 5 the window stays at
        // 3, so this code never takes it below zero.
        if (current.remaining < cost) {
            response = graphQLErrors(
                world.graphQLRateLimitedStatus,
                QJsonArray{QJsonObject{{"type", "RATE_LIMITED"},
                                       {"message", QStringLiteral("API rate limit exceeded for user ID %1.")
                                                       .arg(world.accounts[user].id)}}});
            addRateLimitHeaders(response, current, "graphql");
            return response;
        }
        current.remaining -= cost;
        current.used += cost;
        context.graphQLPoints[user] += cost;
        // Set after the charge, so the body and the headers both report what is left once this
        // query is paid.
        window = &current;
    }

    JsonWriter out;
    std::vector<int> unresolved;
    out.beginObject().key("data").beginObject().key("nodes").beginArray();
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids[i].toString();
        const int repository = world.repositoryByNodeId(id);
        // A repository the user may not read falls through to the last branch and looks exactly
        // like an unknown id, so the answer does not reveal that it exists.
        if (repository >= 0 && world.canRead(user, repository)) {
            json::writeRepositoryNode(out, world, world.repositories[repository], query.first,
                                      query.newestFirst, context.urls);
        } else if (repository < 0 && world.isOtherNode(id)) {
            // A node that exists but is no Repository: the inline fragment selects nothing.
            out.beginObject().endObject();
        } else {
            // The null keeps nodes[i] in step with ids[i]: if the second of three ids is unknown,
            // nodes has three entries and the error's path is ["nodes", 1].
            out.null();
            unresolved.push_back(i);
        }
    }
    out.endArray();
    if (query.wantsRateLimit) {
        out.key("rateLimit");
        if (window) {
            out.beginObject().key("cost").value(cost).key("remaining").value(window->remaining);
            out.key("resetAt").value(isoTime(window->resetAt)).endObject();
        } else {
            out.null();
        }
    }
    // Closes "data"; "errors" belongs beside it in the outer object, and is left out when every id
    // resolved.
    out.endObject();
    if (!unresolved.empty()) {
        out.key("errors").beginArray();
        for (int i : unresolved) {
            out.beginObject().key("type").value("NOT_FOUND");
            out.key("path").beginArray().value("nodes").value(i).endArray();
            // A fixed position, not one worked out from the query text.
            out.key("locations")
                .beginArray()
                .beginObject()
                .key("line")
                .value(2)
                .key("column")
                .value(3)
                .endObject();
            out.endArray();
            out.key("message").value("Could not resolve to a node with the global id of '" +
                                     ids[i].toString() + "'");
            out.endObject();
        }
        out.endArray();
    }
    out.endObject();

    response.status = 200;
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    if (window)
        addRateLimitHeaders(response, *window, "graphql");
    response.body = out.take();
    return response;
}

} // namespace sim
