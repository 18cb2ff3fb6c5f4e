/*
 * Asks GitHub's GraphQL endpoint for the deployments of repositories, batch by batch, and flattens
 * the answers into snapshots. Each body passes through three stages: Response::decode turns JSON
 * into typed nodes, payload() picks the data or throws the reported errors, and snapshot() merges
 * a deployment with its latest status and its repository. A break in the JSON's structure throws
 * and ends the fetch, while null nodes and deployments with unreadable dates are skipped. One
 * Decoder serves one answer, so its nodes share the same memos of texts and URLs. When the points
 * run out midway, fetchDeployments returns what it has and marks where it stopped.
 */
#include "Deployments/DeploymentClient.h"

#include "Platform/Core/Iso8601.h"
#include "Platform/Core/Json.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UrlMemo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <climits>

using namespace Qt::Literals::StringLiterals;
using Response = GitHubDeploymentGraphQLResponse;

namespace {

// Where a value sits in the answer. Only turned into text when decoding fails, so the happy
// path allocates nothing for paths.
struct Where {
    // Not owned: the chain runs through locals of the decode calls still in progress, so a Where
    // must not outlive its parent.
    const Where* parent = nullptr;
    QLatin1StringView key;
    qsizetype index = -1; // an array element when >= 0

    // Builds the text from the root down by recursion. The root has neither parent nor key and
    // adds nothing, so "data", "nodes", index 3 and "url" give "data.nodes[3].url".
    QString path() const {
        const QString prefix = parent ? parent->path() : QString();
        if (index >= 0)
            return prefix + u'[' + QString::number(index) + u']';
        return prefix.isEmpty() ? QString(key) : prefix + u'.' + key;
    }
};

// QJsonObject::value() gives Undefined for a key that is not there, which differs from a JSON
// null. Optional fields treat both alike; rateLimit does not.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Missing and null are told apart before the type is blamed, so the message says which of the
// three happened. The path is only built here, while the chain of parents is still alive.
[[noreturn]] void fail(const Where& at, const QJsonValue& value, QLatin1StringView expected) {
    if (value.isUndefined())
        throw DecodingError(at.path(), QStringLiteral("required key is missing"));
    if (value.isNull())
        throw DecodingError(at.path(), QStringLiteral("required value is null"));
    throw DecodingError(at.path(), u"expected "_s + expected);
}

// The fields of one JSON object, read with the answer's rules: required keys present and
// non-null, optional ones absent or null, unknown keys ignored.
class Fields {
public:
    Fields(const QJsonValue& value, const Where& at) : m_at(at) {
        if (!value.isObject())
            fail(at, value, "an object"_L1);
        m_object = value.toObject();
    }

    QJsonValue value(QLatin1StringView key) const { return m_object.value(key); }
    const Where& at() const { return m_at; }

    // Checks the type only: an empty string passes. The Where is a temporary, which is enough
    // because fail() throws before it goes away.
    QString string(QLatin1StringView key) const {
        const QJsonValue v = m_object.value(key);
        if (!v.isString())
            fail(Where{&m_at, key}, v, "a string"_L1);
        return v.toString();
    }

    // Only absence is forgiven. A number or an object under an optional key still throws from
    // string() and fails the whole answer.
    std::optional<QString> optionalString(QLatin1StringView key) const {
        if (isAbsent(m_object.value(key)))
            return std::nullopt;
        return string(key);
    }

    // For required URLs: a text that cannot be read even after encoding throws, and so costs the
    // whole answer, not just one node.
    QUrl url(QLatin1StringView key, UrlMemo& memo) const {
        auto url = DeploymentClient::answerURL(string(key), memo);
        if (!url)
            throw DecodingError(Where{&m_at, key}.path(), QStringLiteral("invalid URL"));
        return *std::move(url);
    }

    // Free text of workflow authors: one that is no URL leaves only this deployment without it.
    std::optional<QUrl> optionalUrl(QLatin1StringView key, UrlMemo& memo) const {
        if (isAbsent(m_object.value(key)))
            return std::nullopt;
        return DeploymentClient::answerURL(string(key), memo);
    }

    // The same for a text that will not come again in the answer (a log URL names one job).
    std::optional<WrittenUrl> optionalUniqueUrl(QLatin1StringView key, UrlMemo& memo) const {
        if (isAbsent(m_object.value(key)))
            return std::nullopt;
        return DeploymentClient::answerUniqueURL(string(key), memo);
    }

