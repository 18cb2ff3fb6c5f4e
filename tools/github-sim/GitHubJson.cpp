/*
 * Renders the accounts, installations, repositories and deployments of a SimWorld as GitHub-shaped
 * JSON. There are two ways out: most shapes are built as QJsonObject trees, while the deployments
 * query is streamed straight into a JsonWriter, where the order of calls is the order of the
 * fields. Both take link prefixes from BaseUrls and computed dates from isoTimeJson(). Objects
 * refer to each other by index, so an object passed in must belong to the world passed along with
 * it.
 */
#include "GitHubJson.h"

#include <QJsonArray>
#include <cmath>

namespace sim {

namespace {
// Only an unset value becomes null; a value that is set but empty stays "".
QJsonValue nullable(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullableUrl(const BaseUrls& urls, const std::optional<QString>& value) {
    return value ? QJsonValue(absoluteUrl(urls, *value)) : QJsonValue(QJsonValue::Null);
}
} // namespace

// Splits the time into days and seconds of the day, turns the days into a civil date and writes
// each part at a fixed position. Text fills 0 to 21 and a terminating zero sits at 22, so the
// buffer of 24 is enough. The year has four digits, which suits years 0 to 9999.
int isoTimeJson(double unixSeconds, char (&out)[24]) {
    // Rounds down rather than towards zero, so -0.5 becomes -1, the last second of 1969, and not
    // the first of 1970.
    const qint64 seconds = qint64(std::floor(unixSeconds));
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    // Integer division truncates towards zero, which leaves a negative rest before 1970. For -1
    // second, day 0 and rest -1 become day -1 and rest 86399, that is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm); QDateTime is far
    // slower and this runs for every date of every answer.
    days += 719468;
    // Days now count from 0000-03-01, and an era is 400 years or 146097 days. Taking off 146096
    // first makes the division round down for negative days.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    // Worked through for 2026-03-10: 20522 days since 1970 become 739990, so the era is 5 and the
    // day of the era 9505. That gives year 26 of the era, day 9 of the year and mp 0, hence day
    // 10, month 3 and year 26 + 5 * 400 = 2026.
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March, which puts the leap day at the end of the year. March to July have
    // 153 days together, and that pattern of five months repeats, so the month follows from a
    // plain division.
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the extra 1: mp 10 is
    // January of the next civil year.
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    const int hour = int(rest / 3600), minute = int(rest / 60 % 60), second = int(rest % 60);
    // Writes exactly two digits, so the value has to be within 0 to 99; 7 becomes "07".
    auto two = [&](int at, int value) {
        out[at] = char('0' + value / 10);
        out[at + 1] = char('0' + value % 10);
    };
    out[0] = '"';
    out[1] = char('0' + year / 1000 % 10);
    out[2] = char('0' + year / 100 % 10);
    two(3, year % 100);
    out[5] = '-';
    two(6, month);
    out[8] = '-';
    two(9, day);
    out[11] = 'T';
    two(12, hour);
    out[14] = ':';
    two(15, minute);
    out[17] = ':';
    two(18, second);
    out[20] = 'Z';
    out[21] = '"';
    out[22] = 0;
    return 22;
}

QString isoTime(double unixSeconds) {
    char buffer[24];
    const int size = isoTimeJson(unixSeconds, buffer);
    // Cuts off the quotes at both ends: 22 characters become 20.
    return QString::fromLatin1(buffer + 1, size - 2);
}

QString absoluteUrl(const BaseUrls& urls, const QString& pathOrUrl) {
    // urls.web has no trailing slash, so the joint gets exactly one. Text without a leading '/',
    // the empty string included, is returned unchanged.
    return pathOrUrl.startsWith('/') ? urls.web + pathOrUrl : pathOrUrl;
}

namespace json {

QJsonObject account(const SimWorld&, const Account& account, const BaseUrls& urls) {
    // Only the links built on this prefix, "url" and "repos_url", move below /orgs/ for an
    // organization; the others stay below /users/. The parts in braces further down are URI
    // templates and go out literally.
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

// Extends the object from account(). The parameter is called user because one called account would
// hide that function here.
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
    // These counts and the two dates below are fixed; they follow neither the content of the world
    // nor the clock.
    object.insert("public_repos", 3);
    object.insert("public_gists", 0);
    object.insert("followers", 12);
    object.insert("following", 1);
    object.insert("created_at", "2015-04-01T09:30:00Z");
    object.insert("updated_at", "2026-01-15T17:02:11Z");
    return object;
}

QJsonObject installation(const SimWorld& world, const Installation& installation, const BaseUrls& urls) {
    // Read for an enterprise installation too: its "account" is null, but "target_id" still comes
    // from this account. The index must therefore be valid in both cases.
    const Account& owner = world.accounts[installation.account];
    const QString id = QString::number(installation.id);
    return QJsonObject{
        {"id", installation.id},
        {"client_id", world.clientId},
        {"account",
         installation.enterprise ? QJsonValue(QJsonValue::Null) : QJsonValue(account(world, owner, urls))},
        {"repository_selection", installation.repositorySelection},
        {"access_tokens_url", urls.api + "/app/installations/" + id + "/access_tokens"},
        {"repositories_url", urls.api + "/installation/repositories"},
        {"html_url", owner.organization
                         ? urls.web + "/organizations/" + owner.login + "/settings/installations/" + id
                         : urls.web + "/settings/installations/" + id},
        {"app_id", world.appId},
        {"app_slug", world.appSlug},
        {"target_id", owner.id},
        {"target_type", installation.enterprise ? "Enterprise"
                        : owner.organization    ? "Organization"
                                                : "User"},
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

// "private", "visibility" and "allow_forking" all derive from isPrivate, so they cannot contradict
// each other. The update and push dates are the creation date plus one day (86400 seconds) and do
// not move when deployments are added.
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

namespace {
void writeNullable(JsonWriter& out, const std::optional<QString>& value) {
    if (value)
        out.value(*value);
    else
        out.null();
}

// The same rule as absoluteUrl(), but host and path are handed to the writer as two parts, which
// saves building a joined string for each link.
void writeNullableUrl(JsonWriter& out, const BaseUrls& urls, const std::optional<QString>& value) {
    if (!value)
        out.null();
    else if (value->startsWith('/'))
        out.value(urls.web, *value);
    else
        out.value(*value);
}

void writeTime(JsonWriter& out, double unixSeconds) {
    char buffer[24];
    // raw() instead of value(), since the buffer already contains its quotes.
    out.raw(buffer, isoTimeJson(unixSeconds, buffer));
}

// After each key() exactly one value has to follow, also when there is nothing to say; leaving out
// a null would make the JSON invalid.
void writeDeployment(JsonWriter& out, const Deployment& deployment, const BaseUrls& urls) {
    out.beginObject();
    out.key("id").value(deployment.nodeId);
    out.key("environment");
    writeNullable(out, deployment.environment);
    out.key("latestEnvironment");
    writeNullable(out, deployment.latestEnvironment);
    out.key("commitOid").value(deployment.commitOid);
    out.key("createdAt");
    writeTime(out, deployment.createdAt);
    out.key("updatedAt");
    writeTime(out, deployment.updatedAt);
    out.key("state");
    writeNullable(out, deployment.state);
    out.key("creator");
    if (deployment.creator)
        out.beginObject().key("login").value(*deployment.creator).endObject();
    else
        out.null();
    out.key("latestStatus");
    if (deployment.statuses.empty()) {
        out.null();
    } else {
        // The status appended last counts as the latest one. back() needs a non-empty list, which
        // the branch above ensures.
        const DeploymentStatus& status = deployment.statuses.back();
        out.beginObject();
        out.key("state").value(status.state);
        out.key("description");
        writeNullable(out, status.description);
        out.key("environment");
        writeNullable(out, status.environment);
        out.key("environmentUrl");
        writeNullableUrl(out, urls, status.environmentUrl);
        out.key("logUrl");
        writeNullableUrl(out, urls, status.logUrl);
        out.key("updatedAt");
        // A status is not changed after it was added, so its creation time serves as its update
        // time.
        writeTime(out, status.createdAt);
        out.endObject();
    }
    out.endObject();
}
} // namespace

void writeRepositoryNode(JsonWriter& out, const SimWorld& world, const Repository& repository, int first,
                         bool newestFirst, const BaseUrls& urls) {
    const QString fullName = world.fullName(repository);
    out.beginObject();
    out.key("id").value(repository.nodeId);
    out.key("nameWithOwner").value(fullName);
    out.key("url").value(urls.web + '/', fullName);
    out.key("deployments").beginObject().key("nodes").beginArray();
    const std::vector<int>& list = repository.deployments;
    // A negative first has to become 0 before the cast, or it would turn into a huge unsigned
    // number. With three deployments, first = 10 gives 3 and first = -1 gives 0.
    const size_t count = std::min<size_t>(size_t(std::max(first, 0)), list.size());
    // The list holds indexes into world.deployments, oldest first. With three entries and
    // newestFirst, i = 0 reads entry 2 and i = 2 reads entry 0.
    for (size_t i = 0; i < count; ++i)
        writeDeployment(out, world.deployments[newestFirst ? list[list.size() - 1 - i] : list[i]], urls);
    out.endArray().endObject();
    out.endObject();
}

} // namespace json
} // namespace sim
