/*
 * Answers the REST routes for the current user, their installations, an installation's
 * repositories and the rate limits. handleRest checks the API version, route, token and rate limit
 * in that order, then builds the JSON from SimWorld. Headers common to successful answers are
 * gathered in one response first and copied onto the final one. The list routes share the paging
 * helpers, which cut out one page and describe its neighbours in a Link header.
 */
#include "Endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace sim {

namespace {
const char* const RestDocs = "https://docs.github.com/rest";

// The status is sent twice, as the HTTP code and as a string in the body.
HttpResponse restError(int status, const QString& message, const QString& documentation = RestDocs) {
    return HttpResponse::json(status, QJsonDocument(QJsonObject{
                                          {"message", message},
                                          {"documentation_url", documentation},
                                          {"status", QString::number(status)},
                                      }));
}

// Keeps the page size in use apart from the one requested, since the simulator can be set to serve
// smaller pages than asked for.
struct Page {
    int perPage = 30; // items on a page
    int page = 1;
    int asked = 30; // per_page as the request gave it, carried on in the links
};

// Missing, unreadable or non-positive values fall back to the defaults, and per_page stops at 100:
// "500" gives 100, "0" gives 30.
Page pageOf(const FormFields& query, int pageSizeLimit) {
    Page page;
    bool ok = false;
    const int perPage = formValue(query, "per_page").toInt(&ok);
    if (ok && perPage >= 1)
        page.perPage = std::min(perPage, 100);
    const int number = formValue(query, "page").toInt(&ok);
    if (ok && number >= 1)
        page.page = number;
    // Taken before the simulator's own limit applies. With per_page=100 and a limit of 10, pages
    // hold 10 items while the links still say per_page=100, so a client cannot work out the page
    // size from its own request and has to follow the links.
    page.asked = page.perPage;
    if (pageSizeLimit > 0)
        page.perPage = std::min(page.perPage, pageSizeLimit);
    return page;
}

// GitHub's pagination links, in its order: prev, next, last, first.
void addLinkHeader(HttpResponse& response, const QString& url, const Page& page, int total) {
    // Rounds up: 45 items at 30 a page give (45 + 29) / 30 = 2. An empty list still has one page.
    const int last = std::max(1, (total + page.perPage - 1) / page.perPage);
    auto link = [&](int number, const char* rel) {
        return QStringLiteral("<%1?per_page=%2&page=%3>; rel=\"%4\"")
            .arg(url)
            .arg(page.asked)
            .arg(number)
            .arg(rel);
    };
    QStringList links;
    // Beyond the end, prev leads back to the last real page: asking for page 9 of 2 links to page
    // 2, not 8.
    if (page.page > 1)
        links << link(std::min(page.page - 1, last), "prev");
    if (page.page < last)
        links << link(page.page + 1, "next") << link(last, "last");
    if (page.page > 1)
        links << link(1, "first");
    // A list that fits on its first page gets no Link header at all.
    if (!links.isEmpty())
        response.setHeader("Link", links.join(", ").toUtf8());
}

template <typename Render>
QJsonArray pageItems(const std::vector<int>& all, const Page& page, Render render) {
    QJsonArray items;
    // Computed in 64 bits, because a very large page number times the page size would overflow an
    // int. A page past the end simply gives an empty array.
    const qint64 first = qint64(page.page - 1) * page.perPage;
    for (qint64 i = first; i < qint64(all.size()) && i < first + page.perPage; ++i)
        items.append(render(all[size_t(i)]));
    return items;
}
} // namespace

// Accepts the schemes "bearer" and "token" in any case. Returns an empty string when the header is
// absent, has no space or uses another scheme, which handleRest treats as no credentials.
QString bearerToken(const HttpRequest& request) {
    const QByteArray value = request.header("Authorization");
    const qsizetype space = value.indexOf(' ');
    if (space < 0)
        return {};
    const QByteArray scheme = value.left(space).toLower();
    if (scheme != "bearer" && scheme != "token")
        return {};
    return QString::fromUtf8(value.mid(space + 1).trimmed());
}

void addRateLimitHeaders(HttpResponse& response, const RateWindow& window, const QString& resource) {
    response.setHeader("x-ratelimit-limit", QByteArray::number(window.limit));
    // The remaining count is never shown below zero, even if the window holds a negative number.
    response.setHeader("x-ratelimit-remaining", QByteArray::number(std::max(0, window.remaining)));
    response.setHeader("x-ratelimit-reset", QByteArray::number(qint64(window.resetAt)));
    response.setHeader("x-ratelimit-used", QByteArray::number(window.used));
    response.setHeader("x-ratelimit-resource", resource.toUtf8());
}

