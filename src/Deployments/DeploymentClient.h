#pragma once
// The GraphQL deployment query: one request per batch of repository node IDs, answered with
// deployment snapshots and GitHub's rate limit. Free functions on a GitHubClient value, so that
// GitHub/ needs to know nothing of deployments.

#include "Deployments/DeploymentClientError.h"
#include "Deployments/DeploymentModels.h"
#include "GitHub/GitHubClient.h"
#include "Platform/Core/UrlMemo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The decoded answer. Optional keys may be missing or null; every other key must be present
// and non-null, or the whole answer fails to decode. Dates stay text until a snapshot is built.
struct GitHubDeploymentGraphQLResponse {
    struct ActorNode {
        QString login;
        bool operator==(const ActorNode&) const = default;
    };
    struct StatusNode {
        QString state;
        std::optional<QString> description;
        std::optional<QString> environment;
        std::optional<QUrl> environmentUrl;
        std::optional<WrittenUrl> logUrl;
        QString updatedAt;
        bool operator==(const StatusNode&) const = default;
    };
    struct DeploymentNode {
        QString id;
        std::optional<QString> environment;
        std::optional<QString> latestEnvironment;
        QString commitOid;
        QString createdAt;
        QString updatedAt;
        std::optional<QString> state;
        std::optional<ActorNode> creator;
        std::optional<StatusNode> latestStatus;
        bool operator==(const DeploymentNode&) const = default;
    };
    struct DeploymentConnection {
        QList<std::optional<DeploymentNode>> nodes; // null elements kept as none
        bool operator==(const DeploymentConnection&) const = default;
    };
    struct RepositoryNode {
        QString id;
        QString nameWithOwner;
        QUrl url;
        DeploymentConnection deployments;
        bool operator==(const RepositoryNode&) const = default;
    };
    struct RateLimitNode {
        int cost = 0;
        int remaining = 0;
        QString resetAt;
        bool operator==(const RateLimitNode&) const = default;
    };
    struct Payload {
        QList<std::optional<RepositoryNode>> nodes;
        // None when GitHub Enterprise Server answers null: its rate limiting is off.
        std::optional<RateLimitNode> rateLimit;
        bool operator==(const Payload&) const = default;
    };
    struct GraphQLError {
        QString message;
        bool operator==(const GraphQLError&) const = default;
    };

    std::optional<Payload> data;
    std::optional<QList<GraphQLError>> errors;
    bool operator==(const GitHubDeploymentGraphQLResponse&) const = default;

    // Throws DecodingError naming the key path.
    static GitHubDeploymentGraphQLResponse decode(const QByteArray& body);
};

namespace DeploymentClient {

inline constexpr qsizetype batchSize = 20;
// What nodes(ids:) takes at most; GitHub charges one point for it as for 20.
inline constexpr qsizetype maxBatchSize = 100;

// The exact query text (36 lines, no final line feed).
QString queryDocument();
// {"query":…,"variables":{"ids":[…]}}, compact, IDs in the given order.
QByteArray requestBody(const QStringList& ids);
// apiURL + "graphql"; for GitHub Enterprise Server (".../api/v3/") the sibling ".../api/graphql".
QUrl graphQLURL(const QUrl& apiURL);

// One POST for the given IDs (the caller keeps to batchSize). Transport errors, GitHubClientError,
// DecodingError and DeploymentClientError travel to the caller.
QCoro::Task<DeploymentFetchResult> fetchDeploymentBatch(GitHubClient client, QStringList repositoryNodeIDs,
                                                        QString accessToken);
// Batches of `size` (batchSize unless the budget asks for more, at most maxBatchSize), strictly
// one after another; the first failing batch fails the whole call. A batch GitHub refuses
// because the rate limit ran out ends the call with what was answered before it (refusedFrom,
// remaining 0, the limit's reset time).
QCoro::Task<DeploymentFetchResult> fetchDeployments(GitHubClient client, QList<RepositoryRecord> repositories,
                                                    QString accessToken, qsizetype size = batchSize);

// A URL of the answer, read as a web platform reads free text: characters a URL may not hold are
// percent-encoded first. None when even that gives no absolute URL; a required field then fails
// the decode, an optional one is absent.
std::optional<QUrl> answerURL(const QString& text, UrlMemo& memo);
// The same for a text that will not come again (a log URL), kept as text.
std::optional<WrittenUrl> answerUniqueURL(const QString& text, UrlMemo& memo);

// The data of an answer, or the error it carries.
GitHubDeploymentGraphQLResponse::Payload payload(GitHubDeploymentGraphQLResponse response);
// The whole decode of one answer's body: snapshots in answer order and the rate limit.
DeploymentFetchResult decodeBatch(const QByteArray& body);
// None when the deployment's own dates cannot be read.
std::optional<DeploymentSnapshot> snapshot(const GitHubDeploymentGraphQLResponse::DeploymentNode& deployment,
                                           const GitHubDeploymentGraphQLResponse::RepositoryNode& repository);

} // namespace DeploymentClient
