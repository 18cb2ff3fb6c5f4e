#pragma once

#include "FormCodec.h"
#include "GitHubJson.h"
#include "HttpMessage.h"
#include "SimWorld.h"

namespace sim {

// What one request is answered against. The handlers are plain functions of the request and
// the world, so they can be read (and reasoned about) without the transport around them.
struct RequestContext {
    SimWorld& world;
    double now;
    BaseUrls urls;
    QStringList& queuedDeviceErrors;
    QHash<int, int>& graphQLPoints; // by user index
};

// Query string and body parameters, the way GitHub merges them for its OAuth endpoints.
FormFields requestParameters(const HttpRequest& request);
// The token of "Authorization: Bearer X" (or GitHub's older "token X"), else a null string.
QString bearerToken(const HttpRequest& request);
void addRateLimitHeaders(HttpResponse& response, const RateWindow& window, const QString& resource);

HttpResponse handleDeviceCode(const HttpRequest& request, RequestContext& context);
HttpResponse handleAccessToken(const HttpRequest& request, RequestContext& context);
// `route` is the path below the API prefix, without a leading slash.
HttpResponse handleRest(const HttpRequest& request, RequestContext& context, const QString& route);
HttpResponse handleGraphQL(const HttpRequest& request, RequestContext& context);
// Everything on the web host that is not an OAuth endpoint; answers 404 pages for the rest.
HttpResponse handleWebPage(const HttpRequest& request, RequestContext& context);

} // namespace sim
