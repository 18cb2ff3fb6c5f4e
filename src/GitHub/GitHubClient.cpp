/*
 * Builds and sends the REST calls and the OAuth device flow requests through the client's
 * HttpSession, and turns the answers into model values or a GitHubClientError. REST calls take an
 * access token that is checked as the header is built, while OAuth calls post a form without one;
 * both pass through validate before a body is parsed. List fetches share one paging loop that
 * collects the pages until no next one is named or implied. A sign-in runs
 * beginDeviceAuthorization first and hands its result to waitForDeviceAuthorization, which polls
 * requestToken; refresh uses the same token request later. Progress lives in the coroutines'
 * locals, not in the client.
 */
#include "GitHub/GitHubClient.h"

#include "GitHub/AppConfiguration.h"
#include "Platform/Core/Json.h"
#include "Platform/Core/Url.h"

#include <QUrlQuery>
#include <algorithm>
#include <optional>

namespace {

// Sent as per_page and also compared with the received count, where a full page means another may
// follow. Both uses need the same number, or paging without a Link header stops early or asks for
// a page too many.
constexpr qsizetype pageSize = 100;

// RFC 8628: 5 seconds when the server names no usable interval.
constexpr double defaultPollInterval = 5;
// Bounds the interval the server names and also caps the growth that slow_down causes.
constexpr qint64 maximumPollInterval = 300;

// Leaves only the unreserved characters as they are, so that a server's form or query decoder
// recovers every value unchanged ("+" would otherwise come back as a space).
QString encodedComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The two counts differ when records are skipped: 100 elements with 2 unreadable give 98 items and
// a size of 100. The paging loop has to test size, since 98 would look like the last page.
template <typename T> struct Page {
    QList<T> items;
    qsizetype size = 0; // every element, also those that could not be read
};

// One record GitHub cannot describe (a key of an unexpected type) is left out; the rest of the
// page stays.
template <typename T> Page<T> decodePage(const QByteArray& body, QLatin1StringView key) {
    // Stands outside the try below, so whatever is thrown while reading the body or its array
    // fails the whole page. Only a DecodingError from a single element is swallowed.
    const Json::ObjectReader reader(Json::parseObject(body));
    const QJsonArray array = reader.array(key);
    Page<T> page;
    page.size = array.size();
    page.items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            const auto element = Json::element(array, i, reader.pathOf(key));
            page.items.append(T::fromJson(element.raw(), element.path()));
        } catch (const DecodingError&) {
        }
    }
    return page;
}

// An omitted port reads as -1 in QUrl, so an address that spells out 443 and one that leaves it
// out count as different origins here. The API base URL and the paging links have to agree on that
// form.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

// GitHub's documented paging follows the Link header's "next"; without one, pages of 100 run
// until one holds anything else. A failing page throws and nothing is returned.
template <typename T>
QCoro::Task<QList<T>> fetchPaged(GitHubClient client, QString path, QLatin1StringView key,
                                 QString accessToken) {
    QList<T> result;
    // Captures by reference the parameters held in the coroutine's frame, so it stays valid across
    // each co_await of this function.
    const auto numbered = [&](qint64 page) {
        return client.pageURL(path, {{QStringLiteral("per_page"), QString::number(pageSize)},
                                     {QStringLiteral("page"), QString::number(page)}});
    };
    QUrl url = numbered(1);
    // Counts the requests made, also while the addresses come from Link headers, so the limit
    // below holds for both ways of paging.
    for (qint64 page = 1;; ++page) {
        const HttpResponse response =
            co_await client.session->send(GitHubClient::restRequest(url, accessToken));
        GitHubClient::validate(response);
        Page<T> items = decodePage<T>(response.body, key);
        result.append(std::move(items.items));

        std::optional<QUrl> next;
        // A header that is present but names no "next" ends the loop, even after a full page;
        // counting elements is only for answers without the header.
        if (const auto link = GitHubClient::linkHeader(response)) {
            next = GitHubClient::nextPageURL(*link, url);
            // The token goes with the request: never to another host.
            if (next && !sameOrigin(*next, client.apiURL))
                throw GitHubClientError::invalidResponse();
        } else if (items.size == pageSize) {
            next = numbered(page + 1);
        }
        if (!next)
            break;
        // Tested only once a further page is known, so a list that ends exactly on the last
        // permitted page is still returned whole.
        if (page >= GitHubClientError::maximumPages)
            throw GitHubClientError::tooManyPages();
        url = *next;
    }
    co_return result;
}

} // namespace

