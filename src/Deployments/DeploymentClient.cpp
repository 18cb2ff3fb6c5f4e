#include "Deployments/DeploymentClient.h"

#include "Platform/Iso8601.h"
#include "Platform/Json.h"
#include "Platform/JsonReader.h"
#include "Platform/Url.h"
#include "Platform/UrlMemo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Response = GitHubDeploymentGraphQLResponse;

namespace {

// Where a value sits in the answer. Only turned into text when decoding fails, so the happy
// path allocates nothing for paths.
struct Where {
    const Where* parent = nullptr;
    QLatin1StringView key;
    qsizetype index = -1; // an array element when >= 0

    QString path() const {
        const QString prefix = parent ? parent->path() : QString();
        if (index >= 0)
            return prefix + u'[' + QString::number(index) + u']';
        return prefix.isEmpty() ? QString(key) : prefix + u'.' + key;
    }
};

using Type = Json::Reader::Type;

[[noreturn]] void missing(const Where& at) {
    throw DecodingError(at.path(), QStringLiteral("required key is missing"));
}

[[noreturn]] void fail(const Where& at, Type found, QLatin1StringView expected) {
    if (found == Type::null)
        throw DecodingError(at.path(), QStringLiteral("required value is null"));
    throw DecodingError(at.path(), u"expected "_s + expected);
}

// The answer is read as it streams past, straight into the nodes: building a QJsonDocument
// first cost more than all the rest of a decode. Every object is checked for its required keys
// once it ends; optional keys may be missing or null; unknown keys are skipped.
class Decoder {
public:
    explicit Decoder(Json::Reader& in) : m_in(in) {}

    Response decodeRoot() {
        const Where top;
        Response response;
        if (m_in.peek() != Type::object)
            throw DecodingError(QString(), QStringLiteral("expected an object at the top level"));
        m_in.beginObject();
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "data") {
                response.data.reset();
                if (!m_in.skipNull())
                    response.data = decodePayload(Where{&top, "data"_L1});
            } else if (key == "errors") {
                response.errors.reset();
                if (!m_in.skipNull())
                    response.errors = decodeErrors(Where{&top, "errors"_L1});
            } else {
                m_in.skip();
            }
        }
        m_in.finish();
        return response;
    }

