#include "GitHubJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>

namespace sim {

namespace {
QJsonValue nullable(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullableUrl(const BaseUrls& urls, const std::optional<QString>& value) {
    return value ? QJsonValue(absoluteUrl(urls, *value)) : QJsonValue(QJsonValue::Null);
}
} // namespace

QString isoTime(double unixSeconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(unixSeconds)), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString absoluteUrl(const BaseUrls& urls, const QString& pathOrUrl) {
    return pathOrUrl.startsWith('/') ? urls.web + pathOrUrl : pathOrUrl;
}

namespace json {

QJsonObject account(const SimWorld&, const Account& account, const BaseUrls& urls) {
    const QString api = urls.api + (account.organization ? "/orgs/" : "/users/") + account.login;
    const QString users = urls.api + "/users/" + account.login;
    return QJsonObject{
        {"login", account.login},
        {"id", account.id},
        {"node_id", account.nodeId},
        {"avatar_url", nullableUrl(urls, account.avatarUrl)},
        {"gravatar_id", ""},
        {"url", api},
        {"html_url", urls.web + '/' + account.login},
        {"followers_url", users + "/followers"},
        {"following_url", users + "/following{/other_user}"},
        {"gists_url", users + "/gists{/gist_id}"},
        {"starred_url", users + "/starred{/owner}{/repo}"},
        {"subscriptions_url", users + "/subscriptions"},
        {"organizations_url", users + "/orgs"},
        {"repos_url", api + "/repos"},
        {"events_url", users + "/events{/privacy}"},
        {"received_events_url", users + "/received_events"},
        {"type", account.organization ? "Organization" : "User"},
        {"user_view_type", "public"},
        {"site_admin", false},
    };
}

QJsonObject authenticatedUser(const SimWorld& world, const Account& user, const BaseUrls& urls) {
    QJsonObject object = account(world, user, urls);
    object.insert("name", user.name.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(user.name));
    object.insert("company", QJsonValue::Null);
    object.insert("blog", "");
    object.insert("location", QJsonValue::Null);
    object.insert("email", QJsonValue::Null);
    object.insert("hireable", QJsonValue::Null);
    object.insert("bio", QJsonValue::Null);
    object.insert("twitter_username", QJsonValue::Null);
    object.insert("notification_email", QJsonValue::Null);
    object.insert("public_repos", 3);
    object.insert("public_gists", 0);
    object.insert("followers", 12);
    object.insert("following", 1);
    object.insert("created_at", "2015-04-01T09:30:00Z");
    object.insert("updated_at", "2026-01-15T17:02:11Z");
    return object;
}

QJsonObject installation(const SimWorld& world, const Installation& installation, const BaseUrls& urls) {
    const Account& owner = world.accounts[installation.account];
    const QString id = QString::number(installation.id);
    return QJsonObject{
        {"id", installation.id},
        {"client_id", world.clientId},
        {"account", account(world, owner, urls)},
        {"repository_selection", installation.repositorySelection},
        {"access_tokens_url", urls.api + "/app/installations/" + id + "/access_tokens"},
        {"repositories_url", urls.api + "/installation/repositories"},
        {"html_url", owner.organization
                         ? urls.web + "/organizations/" + owner.login + "/settings/installations/" + id
                         : urls.web + "/settings/installations/" + id},
        {"app_id", world.appId},
        {"app_slug", world.appSlug},
        {"target_id", owner.id},
        {"target_type", owner.organization ? "Organization" : "User"},
        {"permissions", QJsonObject{{"deployments", "read"}, {"metadata", "read"}, {"actions", "read"}}},
        {"events", QJsonArray{"deployment", "deployment_status"}},
        {"created_at", isoTime(installation.createdAt)},
        {"updated_at", isoTime(installation.createdAt + 60)},
        {"single_file_name", QJsonValue::Null},
        {"has_multiple_single_files", false},
        {"single_file_paths", QJsonArray{}},
        {"suspended_by", QJsonValue::Null},
        {"suspended_at", QJsonValue::Null},
    };
}

QJsonObject repository(const SimWorld& world, const Repository& repository, const BaseUrls& urls) {
    const QString fullName = world.fullName(repository);
    const QString api = urls.api + "/repos/" + fullName;
    return QJsonObject{
        {"id", repository.id},
        {"node_id", repository.nodeId},
        {"name", repository.name},
        {"full_name", fullName},
        {"private", repository.isPrivate},
        {"owner", account(world, world.accounts[repository.owner], urls)},
        {"html_url", urls.web + '/' + fullName},
        {"description", nullable(repository.description)},
        {"fork", false},
        {"url", api},
        {"deployments_url", api + "/deployments"},
        {"hooks_url", api + "/hooks"},
        {"created_at", isoTime(repository.createdAt)},
        {"updated_at", isoTime(repository.createdAt + 86400)},
        {"pushed_at", isoTime(repository.createdAt + 86400)},
        {"git_url", "git://127.0.0.1/" + fullName + ".git"},
        {"clone_url", urls.web + '/' + fullName + ".git"},
        {"homepage", QJsonValue::Null},
        {"size", 1024},
        {"stargazers_count", 0},
        {"watchers_count", 0},
        {"language", QJsonValue::Null},
        {"has_issues", true},
        {"has_projects", false},
        {"has_downloads", true},
        {"has_wiki", false},
        {"has_pages", false},
        {"has_discussions", false},
        {"forks_count", 0},
        {"mirror_url", QJsonValue::Null},
        {"archived", false},
        {"disabled", false},
        {"open_issues_count", 0},
        {"license", QJsonValue::Null},
        {"allow_forking", !repository.isPrivate},
        {"is_template", false},
        {"web_commit_signoff_required", false},
        {"topics", QJsonArray{}},
        {"visibility", repository.isPrivate ? "private" : "public"},
        {"forks", 0},
        {"open_issues", 0},
        {"watchers", 0},
        {"default_branch", "main"},
        {"permissions",
         QJsonObject{
             {"admin", false}, {"maintain", false}, {"push", true}, {"triage", true}, {"pull", true}}},
    };
}

QJsonObject deploymentNode(const SimWorld& world, const Deployment& deployment, const BaseUrls& urls) {
    Q_UNUSED(world);
    QJsonValue latestStatus = QJsonValue::Null;
    if (!deployment.statuses.empty()) {
        const DeploymentStatus& status = deployment.statuses.back();
        latestStatus = QJsonObject{
            {"state", status.state},
            {"description", nullable(status.description)},
            {"environment", nullable(status.environment)},
            {"environmentUrl", nullableUrl(urls, status.environmentUrl)},
            {"logUrl", nullableUrl(urls, status.logUrl)},
            {"updatedAt", isoTime(status.createdAt)},
        };
    }
    return QJsonObject{
        {"id", deployment.nodeId},
        {"environment", nullable(deployment.environment)},
        {"latestEnvironment", nullable(deployment.latestEnvironment)},
        {"commitOid", deployment.commitOid},
        {"createdAt", isoTime(deployment.createdAt)},
        {"updatedAt", isoTime(deployment.updatedAt)},
        {"state", nullable(deployment.state)},
        {"creator", deployment.creator ? QJsonValue(QJsonObject{{"login", *deployment.creator}})
                                       : QJsonValue(QJsonValue::Null)},
        {"latestStatus", latestStatus},
    };
}

QJsonObject repositoryNode(const SimWorld& world, const Repository& repository, int first, bool newestFirst,
                           const BaseUrls& urls) {
    QJsonArray nodes;
    const std::vector<int>& list = repository.deployments;
    const int count = std::min<int>(first, int(list.size()));
    for (int i = 0; i < count; ++i) {
        const int index = newestFirst ? list[list.size() - 1 - i] : list[i];
        nodes.append(deploymentNode(world, world.deployments[index], urls));
    }
    const QString fullName = world.fullName(repository);
    return QJsonObject{
        {"id", repository.nodeId},
        {"nameWithOwner", fullName},
        {"url", urls.web + '/' + fullName},
        {"deployments", QJsonObject{{"nodes", nodes}}},
    };
}

} // namespace json
} // namespace sim