// The session is borrowed, not owned: it must outlive this client and its copies, including those
// the list fetches keep while they run.
GitHubClient GitHubClient::standard(HttpSession& session) {
    GitHubClient client;
    client.clientID = AppConfiguration::githubClientID();
    client.session = &session;
    client.apiURL = AppConfiguration::apiBaseURL();
    client.loginURL = AppConfiguration::loginURL();
    return client;
}

// Checks the token before it becomes part of a header, so an unusable one throws before its
// request is sent.
QByteArray GitHubClient::bearerAuthorization(const QString& accessToken) {
    if (!GitHubCredential::isUsableAccessToken(accessToken))
        throw GitHubClientError::invalidToken();
    return "Bearer " + accessToken.toUtf8();
}

HttpRequest GitHubClient::restRequest(const QUrl& url, const QString& accessToken) {
    HttpRequest request;
    request.url = url;
    request.method = "GET";
    request.headers = {{"Authorization", bearerAuthorization(accessToken)},
                       {"Accept", "application/vnd.github+json"},
                       {"X-GitHub-Api-Version", "2026-03-10"}};
    return request;
}

// The status code is looked at only for an HTTP answer. Anything outside 200 to 299 throws, so a
// redirect that reaches this point counts as a failure too.
void GitHubClient::validate(const HttpResponse& response) {
    if (!response.isHttp)
        throw GitHubClientError::invalidResponse();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw GitHubClientError::requestFailed(response.statusCode);
}

QCoro::Task<GitHubUser> GitHubClient::fetchUser(QString accessToken) const {
    const HttpRequest request = restRequest(Url::appendingPath(apiURL, QStringLiteral("user")), accessToken);
    const HttpResponse response = co_await session->send(request);
    validate(response);
    co_return GitHubUser::fromJson(Json::parseObject(response.body));
}

// Names and values are encoded before QUrlQuery gets them: a value "a+b" goes out as "a%2Bb".
// Setting the query replaces one the base URL may carry.
QUrl GitHubClient::pageURL(const QString& path, const QueryItems& queryItems) const {
    QUrl url = Url::appendingPath(apiURL, path);
    QUrlQuery query;
    for (const auto& [name, value] : queryItems)
        query.addQueryItem(encodedComponent(name), encodedComponent(value));
    url.setQuery(query);
    // A base URL without a scheme ends up relative and is refused here, before a request with the
    // token is built from it.
    if (!url.isValid() || url.isRelative())
        throw GitHubClientError::invalidResponse();
    return url;
}

// No value means the header is absent, which differs from a header without a "next": the paging
// loop falls back to page numbers only in the first case.
std::optional<QByteArray> GitHubClient::linkHeader(const HttpResponse& response) {
    // Several Link headers are one list, as if joined by commas.
    std::optional<QByteArray> joined;
    for (const auto& [name, value] : response.headers) {
        if (name.compare("link", Qt::CaseInsensitive) != 0)
            continue;
        joined = joined ? *joined + ", " + value : value;
    }
    return joined;
}