    // The range is checked before narrowing: 2147483648 throws "number out of range" instead of
    // becoming a negative int.
    int integer(QLatin1StringView key) const {
        const QJsonValue v = m_object.value(key);
        const auto i = Json::toInt64(v);
        if (!i)
            fail(Where{&m_at, key}, v, "an integer"_L1);
        if (*i < INT_MIN || *i > INT_MAX)
            throw DecodingError(Where{&m_at, key}.path(), QStringLiteral("number out of range"));
        return int(*i);
    }

private:
    QJsonObject m_object;
    // A reference, so the Where given to the constructor has to live as long as this object.
    // Callers therefore keep it in a named local.
    const Where& m_at;
};

// A list whose elements are objects or null.
template <typename T, typename Decode>
QList<std::optional<T>> nodeList(const QJsonValue& value, const Where& at, Decode decode) {
    // The list itself is required: a missing key arrives as Undefined and is reported as such, and
    // null is refused too.
    if (!value.isArray())
        fail(at, value, "an array"_L1);
    const QJsonArray array = value.toArray();
    QList<std::optional<T>> nodes;
    nodes.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        // A null element keeps its place, so the list stays as long as the array and its positions
        // match it. decodeBatch() skips these entries later.
        if (element.isNull()) {
            nodes.append(std::nullopt);
            continue;
        }
        // Both this Where and the Fields built on it end with the iteration, so decode must return
        // values and keep no reference to its argument.
        const Where w{&at, {}, i};
        nodes.append(decode(Fields(element, w)));
    }
    return nodes;
}

// Descends from payload to repositories, deployments and statuses. These are members rather than
// free functions because all levels feed the same two memos; the shared texts outlive the decoder
// through QString's reference counting.
class Decoder {
public:
    Response::StatusNode decodeStatus(const Fields& f) {
        Response::StatusNode s;
        // Required here, while the state of the deployment itself may be null: a status without a
        // state breaks the answer.
        s.state = shared(f.string("state"_L1));
        s.description = shared(f.optionalString("description"_L1));
        s.environment = shared(f.optionalString("environment"_L1));
        s.environmentUrl = f.optionalUrl("environmentUrl"_L1, m_urls);
        s.logUrl = f.optionalUniqueUrl("logUrl"_L1, m_urls);
        // Times stay text at this stage. snapshot() parses them, so a malformed date affects one
        // deployment and not the decoding of the others.
        s.updatedAt = f.string("updatedAt"_L1);
        return s;
    }

    Response::DeploymentNode decodeDeployment(const Fields& f) {
        Response::DeploymentNode d;
        // Not passed through shared(): an ID names one deployment, so remembering it would fill
        // the set without saving a copy.
        d.id = f.string("id"_L1);
        d.environment = shared(f.optionalString("environment"_L1));
        d.latestEnvironment = shared(f.optionalString("latestEnvironment"_L1));
        d.commitOid = f.string("commitOid"_L1);
        d.createdAt = f.string("createdAt"_L1);
        d.updatedAt = f.string("updatedAt"_L1);
        d.state = shared(f.optionalString("state"_L1));
        // A deployment may have no creator, but a creator that is present must have a login.
        if (const QJsonValue creator = f.value("creator"_L1); !isAbsent(creator)) {
            const Where w{&f.at(), "creator"_L1};
            d.creator = Response::ActorNode{shared(Fields(creator, w).string("login"_L1))};
        }
        if (const QJsonValue status = f.value("latestStatus"_L1); !isAbsent(status)) {
            const Where w{&f.at(), "latestStatus"_L1};
            d.latestStatus = decodeStatus(Fields(status, w));
        }
        return d;
    }

    Response::RepositoryNode decodeRepository(const Fields& f) {
        Response::RepositoryNode r;
        r.id = f.string("id"_L1);
        r.nameWithOwner = f.string("nameWithOwner"_L1);
        r.url = f.url("url"_L1, m_urls);
        // The two Where locals form a chain, connection then nodes, and deployments refers to the
        // first. As temporaries they would be gone by the time a faulty node asks for its path.
        const Where connection{&f.at(), "deployments"_L1};
        const Fields deployments(f.value("deployments"_L1), connection);
        const Where nodes{&connection, "nodes"_L1};
        r.deployments.nodes = nodeList<Response::DeploymentNode>(
            deployments.value("nodes"_L1), nodes, [this](const Fields& d) { return decodeDeployment(d); });
        return r;
    }

    Response::Payload decodePayload(const Fields& f) {
        Response::Payload p;
        const Where nodes{&f.at(), "nodes"_L1};
        p.nodes = nodeList<Response::RepositoryNode>(f.value("nodes"_L1), nodes,
                                                     [this](const Fields& r) { return decodeRepository(r); });
        // GitHub Enterprise Server answers null when its rate limiting is off; a missing key is
        // still a broken answer.
        if (const QJsonValue limit = f.value("rateLimit"_L1); !limit.isNull()) {
            // A missing key also gets here, since Undefined is not null, and the Fields
            // constructor then throws "required key is missing" for data.rateLimit.
            const Where w{&f.at(), "rateLimit"_L1};
            const Fields r(limit, w);
            Response::RateLimitNode node;
            node.cost = r.integer("cost"_L1);
            node.remaining = r.integer("remaining"_L1);
            node.resetAt = r.string("resetAt"_L1);
            p.rateLimit = std::move(node);
        }
        return p;
    }