private:
    // Opens the object at `at`, or fails naming what is there instead.
    void beginObject(const Where& at) {
        if (const Type found = m_in.peek(); found != Type::object)
            fail(at, found, "an object"_L1);
        m_in.beginObject();
    }

    void beginArray(const Where& at) {
        if (const Type found = m_in.peek(); found != Type::array)
            fail(at, found, "an array"_L1);
        m_in.beginArray();
    }

    QString string(const Where& at, Json::Reader::StringMemo* memo = nullptr) {
        if (const Type found = m_in.peek(); found != Type::string)
            fail(at, found, "a string"_L1);
        return memo ? m_in.string(*memo) : m_in.string();
    }

    std::optional<QString> optionalString(const Where& at, Json::Reader::StringMemo* memo = nullptr) {
        if (m_in.skipNull())
            return std::nullopt;
        return string(at, memo);
    }

    enum class Recurs { often, never };

    QUrl url(const Where& at, UrlMemo& memo, Recurs recurs) {
        auto url = DeploymentClient::answerURL(string(at), memo, recurs == Recurs::never);
        if (!url)
            throw DecodingError(at.path(), QStringLiteral("invalid URL"));
        return *std::move(url);
    }

    // Free text of workflow authors: one that is no URL leaves only this deployment without it.
    std::optional<QUrl> optionalUrl(const Where& at, UrlMemo& memo, Recurs recurs) {
        if (m_in.skipNull())
            return std::nullopt;
        return DeploymentClient::answerURL(string(at), memo, recurs == Recurs::never);
    }

    int integer(const Where& at) {
        if (const Type found = m_in.peek(); found != Type::number)
            fail(at, found, "an integer"_L1);
        const double d = m_in.number();
        if (d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw DecodingError(at.path(), QStringLiteral("expected an integer"));
        if (d < INT_MIN || d > INT_MAX)
            throw DecodingError(at.path(), QStringLiteral("number out of range"));
        return int(d);
    }

    // The required keys of one object, in the order a missing one is reported.
    template <size_t N> class Required {
    public:
        explicit Required(const QLatin1StringView (&keys)[N]) { std::copy(keys, keys + N, m_keys.begin()); }
        void saw(size_t index) { m_seen |= 1u << index; }
        void check(const Where& at) const {
            for (size_t i = 0; i < N; ++i)
                if (!(m_seen & (1u << i)))
                    missing(Where{&at, m_keys[i]});
        }

    private:
        std::array<QLatin1StringView, N> m_keys;
        unsigned m_seen = 0;
    };

    Response::StatusNode decodeStatus(const Where& at) {
        Response::StatusNode s;
        Required required({"state"_L1, "updatedAt"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "state") {
                s.state = string(Where{&at, "state"_L1}, &m_statusState);
                required.saw(0);
            } else if (key == "description") {
                s.description = optionalString(Where{&at, "description"_L1}, &m_description);
            } else if (key == "environment") {
                s.environment = optionalString(Where{&at, "environment"_L1}, &m_statusEnvironment);
            } else if (key == "environmentUrl") {
                s.environmentUrl = optionalUrl(Where{&at, "environmentUrl"_L1}, m_urls, Recurs::often);
            } else if (key == "logUrl") {
                s.logUrl = optionalUrl(Where{&at, "logUrl"_L1}, m_urls, Recurs::never);
            } else if (key == "updatedAt") {
                s.updatedAt = string(Where{&at, "updatedAt"_L1});
                required.saw(1);
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return s;
    }

    Response::DeploymentNode decodeDeployment(const Where& at) {
        Response::DeploymentNode d;
        Required required({"id"_L1, "commitOid"_L1, "createdAt"_L1, "updatedAt"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "id") {
                d.id = string(Where{&at, "id"_L1});
                required.saw(0);
            } else if (key == "environment") {
                d.environment = optionalString(Where{&at, "environment"_L1}, &m_environment);
            } else if (key == "latestEnvironment") {
                d.latestEnvironment =
                    optionalString(Where{&at, "latestEnvironment"_L1}, &m_latestEnvironment);
            } else if (key == "commitOid") {
                d.commitOid = string(Where{&at, "commitOid"_L1});
                required.saw(1);
            } else if (key == "createdAt") {
                d.createdAt = string(Where{&at, "createdAt"_L1});
                required.saw(2);
            } else if (key == "updatedAt") {
                d.updatedAt = string(Where{&at, "updatedAt"_L1});
                required.saw(3);
            } else if (key == "state") {
                d.state = optionalString(Where{&at, "state"_L1}, &m_deploymentState);
            } else if (key == "creator") {
                d.creator.reset();
                if (!m_in.skipNull())
                    d.creator = decodeActor(Where{&at, "creator"_L1});
            } else if (key == "latestStatus") {
                d.latestStatus.reset();
                if (!m_in.skipNull())
                    d.latestStatus = decodeStatus(Where{&at, "latestStatus"_L1});
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return d;
    }

    Response::ActorNode decodeActor(const Where& at) {
        Response::ActorNode actor;
        Required required({"login"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "login") {
                actor.login = string(Where{&at, "login"_L1}, &m_login);
                required.saw(0);
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return actor;
    }

    // A list whose elements are objects or null.
    template <typename T, typename Decode> QList<std::optional<T>> nodeList(const Where& at, Decode decode) {
        QList<std::optional<T>> nodes;
        beginArray(at);
        for (qsizetype i = 0; m_in.nextElement(); ++i) {
            if (m_in.skipNull())
                nodes.append(std::nullopt);
            else
                nodes.append(decode(Where{&at, {}, i}));
        }
        return nodes;
    }

    Response::DeploymentConnection decodeConnection(const Where& at) {
        Response::DeploymentConnection connection;
        Required required({"nodes"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "nodes") {
                connection.nodes = nodeList<Response::DeploymentNode>(
                    Where{&at, "nodes"_L1}, [this](const Where& w) { return decodeDeployment(w); });
                required.saw(0);
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return connection;
    }

    Response::RepositoryNode decodeRepository(const Where& at) {
        Response::RepositoryNode r;
        Required required({"id"_L1, "nameWithOwner"_L1, "url"_L1, "deployments"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "id") {
                r.id = string(Where{&at, "id"_L1});
                required.saw(0);
            } else if (key == "nameWithOwner") {
                r.nameWithOwner = string(Where{&at, "nameWithOwner"_L1});
                required.saw(1);
            } else if (key == "url") {
                r.url = url(Where{&at, "url"_L1}, m_urls, Recurs::often);
                required.saw(2);
            } else if (key == "deployments") {
                r.deployments = decodeConnection(Where{&at, "deployments"_L1});
                required.saw(3);
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return r;
    }

    Response::RateLimitNode decodeRateLimit(const Where& at) {
        Response::RateLimitNode node;
        Required required({"cost"_L1, "remaining"_L1, "resetAt"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "cost") {
                node.cost = integer(Where{&at, "cost"_L1});
                required.saw(0);
            } else if (key == "remaining") {
                node.remaining = integer(Where{&at, "remaining"_L1});
                required.saw(1);
            } else if (key == "resetAt") {
                node.resetAt = string(Where{&at, "resetAt"_L1});
                required.saw(2);
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return node;
    }

    Response::Payload decodePayload(const Where& at) {
        Response::Payload p;
        Required required({"nodes"_L1, "rateLimit"_L1});
        beginObject(at);
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            if (key == "nodes") {
                p.nodes = nodeList<Response::RepositoryNode>(
                    Where{&at, "nodes"_L1}, [this](const Where& w) { return decodeRepository(w); });
                required.saw(0);
            } else if (key == "rateLimit") {
                // GitHub Enterprise Server answers null when its rate limiting is off; a missing
                // key is still a broken answer.
                p.rateLimit.reset();
                if (!m_in.skipNull())
                    p.rateLimit = decodeRateLimit(Where{&at, "rateLimit"_L1});
                required.saw(1);
            } else {
                m_in.skip();
            }
        }
        required.check(at);
        return p;
    }

    QList<Response::GraphQLError> decodeErrors(const Where& at) {
        QList<Response::GraphQLError> list;
        beginArray(at);
        for (qsizetype i = 0; m_in.nextElement(); ++i) {
            const Where e{&at, {}, i};
            Response::GraphQLError error;
            Required required({"message"_L1});
            beginObject(e);
            QByteArrayView key;
            while (m_in.nextKey(key)) {
                if (key == "message") {
                    error.message = string(Where{&e, "message"_L1});
                    required.saw(0);
                } else {
                    m_in.skip();
                }
            }
            required.check(e);
            list.append(std::move(error));
        }
        return list;
    }

    Json::Reader& m_in;
    // Repository, environment and log URLs share their origin; repository and environment URLs
    // recur across the answer.
    UrlMemo m_urls;
    Json::Reader::StringMemo m_statusState, m_description, m_statusEnvironment, m_environment,
        m_latestEnvironment, m_deploymentState, m_login;
};

DeploymentRateLimit combined(const DeploymentRateLimit& a, const DeploymentRateLimit& b) {
    // The costs come from the network: summed in 64 bits and held at the largest int.
    const qint64 cost = std::clamp<qint64>(qint64(a.cost) + qint64(b.cost), INT_MIN, INT_MAX);
    return {int(cost), std::min(a.remaining, b.remaining), std::max(a.resetAt, b.resetAt)};
}

} // namespace

GitHubDeploymentGraphQLResponse GitHubDeploymentGraphQLResponse::decode(const QByteArray& body) {
    Json::Reader in(body);
    return Decoder(in).decodeRoot();
}

namespace DeploymentClient {

std::optional<QUrl> answerURL(const QString& text, UrlMemo& memo, bool unique) {
    auto url = unique ? memo.parseUnique(text) : memo.parse(text);
    if (url)
        return url;
    const QString encoded = Url::encodingInvalidCharacters(text);
    if (encoded == text)
        return std::nullopt;
    return unique ? memo.parseUnique(encoded) : memo.parse(encoded);
}

QString queryDocument() {
    return QStringLiteral("query VantrelDeployments($ids: [ID!]!) {\n"
                          "  nodes(ids: $ids) {\n"
                          "    ... on Repository {\n"
                          "      id\n"
                          "      nameWithOwner\n"
                          "      url\n"
                          "      deployments(first: 20, orderBy: {field: CREATED_AT, direction: DESC}) {\n"
                          "        nodes {\n"
                          "          id\n"
                          "          environment\n"
                          "          latestEnvironment\n"
                          "          commitOid\n"
                          "          createdAt\n"
                          "          updatedAt\n"
                          "          state\n"
                          "          creator {\n"
                          "            login\n"
                          "          }\n"
                          "          latestStatus {\n"
                          "            state\n"
                          "            description\n"
                          "            environment\n"
                          "            environmentUrl\n"
                          "            logUrl\n"
                          "            updatedAt\n"
                          "          }\n"
                          "        }\n"
                          "      }\n"
                          "    }\n"
                          "  }\n"
                          "  rateLimit {\n"
                          "    cost\n"
                          "    remaining\n"
                          "    resetAt\n"
                          "  }\n"
                          "}");
}

QByteArray requestBody(const QStringList& ids) {
    QJsonObject variables;
    variables.insert("ids"_L1, QJsonArray::fromStringList(ids));
    QJsonObject body;
    body.insert("query"_L1, queryDocument());
    body.insert("variables"_L1, variables);
    return Json::compact(body);
}

QUrl graphQLURL(const QUrl& apiURL) {
    // Enterprise Server keeps REST under /api/v3/ and GraphQL beside it, not below it.
    const QString path = apiURL.path(QUrl::FullyEncoded);
    for (const QLatin1StringView rest : {"/api/v3/"_L1, "/api/v3"_L1}) {
        if (path.endsWith(rest)) {
            QUrl url = apiURL;
            url.setPath(path.chopped(rest.size()) + "/api/graphql"_L1, QUrl::TolerantMode);
            return url;
        }
    }
    return Url::appendingPath(apiURL, QStringLiteral("graphql"));
}

namespace {

QCoro::Task<HttpResponse> sendBatch(const GitHubClient& client, const QStringList& repositoryNodeIDs,
                                    const QString& accessToken) {
    HttpRequest request;
    request.url = graphQLURL(client.apiURL);
    request.method = "POST";
    request.headers = {{"Authorization", GitHubClient::bearerAuthorization(accessToken)},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/vnd.github+json"}};
    request.body = requestBody(repositoryNodeIDs);
    request.timeout = std::chrono::seconds(60);
    co_return co_await client.session->send(std::move(request));
}

// When GitHub turned the request away because the points ran out (HTTP 200 with an error and no
// data, or 403/429), the time they come back; none for every other answer.
std::optional<Date> refusedUntil(const HttpResponse& response) {
    if (!response.isHttp || response.header("x-ratelimit-remaining").trimmed() != "0")
        return std::nullopt;
    if (response.statusCode == 200) {
        try {
            if (Response::decode(response.body).data)
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } else if (response.statusCode != 403 && response.statusCode != 429) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 reset = response.header("x-ratelimit-reset").trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Date::fromUnix(double(reset));
}

} // namespace

QCoro::Task<DeploymentFetchResult> fetchDeploymentBatch(GitHubClient client, QStringList repositoryNodeIDs,
                                                        QString accessToken) {
    const HttpResponse response = co_await sendBatch(client, repositoryNodeIDs, accessToken);
    GitHubClient::validate(response);
    co_return decodeBatch(response.body);
}

QCoro::Task<DeploymentFetchResult> fetchDeployments(GitHubClient client, QList<RepositoryRecord> repositories,
                                                    QString accessToken, qsizetype size) {
    size = std::clamp(size, qsizetype(1), maxBatchSize);
    DeploymentFetchResult result;
    result.rateLimit = {0, 0, Date::distantPast()};
    for (qsizetype start = 0; start < repositories.size(); start += size) {
        const qsizetype end = std::min(start + size, repositories.size());
        QStringList ids;
        ids.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            ids.append(repositories.at(i).repository.nodeID);
        const HttpResponse response = co_await sendBatch(client, ids, accessToken);
        if (const auto resetAt = refusedUntil(response)) {
            // What was answered stays; the rest waits for the reset.
            result.refusedFrom = start;
            const DeploymentRateLimit refused{0, 0, *resetAt};
            result.rateLimit = start == 0 ? refused : combined(result.rateLimit, refused);
            break;
        }
        GitHubClient::validate(response);
        DeploymentFetchResult batch = decodeBatch(response.body);
        result.deployments.append(std::move(batch.deployments));
        // The first batch seeds the limit: folding it into the empty one would keep remaining 0.
        result.rateLimit = start == 0 ? batch.rateLimit : combined(result.rateLimit, batch.rateLimit);
    }
    co_return result;
}

Response::Payload payload(Response response) {
    if (response.data)
        return std::move(*response.data);
    if (response.errors && !response.errors->isEmpty()) {
        QStringList messages;
        messages.reserve(response.errors->size());
        for (const auto& error : std::as_const(*response.errors))
            messages.append(error.message);
        throw DeploymentClientError::graphQL(std::move(messages));
    }
    throw DeploymentClientError::invalidResponse();
}

DeploymentFetchResult decodeBatch(const QByteArray& body) {
    const Response::Payload data = payload(Response::decode(body));
    DeploymentFetchResult result;
    qsizetype count = 0;
    for (const auto& repository : data.nodes)
        count += repository ? repository->deployments.nodes.size() : 0;
    result.deployments.reserve(count);
    for (const auto& repository : data.nodes) {
        if (!repository)
            continue;
        for (const auto& deployment : repository->deployments.nodes) {
            if (!deployment)
                continue;
            if (auto s = snapshot(*deployment, *repository))
                result.deployments.append(std::move(*s));
        }
    }
    if (!data.rateLimit) {
        // No limit at all: never reads as exhausted.
        result.rateLimit = {0, INT_MAX, Date::distantPast()};
        return result;
    }
    const auto resetAt = Iso8601::parseInternetDate(data.rateLimit->resetAt);
    if (!resetAt)
        throw DeploymentClientError::invalidResponse();
    result.rateLimit = {data.rateLimit->cost, data.rateLimit->remaining, *resetAt};
    return result;
}

std::optional<DeploymentSnapshot> snapshot(const Response::DeploymentNode& deployment,
                                           const Response::RepositoryNode& repository) {
    const auto createdAt = Iso8601::parseInternetDate(deployment.createdAt);
    const auto updatedAt = Iso8601::parseInternetDate(deployment.updatedAt);
    if (!createdAt || !updatedAt)
        return std::nullopt;
    const auto& status = deployment.latestStatus;
    const std::optional<Date> statusTime =
        status ? Iso8601::parseInternetDate(status->updatedAt) : std::optional<Date>();

    DeploymentSnapshot s;
    s.id = deployment.id;
    s.repositoryNodeID = repository.id;
    s.repositoryName = repository.nameWithOwner;
    s.repositoryURL = repository.url;
    if (status && status->environment)
        s.environment = *status->environment;
    else if (deployment.latestEnvironment)
        s.environment = *deployment.latestEnvironment;
    else if (deployment.environment)
        s.environment = *deployment.environment;
    else
        s.environment = QStringLiteral("Default");
    s.commitOID = deployment.commitOid;
    if (deployment.creator)
        s.creatorLogin = deployment.creator->login;
    s.state =
        DeploymentStates::fromGitHubState(status ? std::optional<QString>(status->state) : deployment.state);
    s.createdAt = *createdAt;
    s.updatedAt = statusTime.value_or(*updatedAt);
    if (status) {
        s.statusDescription = status->description;
        s.logURL = status->logUrl;
        s.environmentURL = status->environmentUrl;
    }
    return s;
}

} // namespace DeploymentClient