// Returns the target of the first entry whose rel includes "next". For an entry with target
// /x?page=2 and rel="next", followed by one with target /x?page=9 and rel="last", the first pass
// already returns page 2, resolved against the request's URL.
std::optional<QUrl> GitHubClient::nextPageURL(const QByteArray& linkHeader, const QUrl& requestURL) {
    // <target>; param; param=value, <target>; ... (commas may stand inside the target only).
    const QString text = QString::fromUtf8(linkHeader);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open);
        if (close < 0)
            break;
        const QString target = text.mid(open + 1, close - open - 1).trimmed();
        // An entry runs up to the next opening bracket, not to a comma, so its last parameter
        // still carries the separating comma.
        qsizetype end = text.indexOf(u'<', close);
        if (end < 0)
            end = text.size();
        const QStringList params = text.mid(close + 1, end - close - 1).split(u';');
        at = end;
        for (const QString& param : params) {
            const qsizetype equals = param.indexOf(u'=');
            if (equals < 0 || param.left(equals).trimmed().compare(u"rel", Qt::CaseInsensitive) != 0)
                continue;
            QString value = param.mid(equals + 1).trimmed();
            // The comma has to go before the quotes are tested: "next" in quotes followed by a
            // comma would not end with a quote, and the comparison below would fail.
            if (value.endsWith(u','))
                value = value.chopped(1).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            // One rel may hold several space-separated relations, so "prev next" matches as well.
            const QStringList rels = value.split(u' ', Qt::SkipEmptyParts);
            const bool isNext = std::any_of(rels.cbegin(), rels.cend(), [](const QString& rel) {
                return rel.compare(u"next", Qt::CaseInsensitive) == 0;
            });
            if (!isNext)
                continue;
            const QUrl reference(target, QUrl::StrictMode);
            if (!reference.isValid())
                return std::nullopt;
            // A relative target takes its scheme and host from the page just requested. An
            // absolute one keeps its own, so the caller compares origins before sending the token
            // there.
            const QUrl resolved = requestURL.resolved(reference);
            if (!resolved.isValid() || resolved.isRelative())
                return std::nullopt;
            return resolved;
        }
    }
    return std::nullopt;
}

// Makes a single request and returns the body undecoded; a Link header in the answer is not
// followed.
QCoro::Task<QByteArray> GitHubClient::get(QString path, QueryItems queryItems, QString accessToken) const {
    const QUrl url = pageURL(path, queryItems);
    const HttpRequest request = restRequest(url, accessToken);
    const HttpResponse response = co_await session->send(request);
    validate(response);
    co_return response.body;
}

// Passes a copy of the client, so the paging task does not depend on this object staying alive,
// only on what the copy points to.
QCoro::Task<QList<GitHubInstallation>> GitHubClient::fetchInstallations(QString accessToken) const {
    return fetchPaged<GitHubInstallation>(*this, QStringLiteral("user/installations"),
                                          QLatin1StringView("installations"), std::move(accessToken));
}

QCoro::Task<QList<GitHubRepository>> GitHubClient::fetchRepositories(qint64 installationID,
                                                                     QString accessToken) const {
    const QString path = QStringLiteral("user/installations/") + QString::number(installationID) +
                         QStringLiteral("/repositories");
    return fetchPaged<GitHubRepository>(*this, path, QLatin1StringView("repositories"),
                                        std::move(accessToken));
}

// Unreadable records are dropped, so the length of the result does not tell whether the page was
// full.
QList<GitHubInstallation> GitHubClient::decodeInstallationsPage(const QByteArray& body) {
    return decodePage<GitHubInstallation>(body, QLatin1StringView("installations")).items;
}

QList<GitHubRepository> GitHubClient::decodeRepositoriesPage(const QByteArray& body) {
    return decodePage<GitHubRepository>(body, QLatin1StringView("repositories")).items;
}

// Every key and value is percent-encoded, so the separators stay unambiguous: a = "x y" and b =
// "1&2" give "a=x%20y&b=1%262". An empty map gives an empty body.
QByteArray GitHubClient::formBody(const QMap<QString, QString>& values) {
    // QMap iterates by key in plain (UTF-16 code unit) order, which keeps the body stable.
    QByteArray body;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    return body;
}

HttpRequest GitHubClient::formRequest(const QUrl& url, const QMap<QString, QString>& values) {
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formBody(values);
    return request;
}

// The cancellation token may be null, as refresh passes it; the request then has no token to be
// cancelled through.
QCoro::Task<GitHubOAuthResponse> GitHubClient::requestToken(QMap<QString, QString> values,
                                                            CancellationToken* token) const {
    const HttpRequest request =
        formRequest(Url::appendingPath(loginURL, QStringLiteral("oauth/access_token")), values);
    const HttpResponse response = co_await session->send(request, token);
    // Runs before the body is parsed, so the OAuth error codes that the polling loop tells apart
    // are seen only in answers with a 2xx status.
    validate(response);
    co_return GitHubOAuthResponse::fromJson(Json::parseObject(response.body));
}