HttpResponse handleRest(const HttpRequest& request, RequestContext& context, const QString& route) {
    SimWorld& world = context.world;
    const QByteArray version = request.header("X-GitHub-Api-Version");
    // A request without the version header is accepted; only a version that is sent but not listed
    // is refused.
    if (!version.isNull() && !world.apiVersions.contains(QString::fromUtf8(version)))
        return restError(
            400, "Unsupported 'X-GitHub-Api-Version' header value '" + QString::fromUtf8(version) + "'.",
            "https://docs.github.com/rest/about-the-rest-api/api-versions");

    // Routes arrive without a leading slash. The captured digits are the installation id, used at
    // the end of this function.
    static const QRegularExpression repositoriesRoute("^user/installations/(\\d+)/repositories/?$");
    const QRegularExpressionMatch repositoriesMatch = repositoriesRoute.match(route);
    const bool known = route == "user" || route == "user/installations" || route == "rate_limit" ||
                       repositoriesMatch.hasMatch();
    // Comes before authentication, so an unknown route gives 404 even without a token. A method
    // other than GET on a known route gets the same answer.
    if (!known || request.method != "GET")
        return restError(404, "Not Found");

    const QString token = bearerToken(request);
    if (token.isEmpty())
        return restError(401, "Requires authentication");
    const int user = world.authenticate(token, context.now);
    if (user < 0)
        return restError(401, "Bad credentials");
    const Account& account = world.accounts[user];

    HttpResponse response;
    if (world.rateLimiting) {
        RateWindow& window = world.rateWindow(user, "core", context.now);
        // Asking for the rate limit is free and works even with the window used up, so a client
        // can still find out when it resets.
        if (route != "rate_limit") {
            if (window.remaining <= 0) {
                response =
                    restError(403, QStringLiteral("API rate limit exceeded for user ID %1.").arg(account.id),
                              "https://docs.github.com/rest/overview/rate-limits-for-the-rest-api");
                addRateLimitHeaders(response, window, "core");
                return response;
            }
            // The request is charged before its route is handled, so one that ends in 404 for an
            // unknown installation still costs one.
            --window.remaining;
            ++window.used;
        }
        addRateLimitHeaders(response, window, "core");
    }
    response.setHeader("x-github-api-version-selected", version.isNull() ? "2022-11-28" : version);
    response.setHeader("x-github-media-type", "github.v3; format=json");
    response.setHeader("x-accepted-github-permissions", "allows_permissionless_access=true");

    // Puts the gathered headers on a fresh JSON answer. The gathering response has no Content-Type
    // of its own, so the JSON one stays in place.
    auto finish = [&](const QJsonObject& object) {
        HttpResponse json = HttpResponse::json(200, QJsonDocument(object));
        for (const auto& header : response.headers)
            json.setHeader(header.first, header.second);
        return json;
    };
    const FormFields query = decodeForm(request.query);
    const Page page = pageOf(query, world.restPageSize);

    if (route == "user")
        return finish(json::authenticatedUser(world, account, context.urls));

    if (route == "rate_limit") {
        QJsonObject resources;
        for (const QString& resource : {QStringLiteral("core"), QStringLiteral("graphql")}) {
            const RateWindow& window = world.rateWindow(user, resource, context.now);
            resources.insert(resource, QJsonObject{{"limit", window.limit},
                                                   {"remaining", window.remaining},
                                                   {"reset", qint64(window.resetAt)},
                                                   {"used", window.used},
                                                   {"resource", resource}});
        }
        // "rate" repeats the core entry.
        return finish(QJsonObject{{"resources", resources}, {"rate", resources.value("core")}});
    }

    if (route == "user/installations") {
        const std::vector<int> visible = world.installationsOf(user);
        const QJsonArray items = pageItems(visible, page, [&](int index) {
            return json::installation(world, world.installations[index], context.urls);
        });
        // total_count covers the whole list, not just this page, so clients can compare it with
        // what they have collected.
        HttpResponse answer =
            finish(QJsonObject{{"total_count", int(visible.size())}, {"installations", items}});
        addLinkHeader(answer, context.urls.api + "/user/installations", page, int(visible.size()));
        return answer;
    }

    const int index = world.installationById(repositoriesMatch.captured(1).toLongLong());
    // An installation the user cannot see is answered exactly like one that does not exist.
    if (index < 0 || !world.canSee(user, world.installations[index]))
        return restError(
            404, "Not Found",
            "https://docs.github.com/rest/apps/installations#list-repositories-accessible-to-the-user-"
            "access-token");
    const Installation& installation = world.installations[index];
    // The installation stores indexes into world.repositories, so only the repositories on the
    // requested page are rendered.
    const QJsonArray items = pageItems(installation.repositories, page, [&](int repository) {
        return json::repository(world, world.repositories[repository], context.urls);
    });
    HttpResponse answer = finish(QJsonObject{{"total_count", int(installation.repositories.size())},
                                             {"repository_selection", installation.repositorySelection},
                                             {"repositories", items}});
    // The link is rebuilt from the id rather than taken from the route, so a trailing slash in the
    // request does not carry over.
    addLinkHeader(answer,
                  context.urls.api + "/user/installations/" + QString::number(installation.id) +
                      "/repositories",
                  page, int(installation.repositories.size()));
    return answer;
}

} // namespace sim