    // Stricter than nodeList(): a null element throws, as does one without a message. An empty
    // array gives an empty list, which payload() treats like no errors at all.
    QList<Response::GraphQLError> decodeErrors(const QJsonValue& errors, const Where& at) {
        if (!errors.isArray())
            fail(at, errors, "an array"_L1);
        const QJsonArray array = errors.toArray();
        QList<Response::GraphQLError> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const Where e{&at, {}, i};
            list.append(Response::GraphQLError{Fields(array.at(i), e).string("message"_L1)});
        }
        return list;
    }

private:
    // Environments, states, authors and descriptions recur across the answer: the snapshots,
    // which live until the next refresh, share one copy of each.
    QString shared(QString text) {
        // Hands back the copy stored first and lets the new one go. If "SUCCESS" comes ten times,
        // the first is inserted and the other nine results point to its buffer.
        const auto known = m_texts.constFind(text);
        if (known != m_texts.cend())
            return *known;
        m_texts.insert(text);
        return text;
    }
    // The unwrapped value is a QString, so the call goes to the overload above and does not
    // recurse. An empty optional passes through unchanged.
    std::optional<QString> shared(std::optional<QString> text) {
        if (text)
            return shared(*std::move(text));
        return text;
    }

    QSet<QString> m_texts;
    // Repository and environment URLs recur across the answer, and all of them share an origin.
    UrlMemo m_urls;
};

// Costs add up, while the other two take the more cautious value: cost 3 with 4990 left and cost 2
// with 4988 left give cost 5 with 4988 left, and the later reset. A batch without a limit has
// INT_MAX remaining, so any smaller figure wins.
DeploymentRateLimit combined(const DeploymentRateLimit& a, const DeploymentRateLimit& b) {
    // The costs come from the network: summed in 64 bits and held at the largest int.
    const qint64 cost = std::clamp<qint64>(qint64(a.cost) + qint64(b.cost), INT_MIN, INT_MAX);
    return {int(cost), std::min(a.remaining, b.remaining), std::max(a.resetAt, b.resetAt)};
}

} // namespace

// Data and errors are read independently and may both be set, or neither. Which of them counts is
// decided in payload().
GitHubDeploymentGraphQLResponse GitHubDeploymentGraphQLResponse::decode(const QByteArray& body) {
    const QJsonObject root = Json::parseObject(body);
    const Where top;
    Decoder decoder;
    Response response;
    if (const QJsonValue data = root.value("data"_L1); !isAbsent(data)) {
        const Where w{&top, "data"_L1};
        response.data = decoder.decodePayload(Fields(data, w));
    }
    if (const QJsonValue errors = root.value("errors"_L1); !isAbsent(errors))
        response.errors = decoder.decodeErrors(errors, Where{&top, "errors"_L1});
    return response;
}

namespace DeploymentClient {

namespace {

// Tries the text as it stands first, so a good URL is not altered, and encodes it only on failure.
// If encoding changes nothing, a second parse would fail the same way and is spared. The returns
// must agree on one type, hence decltype(url)() for the empty result.
template <typename Parse> auto answerURL(const QString& text, Parse parse) {
    auto url = parse(text);
    if (url)
        return url;
    const QString encoded = Url::encodingInvalidCharacters(text);
    if (encoded == text)
        return decltype(url)();
    return parse(encoded);
}

} // namespace

std::optional<QUrl> answerURL(const QString& text, UrlMemo& memo) {
    return answerURL(text, [&memo](const QString& t) { return memo.parse(t); });
}

// The template's result follows the parser handed in: WrittenUrl here, QUrl above.
std::optional<WrittenUrl> answerUniqueURL(const QString& text, UrlMemo& memo) {
    return answerURL(text, [&memo](const QString& t) { return memo.parseUnique(t); });
}

// The fields must match the keys Decoder reads: dropping a required one, such as commitOid, makes
// each answer with a deployment fail. Only the 20 most recently created deployments of a
// repository are asked for. An ID of something other than a repository comes back as an empty
// object, which decodeRepository() rejects for its missing id.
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

// The IDs travel as a variable, so the query text is the same for every batch and needs no
// escaping of its own.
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
    // With or without the final slash, the matched ending is cut off and what precedes it is kept:
    // "/git/api/v3/" and "/git/api/v3" both become "/git/api/graphql".
    for (const QLatin1StringView rest : {"/api/v3/"_L1, "/api/v3"_L1}) {
        if (path.endsWith(rest)) {
            QUrl url = apiURL;
            // The path was taken out fully encoded, so it must be read back as encoded.
            // setPath()'s default mode would take "%20" literally and write "%2520".
            url.setPath(path.chopped(rest.size()) + "/api/graphql"_L1, QUrl::TolerantMode);
            return url;
        }
    }
    return Url::appendingPath(apiURL, QStringLiteral("graphql"));
}