// Refuses an empty client ID before anything is sent. The answer holds the device code that
// waitForDeviceAuthorization polls with.
QCoro::Task<DeviceAuthorization> GitHubClient::beginDeviceAuthorization() const {
    if (clientID.isEmpty())
        throw GitHubClientError::invalidConfiguration();
    const QMap<QString, QString> values = {{QStringLiteral("client_id"), clientID}};
    const HttpRequest request =
        formRequest(Url::appendingPath(loginURL, QStringLiteral("device/code")), values);
    const HttpResponse response = co_await session->send(request);
    validate(response);
    co_return DeviceAuthorization::fromJson(Json::parseObject(response.body));
}

// Reads the client's clock, sleeper and session again after each suspension, so the client must
// stay alive until the task ends, unlike with the list fetches.
QCoro::Task<GitHubCredential> GitHubClient::waitForDeviceAuthorization(DeviceAuthorization authorization,
                                                                       CancellationToken* token) const {
    const Date start = clock->now();
    // The interval comes from the network: 0 or less would poll in a tight loop, and a huge one
    // would never poll again. Outside 1 to 300 seconds it is read as the device flow's default.
    double interval = authorization.interval >= 1 && authorization.interval <= maximumPollInterval
                          ? double(authorization.interval)
                          : defaultPollInterval;
    const QMap<QString, QString> values = {
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("device_code"), authorization.deviceCode},
        {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")}};
    // Each round checks the time left, sleeps, then polls, so the first poll comes one interval
    // after the start. With a code valid for 12 seconds and an interval of 5, and leaving request
    // time aside, it polls at 5 and 10, then sleeps the last 2 seconds and reports expiry.
    for (;;) {
        // Measured from the start of this wait, not from when GitHub issued the code.
        const double remaining = double(authorization.expiresIn) - (clock->now() - start);
        if (remaining <= 0)
            throw GitHubClientError::authorizationExpired();
        // The wait never outlives the code: a poll after it expired could only be refused.
        if (interval > remaining) {
            // Sleeps out the rest first, so the expiry is reported when the code runs out and not
            // up to one interval early.
            co_await sleeper->sleep(remaining, token);
            throw GitHubClientError::authorizationExpired();
        }
        co_await sleeper->sleep(interval, token);

        const GitHubOAuthResponse response = co_await requestToken(values, token);
        // Tested before the error field, so an answer that holds a token ends the wait whatever
        // else it says.
        if (response.accessToken)
            co_return GitHubCredential::fromTokenResponse(response, clock->now());
        if (!response.error)
            throw GitHubClientError::invalidResponse();
        const QString& error = *response.error;
        if (error == u"authorization_pending")
            continue;
        // Raises the interval by 5 seconds each time, from 5 to 10 to 15; 298 becomes 300 and
        // stays there. The next round compares the new value with the time left.
        if (error == u"slow_down") {
            // The answer's own "interval" is not read; the fixed increase stays for the rest of the wait.
            interval = std::min(interval + 5, double(maximumPollInterval));
            continue;
        }
        if (error == u"access_denied")
            throw GitHubClientError::authorizationDenied();
        if (error == u"expired_token")
            throw GitHubClientError::authorizationExpired();
        // An error code not handled above ends the wait instead of being polled again.
        throw GitHubClientError::invalidResponse();
    }
}

// Throws before any request when there is no refresh token. The result replaces the old credential
// as a whole, so the caller has to store it in place of the old one.
QCoro::Task<GitHubCredential> GitHubClient::refresh(GitHubCredential credential) const {
    if (!credential.refreshToken)
        throw GitHubClientError::missingRefreshToken();
    const QMap<QString, QString> values = {{QStringLiteral("client_id"), clientID},
                                           {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                           {QStringLiteral("refresh_token"), *credential.refreshToken}};
    const GitHubOAuthResponse response = co_await requestToken(values, nullptr);
    // A fresh credential: nothing of the old one (refresh token, lifetimes) is carried over.
    co_return GitHubCredential::fromTokenResponse(response, clock->now());
}
