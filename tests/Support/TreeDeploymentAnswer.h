/*
 * Parses an answer's bytes into a JSON tree and copies it into GitHubDeploymentGraphQLResponse.
 * treeDecodeDeploymentAnswer() opens the root and passes "data" to a Decoder, which wraps the JSON
 * objects it meets in Fields and reads them by key. Fields holds the rules for required, optional
 * and null values. A chain of Where links on the stack follows the descent, and a broken rule
 * throws DecodingError with the path built from that chain.
 */
#pragma once
// The deployment answer decoded the plain way, through a QJsonDocument and its objects: the
// reference the streaming decoder is held against, in tests and under the fuzzer.

#include "Deployments/DeploymentClient.h"
#include "Platform/Json.h"
#include "Platform/UrlMemo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <climits>

namespace test {

using namespace Qt::Literals::StringLiterals;
using Response = GitHubDeploymentGraphQLResponse;

namespace tree {

// Where a value sits in the answer. Only turned into text when decoding fails, so the happy
// path allocates nothing for paths.
struct Where {
    // Borrowed, not owned: the parent has to outlive this link. That holds because parents are
    // locals of callers that are still running.
    const Where* parent = nullptr;
    QLatin1StringView key;
    qsizetype index = -1; // an array element when >= 0

    // Walks up to the root first, then appends its own part. The root has an empty key, so "data"
    // gets no leading dot; below it come "data.nodes", then "data.nodes[2]" for index 2, then
    // "data.nodes[2].url".
    QString path() const {
        const QString prefix = parent ? parent->path() : QString();
        if (index >= 0)
            return prefix + u'[' + QString::number(index) + u']';
        return prefix.isEmpty() ? QString(key) : prefix + u'.' + key;
    }
};

// QJsonObject::value() gives Undefined for a key that is not there, so a missing key and an
// explicit null both count as absent.
inline bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// For callers that have already found the value unfit; it just picks the message. Missing and null
// are told apart before the type is blamed. It does not return, so callers can go on to use the
// value without a branch of their own.
[[noreturn]] inline void fail(const Where& at, const QJsonValue& value, QLatin1StringView expected) {
    if (value.isUndefined())
        throw DecodingError(at.path(), QStringLiteral("required key is missing"));
    if (value.isNull())
        throw DecodingError(at.path(), QStringLiteral("required value is null"));
    throw DecodingError(at.path(), u"expected "_s + expected);
}

inline QJsonObject asObject(const QJsonValue& value, const Where& at) {
    if (!value.isObject())
        fail(at, value, "an object"_L1);
    return value.toObject();
}

// The fields of one JSON object, read with the answer's rules.
class Fields {
public:
    // Throws if the value is not an object, so an existing Fields can be read without checking
    // that again. The Where is kept by reference and must live as long as the Fields does.
    Fields(const QJsonValue& value, const Where& at) : m_object(asObject(value, at)), m_at(at) {}

    QJsonValue value(QLatin1StringView key) const { return m_object.value(key); }
    const Where& at() const { return m_at; }

    QString string(QLatin1StringView key) const {
        const QJsonValue v = m_object.value(key);
        if (!v.isString())
            fail(Where{&m_at, key}, v, "a string"_L1);
        return v.toString();
    }

    std::optional<QString> optionalString(QLatin1StringView key) const {
        const QJsonValue v = m_object.value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isString())
            fail(Where{&m_at, key}, v, "a string"_L1);
        return v.toString();
    }

    // unique: a text that will not come again in the answer (a log URL names one job).
    QUrl url(QLatin1StringView key, UrlMemo& memo, bool unique = false) const {
        // string() has already thrown for a missing, null or non-text value, so an empty result
        // here means that the text itself was not accepted as a URL.
        auto url = DeploymentClient::answerURL(string(key), memo, unique);
        if (!url)
            throw DecodingError(Where{&m_at, key}.path(), QStringLiteral("invalid URL"));
        return *std::move(url);
    }

    std::optional<QUrl> optionalUrl(QLatin1StringView key, UrlMemo& memo, bool unique = false) const {
        // More lenient than url(): absent gives nullopt, and so does a text that answerURL() does
        // not accept. A value of another type, such as a number, still throws through string().
        if (isAbsent(m_object.value(key)))
            return std::nullopt;
        return DeploymentClient::answerURL(string(key), memo, unique);
    }

