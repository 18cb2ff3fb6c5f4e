#include "GitHub/GitHubClient.h"

#include "GitHub/AppConfiguration.h"
#include "Platform/Json.h"
#include "Platform/Url.h"

#include <QUrlQuery>

GitHubClient GitHubClient::standard(HttpSession& session) {
    GitHubClient client;
    client.clientID = AppConfiguration::githubClientID();
    client.session = &session;
    client.apiURL = AppConfiguration::apiBaseURL();
    client.loginURL = AppConfiguration::loginURL();
    return client;
}

HttpRequest GitHubClient::restRequest(const QUrl& url, const QString& accessToken) {
    HttpRequest request;
    request.url = url;
    request.method = "GET";
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()},
                       {"Accept", "application/vnd.github+json"},
                       {"X-GitHub-Api-Version", "2026-03-10"}};
    return request;
}

void GitHubClient::validate(const HttpResponse& response) {
    if (!response.isHttp)
        throw GitHubClientError::invalidResponse();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw GitHubClientError::requestFailed(response.statusCode);
}