namespace {

// Takes references although it is a coroutine: both callers await it at once, and the arguments
// live in their own frames meanwhile. Starting it and awaiting later would need copies.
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
    // A remaining count of 0 is no refusal by itself: the request that spends the last point is
    // still answered with data. Only a 200 without data counts as turned away.
    if (response.statusCode == 200) {
        try {
            if (Response::decode(response.body).data)
                return std::nullopt;
        } catch (const std::exception&) {
            // A body that cannot be decoded is not a refusal either. The caller goes on and meets
            // the same fault in decodeBatch(), where it is reported.
            return std::nullopt;
        }
    } else if (response.statusCode != 403 && response.statusCode != 429) {
        return std::nullopt;
    }
    bool ok = false;
    // The header holds Unix seconds. Without a readable number there is no time to wait for, so
    // the answer takes the ordinary error path.
    const qint64 reset = response.header("x-ratelimit-reset").trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Date::fromUnix(double(reset));
}

} // namespace

// Sends the whole list as one request, without splitting it, and does not look for a refusal: an
// answer with errors and no data ends in an exception. The parameters are values because the
// coroutine's frame must own them while it is suspended.
QCoro::Task<DeploymentFetchResult> fetchDeploymentBatch(GitHubClient client, QStringList repositoryNodeIDs,
                                                        QString accessToken) {
    const HttpResponse response = co_await sendBatch(client, repositoryNodeIDs, accessToken);
    GitHubClient::validate(response);
    co_return decodeBatch(response.body);
}

QCoro::Task<DeploymentFetchResult> fetchDeployments(GitHubClient client, QList<RepositoryRecord> repositories,
                                                    QString accessToken, qsizetype size) {
    // The lower bound matters for the loop: with a size of 0, start would never advance.
    size = std::clamp(size, qsizetype(1), maxBatchSize);
    DeploymentFetchResult result;
    // This is also what an empty repository list returns, as the loop then does not run.
    result.rateLimit = {0, 0, Date::distantPast()};
    for (qsizetype start = 0; start < repositories.size(); start += size) {
        // The last batch may be short: 45 repositories in batches of 20 start at 0, 20 and 40, and
        // the third holds 5.
        const qsizetype end = std::min(start + size, repositories.size());
        QStringList ids;
        ids.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            ids.append(repositories.at(i).repository.nodeID);
        const HttpResponse response = co_await sendBatch(client, ids, accessToken);
        // Must come before validate() and decodeBatch(): an exception from either would also lose
        // the deployments of the earlier batches. If the third batch of 20 is refused, refusedFrom
        // is 40 and the first 40 repositories keep their results.
        if (const auto resetAt = refusedUntil(response)) {
            // What was answered stays; the rest waits for the reset.
            result.refusedFrom = start;
            // The zero remaining wins in combined(), so the result reads as exhausted whatever
            // earlier batches reported.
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

// Data wins even when errors stand beside it, because GraphQL may answer in part, with null for
// one node and an error explaining it. An empty error list without data counts as an invalid
// response.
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
    // An upper bound used only to reserve: null deployments and those snapshot() turns down are
    // counted too.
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
    // Unlike a bad date in a deployment, an unreadable reset time throws and gives up the whole
    // batch.
    if (!resetAt)
        throw DeploymentClientError::invalidResponse();
    result.rateLimit = {data.rateLimit->cost, data.rateLimit->remaining, *resetAt};
    return result;
}

// Gives none when either of the deployment's own dates cannot be parsed. A bad status time is
// tolerated, since updatedAt can stand in for it.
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
    // The status's environment comes first, then the deployment's latest, then the one it was
    // created with. Presence decides, not content: an empty string in the status still wins.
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
    // A status, when there is one, overrides the deployment's own state. It is wrapped in an
    // optional so that both branches have one type, as the deployment's state may be missing.
    s.state =
        DeploymentStates::fromGitHubState(status ? std::optional<QString>(status->state) : deployment.state);
    s.createdAt = *createdAt;
    // The status time is used even when it is earlier than the deployment's updatedAt.
    s.updatedAt = statusTime.value_or(*updatedAt);
    if (status) {
        s.statusDescription = status->description;
        s.logURL = status->logUrl;
        s.environmentURL = status->environmentUrl;
    }
    return s;
}

} // namespace DeploymentClient