    int integer(QLatin1StringView key) const {
        const QJsonValue v = m_object.value(key);
        const auto i = Json::toInt64(v);
        if (!i)
            fail(Where{&m_at, key}, v, "an integer"_L1);
        // Checked before the cast to int, which could otherwise change the number: 3000000000 fits
        // in 64 bits but lies above INT_MAX, 2147483647.
        if (*i < INT_MIN || *i > INT_MAX)
            throw DecodingError(Where{&m_at, key}.path(), QStringLiteral("number out of range"));
        return int(*i);
    }

private:
    QJsonObject m_object;
    // A reference, so error paths cost no copy. It points to a Where in the caller's frame.
    const Where& m_at;
};

// A list whose elements are objects or null.
template <typename T, typename Decode>
QList<std::optional<T>> nodeList(const QJsonValue& value, const Where& at, Decode decode) {
    // The list itself is required: a missing key or a null is not an array and fails here. An
    // empty array gives an empty list.
    if (!value.isArray())
        fail(at, value, "an array"_L1);
    const QJsonArray array = value.toArray();
    QList<std::optional<T>> nodes;
    nodes.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (element.isNull()) {
            // A null keeps its place as an empty optional, so positions in the result match those
            // in the JSON and the index in an error path.
            nodes.append(std::nullopt);
            continue;
        }
        // An index link has no key. It is a named local because the Fields passed to decode()
        // refers to it until the call returns.
        const Where w{&at, {}, i};
        nodes.append(decode(Fields(element, w)));
    }
    return nodes;
}

// One decode of one answer.
class Decoder {
public:
    Response::StatusNode decodeStatus(const Fields& f) {
        Response::StatusNode s;
        s.state = f.string("state"_L1);
        s.description = f.optionalString("description"_L1);
        s.environment = f.optionalString("environment"_L1);
        s.environmentUrl = f.optionalUrl("environmentUrl"_L1, m_environmentUrl);
        // Passed as unique, unlike the environment URL above, because a log URL is not expected to
        // come again in the answer.
        s.logUrl = f.optionalUrl("logUrl"_L1, m_logUrl, true);
        s.updatedAt = f.string("updatedAt"_L1);
        return s;
    }

    Response::DeploymentNode decodeDeployment(const Fields& f) {
        Response::DeploymentNode d;
        d.id = f.string("id"_L1);
        d.environment = f.optionalString("environment"_L1);
        d.latestEnvironment = f.optionalString("latestEnvironment"_L1);
        d.commitOid = f.string("commitOid"_L1);
        d.createdAt = f.string("createdAt"_L1);
        d.updatedAt = f.string("updatedAt"_L1);
        d.state = f.optionalString("state"_L1);
        // A missing or null creator leaves the field unset. Once the object is there its login is
        // required, so {} fails at "creator.login".
        if (const QJsonValue creator = f.value("creator"_L1); !isAbsent(creator)) {
            const Where w{&f.at(), "creator"_L1};
            d.creator = Response::ActorNode{Fields(creator, w).string("login"_L1)};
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
        r.url = f.url("url"_L1, m_repositoryUrl);
        const Where connection{&f.at(), "deployments"_L1};
        // Not optional: without a "deployments" object the Fields constructor throws, and so does
        // nodeList() if "nodes" inside it is missing.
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
            // A missing key is Undefined, not null, so it gets in here too and the Fields
            // constructor rejects it as "data.rateLimit" with "required key is missing".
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

private:
    // Environments alternate, so the last URL alone rarely matches: each field remembers every
    // URL of the answer.
    UrlMemo m_repositoryUrl;
    // One memo per field, so the texts of one kind of URL do not mix with those of another.
    UrlMemo m_environmentUrl;
    UrlMemo m_logUrl;
};

} // namespace tree

// "data" and "errors" are decoded independently, and an answer may carry both. Absent parts leave
// their optional unset. A decoding error in either one throws, so no half-filled response is
// returned.
inline GitHubDeploymentGraphQLResponse treeDecodeDeploymentAnswer(const QByteArray& body) {
    const QJsonObject root = Json::parseObject(body);
    const tree::Where top;
    GitHubDeploymentGraphQLResponse response;
    if (const QJsonValue data = root.value("data"_L1); !tree::isAbsent(data)) {
        const tree::Where w{&top, "data"_L1};
        // A fresh Decoder for the answer, so its URL memos start empty and carry nothing over from
        // an earlier call.
        tree::Decoder decoder;
        response.data = decoder.decodePayload(tree::Fields(data, w));
    }
    if (const QJsonValue errors = root.value("errors"_L1); !tree::isAbsent(errors)) {
        const tree::Where w{&top, "errors"_L1};
        if (!errors.isArray())
            tree::fail(w, errors, "an array"_L1);
        const QJsonArray array = errors.toArray();
        QList<Response::GraphQLError> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const tree::Where e{&w, {}, i};
            // Unlike the node lists, this one has no room for null: a null element fails with a
            // path such as "errors[0]", and so does an object without a message.
            list.append(Response::GraphQLError{tree::Fields(array.at(i), e).string("message"_L1)});
        }
        response.errors = std::move(list);
    }
    return response;
}

} // namespace test
