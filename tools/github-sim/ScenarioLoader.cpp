/*
 * Turns a JSON scenario object into a filled SimWorld, stopping at the first error and reporting
 * it with the path of the offending key. Settings are read first, because later sections use
 * values such as the token lifetimes. Accounts, repositories, installations and deployments follow
 * in that order, since names in one section are resolved to indexes of entries that earlier
 * sections added. Generated data, tokens and the device flow come last. The world is changed in
 * place and nothing is rolled back, so after a failure it still holds whatever was added before
 * the error.
 */
#include "ScenarioLoader.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <cmath>

namespace sim {

namespace {
// Builds the paths used in error messages: at("users", 2) gives "users[2]", and nested calls give
// "deployments[0].statuses[1]".
QString at(const QString& where, int index) {
    return where + '[' + QString::number(index) + ']';
}

// States are compared as exact upper-case strings by SimWorld, so " success " has to become
// "SUCCESS" before it is stored.
QString upper(const QString& state) {
    return state.trimmed().toUpper();
}
} // namespace

// The loader lives only for this call and writes straight into the caller's world. The error
// string may be null, and it is left untouched on success.
bool ScenarioLoader::load(const QJsonObject& scenario, double now, SimWorld& world, QString* error) {
    ScenarioLoader loader(now, world);
    const bool ok = loader.run(scenario);
    if (!ok && error)
        *error = loader.m_error;
    return ok;
}

// Returns false in every case, so a caller can record the message and give up in one statement. A
// second call replaces the first message: settings() relies on this when text() has already failed
// for the same key.
bool ScenarioLoader::fail(const QString& where, const QString& message) {
    m_error = where.isEmpty() ? message : where + ": " + message;
    return false;
}

// Stops at the first key that is not in the list. An empty object passes, which is why a section
// that was left out and read with toObject() needs no special case. Only the names are checked
// here; the values are left to the section that reads them.
bool ScenarioLoader::checkKeys(const QJsonObject& object, const QStringList& allowed, const QString& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key()))
            return fail(where, "unknown key '" + it.key() + "' (known: " + allowed.join(", ") + ")");
    }
    return true;
}

// A number is an offset from m_now, so -3600 means one hour earlier, while a string is an absolute
// time. On failure *out keeps its old value.
bool ScenarioLoader::time(const QJsonValue& value, const QString& where, double* out) {
    if (value.isDouble()) {
        *out = m_now + value.toDouble();
        return true;
    }
    if (value.isString()) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODate);
        // A bare date in the form YYYY-MM-DD also parses as valid ISO, but it is exactly 10
        // characters long, so the length test refuses it for having no time part.
        if (parsed.isValid() && value.toString().size() > 10) {
            *out = double(parsed.toSecsSinceEpoch());
            return true;
        }
    }
    return fail(where, "expected seconds relative to now (e.g. -3600) or an ISO 8601 date-time");
}

// Tells three cases apart: an absent key leaves *out alone, so whatever the caller put there is
// the default; an explicit null clears it; a string replaces it.
bool ScenarioLoader::text(const QJsonObject& object, const QString& key, const QString& where,
                          std::optional<QString>* out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    if (value.isNull()) {
        *out = std::nullopt;
        return true;
    }
    if (!value.isString())
        return fail(where + '.' + key, "expected a string or null");
    *out = value.toString();
    return true;
}

// An absent key leaves *out as it was and skips the range check, so a caller may preset a value
// outside the range. deployments() uses this to keep 0 as the mark for "no ID given" although the
// minimum is 1.
bool ScenarioLoader::integer(const QJsonObject& object, const QString& key, const QString& where, qint64* out,
                             qint64 min, qint64 max) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    // JSON numbers arrive as doubles, so whole numbers are recognised by comparing with their
    // floor: 5.0 passes, 5.5 does not because its floor is 5. The ID limit of 2^50 used by callers
    // is well inside the range where a double holds each integer exactly.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || number < double(min) || number > double(max))
        return fail(where + '.' + key, QStringLiteral("expected an integer from %1 to %2").arg(min).arg(max));
    *out = qint64(number);
    return true;
}

bool ScenarioLoader::run(const QJsonObject& scenario) {
    // A new top-level section has to be listed here as well as read below, or scenarios that use
    // it are refused. The "description" key is accepted but not read by the loader.
    const QStringList known{"description",  "clientId",      "appSlug",      "appId",          "apiVersions",
                            "rateLimiting", "rateLimit",     "graphql",      "tokenLifetimes", "deviceFlow",
                            "users",        "organizations", "repositories", "installations",  "tokens",
                            "deployments",  "generate",      "autoProgress", "restPageSize"};
    if (!checkKeys(scenario, known, "scenario"))
        return false;
    if (!settings(scenario))
        return false;
    // The || chain runs left to right and stops at the first failure, so it also fixes the load
    // order. A section that is absent gives an empty array and its loop does nothing.
    if (!accounts(scenario.value("users").toArray(), false, "users") ||
        !accounts(scenario.value("organizations").toArray(), true, "organizations") ||
        !repositories(scenario.value("repositories").toArray()) ||
        !installations(scenario.value("installations").toArray()) ||
        !deployments(scenario.value("deployments").toArray()))
        return false;
    // The presence test matters because generate() has non-zero defaults: called with an empty
    // object it would add one user, one installation, 10 repositories and 50 deployments.
    if (scenario.contains("generate") && !generate(scenario.value("generate").toObject()))
        return false;
    // After generation, so generated users can own tokens and approve device codes.
    if (!tokens(scenario.value("tokens").toArray()))
        return false;
    // Runs even when the scenario has no "deviceFlow" key, since the approving user and the
    // switches still need their defaults.
    return deviceFlow(scenario.value("deviceFlow").toObject());
}

// Most values are preloaded from the world before they are read, so an absent key keeps the
// world's default. The local number serves as a qint64 buffer, because integer() cannot write to
// the narrower int fields directly.
bool ScenarioLoader::settings(const QJsonObject& scenario) {
    SimWorld& w = m_world;
    // The optional starts with the current ID, so an absent key keeps it. A null in the scenario
    // empties the optional, and the !value test then turns that into an error, as this setting
    // must be a string.
    std::optional<QString> value = w.clientId;
    if (!text(scenario, "clientId", "scenario", &value) || !value)
        return fail("clientId", "expected a string");
    w.clientId = *value;
    value = w.appSlug;
    if (!text(scenario, "appSlug", "scenario", &value) || !value)
        return fail("appSlug", "expected a string");
    w.appSlug = *value;
    if (!integer(scenario, "appId", "scenario", &w.appId, 1, 1LL << 40))
        return false;
    // A given list replaces the default versions instead of extending them, so an empty array
    // leaves no versions at all.
    if (scenario.contains("apiVersions")) {
        w.apiVersions.clear();
        for (const QJsonValue& version : scenario.value("apiVersions").toArray())
            w.apiVersions.append(version.toString());
    }
    // Unlike the numbers around it, this switch does not fall back to the world's current value:
    // an absent key sets it to true.
    w.rateLimiting = scenario.value("rateLimiting").toBool(true);
    qint64 number = w.rateLimit;
    if (!integer(scenario, "rateLimit", "scenario", &number, 0, 1000000))
        return false;
    w.rateLimit = int(number);
    number = w.restPageSize;
    if (!integer(scenario, "restPageSize", "scenario", &number, 0, 100))
        return false;
    w.restPageSize = int(number);

    // An absent section becomes an empty object, which passes checkKeys() and leaves both GraphQL
    // values as they are.
    const QJsonObject graphql = scenario.value("graphql").toObject();
    if (!checkKeys(graphql, {"rateLimitedStatus", "cost"}, "graphql"))
        return false;
    number = w.graphQLRateLimitedStatus;
    if (!integer(graphql, "rateLimitedStatus", "graphql", &number, 200, 599))
        return false;
    w.graphQLRateLimitedStatus = int(number);
    number = w.graphQLCost;
    if (!integer(graphql, "cost", "graphql", &number, 0, 100000))
        return false;
    w.graphQLCost = int(number);

    const QJsonObject lifetimes = scenario.value("tokenLifetimes").toObject();
    if (!checkKeys(lifetimes, {"access", "refresh", "expiring"}, "tokenLifetimes"))
        return false;
    number = w.tokens.accessLifetime;
    if (!integer(lifetimes, "access", "tokenLifetimes", &number, 1, 1LL << 31))
        return false;
    w.tokens.accessLifetime = int(number);
    number = w.tokens.refreshLifetime;
    if (!integer(lifetimes, "refresh", "tokenLifetimes", &number, 1, 1LL << 31))
        return false;
    w.tokens.refreshLifetime = int(number);
    w.tokens.expiring = lifetimes.value("expiring").toBool(true);

    const QJsonObject progress = scenario.value("autoProgress").toObject();
    if (!checkKeys(progress, {"everySeconds", "seed"}, "autoProgress"))
        return false;
    // Zero is the value for an absent key and is accepted; only negative intervals are refused.
    w.autoProgressSeconds = progress.value("everySeconds").toDouble(0);
    if (w.autoProgressSeconds < 0)
        return fail("autoProgress.everySeconds", "expected a positive number");
    // The seed is 1 unless given. The upper bound is the largest quint32, so the cast below loses
    // nothing.
    number = 1;
    if (!integer(progress, "seed", "autoProgress", &number, 0, 0xffffffffLL))
        return false;
    w.autoProgressSeed = quint32(number);
    return true;
}

// Called once for users and once for organizations. Both calls share the ID counter and the login
// lookup, so an organization cannot reuse a user's login.
bool ScenarioLoader::accounts(const QJsonArray& list, bool organizations, const QString& where) {
    for (int i = 0; i < list.size(); ++i) {
        const QString here = at(where, i);
        const QJsonObject object = list[i].toObject();
        if (!checkKeys(object, {"id", "login", "node_id", "name", "avatar_url"}, here))
            return false;
        Account account;
        account.organization = organizations;
        // The counter moves on even when the scenario supplies an ID. If the first account has its
        // own ID and the second has none, the second gets 9000002, not 9000001.
        account.id = m_nextAccountId++;
        if (!integer(object, "id", here, &account.id, 1, 1LL << 50))
            return false;
        account.login = object.value("login").toString();
        if (account.login.isEmpty())
            return fail(here + ".login", "expected a non-empty string");
        // Checked before adding, because addAccount() would otherwise point the login at the new
        // entry and hide the earlier one from lookups.
        if (m_world.accountByLogin(account.login) >= 0)
            return fail(here + ".login", "'" + account.login + "' is declared twice");
        account.nodeId = object.value("node_id").toString();
        account.name = object.value("name").toString();
        // Needs the final ID, so it comes after the "id" key has been read. An explicit null in
        // the next step removes this default and leaves the account without an avatar.
        account.avatarUrl = "/avatars/u/" + QString::number(account.id) + "?v=4";
        if (!text(object, "avatar_url", here, &account.avatarUrl))
            return false;
        // An empty node ID is filled in by addAccount(), which derives it from the ID and the kind
        // of account.
        m_world.addAccount(std::move(account));
    }
    return true;
}

// Must run after both account lists, because the owner half of "full_name" is resolved to an
// account index here.
bool ScenarioLoader::repositories(const QJsonArray& list) {
    for (int i = 0; i < list.size(); ++i) {
        const QString here = at("repositories", i);
        const QJsonObject object = list[i].toObject();
        if (!checkKeys(object, {"id", "node_id", "full_name", "private", "description", "created_at"}, here))
            return false;
        Repository repository;
        repository.id = m_nextRepositoryId++;
        if (!integer(object, "id", here, &repository.id, 1, 1LL << 50))
            return false;
        // Exactly two non-empty parts are required: "a/b/c" gives three parts and "/b" an empty
        // owner, and both are refused.
        const QStringList parts = object.value("full_name").toString().split('/');
        if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
            return fail(here + ".full_name", "expected \"owner/name\"");
        repository.owner = m_world.accountByLogin(parts[0]);
        if (repository.owner < 0)
            return fail(here + ".full_name", "owner '" + parts[0] + "' is not among users or organizations");
        if (m_world.repositoryByFullName(parts.join('/')) >= 0)
            return fail(here + ".full_name", "'" + parts.join('/') + "' is declared twice");
        repository.name = parts[1];
        repository.nodeId = object.value("node_id").toString();
        // Repositories are private unless the scenario says otherwise, which means that
        // SimWorld::canRead() grants access only through an installation.
        repository.isPrivate = object.value("private").toBool(true);
        repository.description = std::nullopt;
        if (!text(object, "description", here, &repository.description))
            return false;
        // The default age is 30 days. It is set before the optional key is read, so time() only
        // has to overwrite it.
        repository.createdAt = m_now - 86400 * 30;
        if (object.contains("created_at") &&
            !time(object.value("created_at"), here + ".created_at", &repository.createdAt))
            return false;
        m_world.addRepository(std::move(repository));
    }
    return true;
}

// Links an account to repositories and to the users who can see the installation. When either list
// is left out, it is derived from the account, so accounts and repositories have to be loaded
// already.
bool ScenarioLoader::installations(const QJsonArray& list) {
    for (int i = 0; i < list.size(); ++i) {
        const QString here = at("installations", i);
        const QJsonObject object = list[i].toObject();
        if (!checkKeys(object,
                       {"id", "account", "repository_selection", "repositories", "users", "created_at",
                        "enterprise"},
                       here))
            return false;
        Installation installation;
        installation.id = m_nextInstallationId++;
        if (!integer(object, "id", here, &installation.id, 1, 1LL << 50))
            return false;
        // Runs after the ID is settled, so it catches a clash between a counter value and an
        // explicit ID as well as two explicit ones.
        if (m_world.installationById(installation.id) >= 0)
            return fail(here + ".id", "declared twice");
        installation.account = m_world.accountByLogin(object.value("account").toString());
        if (installation.account < 0)
            return fail(here + ".account", "expected the login of a user or organization");
        installation.enterprise = object.value("enterprise").toBool(false);
        // This is stored as a label and does not choose the repositories. The "repositories" key
        // decides that: without it, even "selected" gets all those of the account.
        installation.repositorySelection = object.value("repository_selection").toString("all");
        if (installation.repositorySelection != "all" && installation.repositorySelection != "selected")
            return fail(here + ".repository_selection", "expected \"all\" or \"selected\"");
        // Tests for the key, not for an empty list, so an explicit [] means an installation with
        // no repositories, while a missing key means the account's own.
        if (object.contains("repositories")) {
            const QJsonArray names = object.value("repositories").toArray();
            for (int r = 0; r < names.size(); ++r) {
                const int repository = m_world.repositoryByFullName(names[r].toString());
                if (repository < 0)
                    return fail(at(here + ".repositories", r),
                                "unknown repository '" + names[r].toString() + "'");
                installation.repositories.push_back(repository);
            }
        } else {
            for (size_t r = 0; r < m_world.repositories.size(); ++r) {
                if (m_world.repositories[r].owner == installation.account)
                    installation.repositories.push_back(int(r));
            }
        }
        if (object.contains("users")) {
            const QJsonArray logins = object.value("users").toArray();
            for (int u = 0; u < logins.size(); ++u) {
                const int user = m_world.accountByLogin(logins[u].toString());
                // The negative test has to come first, as it keeps a failed lookup from being used
                // as an index.
                if (user < 0 || m_world.accounts[user].organization)
                    return fail(at(here + ".users", u), "expected the login of a user");
                installation.users.push_back(user);
            }
        } else if (!m_world.accounts[installation.account].organization) {
            // An installation on a personal account is visible to that user alone by default.
            installation.users.push_back(installation.account);
        } else {
            // For an organization, the default is every user loaded so far. Generated users are
            // added later and are therefore not included.
            for (size_t u = 0; u < m_world.accounts.size(); ++u) {
                if (!m_world.accounts[u].organization)
                    installation.users.push_back(int(u));
            }
        }
        installation.createdAt = m_now - 86400 * 7;
        if (object.contains("created_at") &&
            !time(object.value("created_at"), here + ".created_at", &installation.createdAt))
            return false;
        // The repository list must be complete by now, because addInstallation() goes through it
        // once to write the links back from the repositories.
        m_world.addInstallation(std::move(installation));
    }
    return true;
}

// Seeds grants with fixed token strings, so a client can start out signed in. The expiry fields
// are settled in steps, with later keys overriding earlier ones.
bool ScenarioLoader::tokens(const QJsonArray& list) {
    for (int i = 0; i < list.size(); ++i) {
        const QString here = at("tokens", i);
        const QJsonObject object = list[i].toObject();
        if (!checkKeys(object,
                       {"login", "accessToken", "refreshToken", "expiresIn", "expiresAt",
                        "refreshTokenExpiresIn", "refreshTokenExpiresAt"},
                       here))
            return false;
        Grant grant;
        grant.user = m_world.accountByLogin(object.value("login").toString());
        if (grant.user < 0 || m_world.accounts[grant.user].organization)
            return fail(here + ".login", "expected the login of a user");
        grant.accessToken = object.value("accessToken").toString();
        // Access tokens are the lookup key for authentication, so two grants may not share one.
        if (grant.accessToken.isEmpty() || m_world.grantForAccessToken(grant.accessToken) >= 0)
            return fail(here + ".accessToken", "expected a unique non-empty string");
        grant.refreshToken = object.value("refreshToken").toString();
        // Any number of grants may lack a refresh token, since seedGrant() does not index an empty
        // one; only real values have to be unique.
        if (!grant.refreshToken.isEmpty() && m_world.grantForRefreshToken(grant.refreshToken) >= 0)
            return fail(here + ".refreshToken", "used twice");
        // Without a refresh token it is a token that never expires, unless told otherwise.
        const bool expiring = !grant.refreshToken.isEmpty();
        // Zero stands for no expiry in SimWorld::authenticate(). The choice depends on the refresh
        // token alone; the tokenLifetimes "expiring" switch is not consulted for seeded grants.
        grant.accessExpiresAt = expiring ? m_now + m_world.tokens.accessLifetime : 0;
        grant.refreshExpiresAt = expiring ? m_now + m_world.tokens.refreshLifetime : 0;
        // An offset of -60 seeds a token that expired a minute ago. If "expiresAt" is present too,
        // it is applied afterwards and wins.
        if (object.contains("expiresIn"))
            grant.accessExpiresAt = m_now + object.value("expiresIn").toDouble();
        if (object.contains("expiresAt") &&
            !time(object.value("expiresAt"), here + ".expiresAt", &grant.accessExpiresAt))
            return false;
        if (object.contains("refreshTokenExpiresIn"))
            grant.refreshExpiresAt = m_now + object.value("refreshTokenExpiresIn").toDouble();
        if (object.contains("refreshTokenExpiresAt") &&
            !time(object.value("refreshTokenExpiresAt"), here + ".refreshTokenExpiresAt",
                  &grant.refreshExpiresAt))
            return false;
        m_world.seedGrant(std::move(grant));
    }
    return true;
}

// Adds each deployment first and then replays its statuses through appendStatus(), so the state is
// derived in the same way as for later changes. Explicit "state" and "updatedAt" values are
// applied last to override the result.
bool ScenarioLoader::deployments(const QJsonArray& list) {
    for (int i = 0; i < list.size(); ++i) {
        const QString here = at("deployments", i);
        const QJsonObject object = list[i].toObject();
        if (!checkKeys(object,
                       {"id", "node_id", "repository", "environment", "latestEnvironment", "commitOid",
                        "creator", "createdAt", "updatedAt", "state", "statuses"},
                       here))
            return false;
        Deployment deployment;
        if (!integer(object, "id", here, &deployment.id, 1, 1LL << 50))
            return false;
        // An ID of 0 means that none was given and addDeployment() will assign one, so only
        // explicit IDs are checked.
        if (deployment.id != 0 && m_world.deploymentById(deployment.id) >= 0)
            return fail(here + ".id", "declared twice");
        deployment.repository = m_world.repositoryByFullName(object.value("repository").toString());
        if (deployment.repository < 0)
            return fail(here + ".repository",
                        "unknown repository '" + object.value("repository").toString() + "'");
        deployment.nodeId = object.value("node_id").toString();
        deployment.environment = QStringLiteral("production");
        deployment.creator = QStringLiteral("github-actions");
        // The two presets above survive when the keys are absent, and null clears them. A
        // latestEnvironment that ends up empty is filled from environment by addDeployment().
        if (!text(object, "environment", here, &deployment.environment) ||
            !text(object, "latestEnvironment", here, &deployment.latestEnvironment) ||
            !text(object, "creator", here, &deployment.creator))
            return false;
        deployment.commitOid = object.value("commitOid").toString();
        deployment.createdAt = m_now - 600;
        if (object.contains("createdAt") &&
            !time(object.value("createdAt"), here + ".createdAt", &deployment.createdAt))
            return false;
        // Starts level with the creation time, because appendStatus() only ever moves it forward.
        deployment.updatedAt = deployment.createdAt;
        // The deployment has to be in the world before its statuses, as appendStatus() works on a
        // stored index and looks through the repository's other deployments.
        const int index = m_world.addDeployment(std::move(deployment));

        const QJsonArray statuses = object.value("statuses").toArray();
        for (int s = 0; s < statuses.size(); ++s) {
            const QString where = at(here + ".statuses", s);
            const QJsonObject entry = statuses[s].toObject();
            if (!checkKeys(entry,
                           {"state", "description", "environment", "environmentUrl", "logUrl", "createdAt"},
                           where))
                return false;
            Deployment& target = m_world.deployments[index];
            DeploymentStatus status;
            status.state = upper(entry.value("state").toString());
            // A missing, null or blank state reads as an empty string here and is refused, in
            // contrast to the deployment's own state, which may be null.
            if (status.state.isEmpty())
                return fail(where + ".state",
                            "expected a state such as SUCCESS (a status state is never null)");
            status.environment = target.environment;
            // Uses the ID after addDeployment() has assigned it. For deployment 42 the second
            // status (s = 1) links to run 421.
            status.logUrl = QStringLiteral("/%1/actions/runs/%2")
                                .arg(m_world.fullName(m_world.repositories[target.repository]))
                                .arg(target.id * 10 + s);
            if (!text(entry, "description", where, &status.description) ||
                !text(entry, "environment", where, &status.environment) ||
                !text(entry, "environmentUrl", where, &status.environmentUrl) ||
                !text(entry, "logUrl", where, &status.logUrl))
                return false;
            // Statuses without a time are spaced 30 seconds apart in list order, so the third one
            // falls 60 seconds after the deployment was created.
            status.createdAt = target.createdAt + 30 * s;
            if (entry.contains("createdAt") &&
                !time(entry.value("createdAt"), where + ".createdAt", &status.createdAt))
                return false;
            m_world.appendStatus(index, std::move(status));
        }
        // With no statuses, nothing has set a state yet, so the deployment starts as PENDING
        // unless the scenario names one.
        Deployment& stored = m_world.deployments[index];
        if (statuses.isEmpty())
            stored.state = QStringLiteral("PENDING");
        // Writes the state directly, without appendStatus(), so an explicit "ACTIVE" does not turn
        // older deployments INACTIVE. Null is a permitted value and is stored as an empty
        // optional.
        if (object.contains("state")) {
            const QJsonValue state = object.value("state");
            if (!state.isNull() && !state.isString())
                return fail(here + ".state", "expected a string or null");
            stored.state = state.isNull() ? std::nullopt : std::optional<QString>(upper(state.toString()));
        }
        // Comes after the statuses so that the given time stands, even if it is earlier than the
        // latest status.
        if (object.contains("updatedAt") &&
            !time(object.value("updatedAt"), here + ".updatedAt", &stored.updatedAt))
            return false;
    }
    return true;
}

// Builds users, their installations, repositories and deployments in nested loops, so the sizes
// multiply: the defaults give 1 x 1 x 10 x 5 = 50 deployments. A size of 0 is allowed and leaves
// that level and those below it empty.
bool ScenarioLoader::generate(const QJsonObject& sizes) {
    if (!checkKeys(
            sizes,
            {"users", "installationsPerUser", "repositoriesPerInstallation", "deploymentsPerRepository"},
            "generate"))
        return false;
    qint64 users = 1, installationsPerUser = 1, repositoriesPerInstallation = 10,
           deploymentsPerRepository = 5;
    if (!integer(sizes, "users", "generate", &users, 0, 1000) ||
        !integer(sizes, "installationsPerUser", "generate", &installationsPerUser, 0, 1000) ||
        !integer(sizes, "repositoriesPerInstallation", "generate", &repositoriesPerInstallation, 0, 10000) ||
        !integer(sizes, "deploymentsPerRepository", "generate", &deploymentsPerRepository, 0, 1000))
        return false;

    // Fixed seed and IDs from counters: the same block always builds the same world. The
    // strings are made once and shared, which keeps 40,000 deployments quick to build.
    QRandomGenerator random(20260310);
    const QString environments[] = {"production", "staging", "preview"};
    // Repeated entries act as weights: half of the picks are SUCCESS and each other state has one
    // chance in six.
    const QString finished[] = {"SUCCESS", "SUCCESS", "SUCCESS", "FAILURE", "ERROR", "INACTIVE"};
    QHash<QString, QString> descriptions;
    for (const QString& state :
         {QStringLiteral("SUCCESS"), QStringLiteral("FAILURE"), QStringLiteral("ERROR"),
          QStringLiteral("INACTIVE"), QStringLiteral("IN_PROGRESS"), QStringLiteral("QUEUED")})
        descriptions.insert(state, "Deployment " + state.toLower());
    const QString inProgress = "IN_PROGRESS", queued = "QUEUED";
    for (qint64 u = 1; u <= users; ++u) {
        Account user;
        // IDs are computed from the loop counters. The size limits keep the user range (2000001 to
        // 2001000) below the organization range, which begins at 3001001.
        user.id = 2000000 + u;
        user.login = QStringLiteral("sim-user%1").arg(u);
        user.name = QStringLiteral("Simulated User %1").arg(u);
        user.avatarUrl = "/avatars/u/" + QString::number(user.id) + "?v=4";
        if (m_world.accountByLogin(user.login) >= 0)
            return fail("generate", "login '" + user.login + "' already exists");
        // Passes a copy, because the login is still needed afterwards as the creator of the
        // deployments.
        const int userIndex = m_world.addAccount(user);
        const std::optional<QString> creator = user.login;
        for (qint64 n = 1; n <= installationsPerUser; ++n) {
            // The first installation belongs to the user's own account; each further one gets a
            // new organization as its owner.
            int owner = userIndex;
            if (n > 1) {
                Account organization;
                organization.organization = true;
                organization.id = 3000000 + u * 1000 + n;
                organization.login = QStringLiteral("sim-org%1-%2").arg(u).arg(n);
                // Every fourth installation gets an organization with no avatar, so the generated
                // world contains null avatars too.
                organization.avatarUrl =
                    n % 4 == 0
                        ? std::nullopt
                        : std::optional<QString>("/avatars/u/" + QString::number(organization.id) + "?v=4");
                owner = m_world.addAccount(organization);
            }
            Installation installation;
            installation.id = 40000000 + u * 1000 + n;
            installation.account = owner;
            // Odd installations are labelled "all" and even ones "selected", but both receive
            // their repositories in the same way below.
            installation.repositorySelection = n % 2 ? "all" : "selected";
            installation.users.push_back(userIndex);
            installation.createdAt = m_now - 86400 * (30 + n);
            for (qint64 r = 1; r <= repositoriesPerInstallation; ++r) {
                Repository repository;
                // Each level has its own digits, so IDs cannot collide within the size limits: u =
                // 1, n = 2, r = 3 gives 500000000 + 1002 * 10000 + 3 = 510020003.
                repository.id = 500000000 + (u * 1000 + n) * 10000 + r;
                repository.owner = owner;
                // Pads to three digits, as in service-007; larger numbers simply grow longer.
                repository.name = QStringLiteral("service-%1").arg(r, 3, 10, QChar('0'));
                // Every third repository is public.
                repository.isPrivate = r % 3 != 0;
                repository.createdAt = m_now - 86400 * 365;
                const int repositoryIndex = m_world.addRepository(std::move(repository));
                installation.repositories.push_back(repositoryIndex);
                const QString runs =
                    '/' + m_world.fullName(m_world.repositories[repositoryIndex]) + "/actions/runs/";
                // Ages do not overlap from one step to the next: d = 0 is 3600 to 4199 seconds old
                // and d = 1 is 7200 to 7799. The order of the random draws in this loop determines
                // the result, so an extra draw changes everything generated after it.
                for (qint64 d = 0; d < deploymentsPerRepository; ++d) {
                    Deployment deployment;
                    deployment.repository = repositoryIndex;
                    deployment.environment = environments[random.bounded(3)];
                    deployment.creator = creator;
                    // Newest first in d; a few of the newest are still running.
                    deployment.createdAt = m_now - 3600.0 * (d + 1) - random.bounded(600);
                    deployment.updatedAt = deployment.createdAt;
                    const int index = m_world.addDeployment(std::move(deployment));
                    // Read back from the world because the local object has been moved from and
                    // the ID was only assigned while adding.
                    const Deployment& added = m_world.deployments[index];
                    DeploymentStatus status;
                    // Only the newest deployment of a repository can be unfinished, with a chance
                    // of one in ten. The d == 0 test comes first, so the other deployments do not
                    // use up a random number for it.
                    if (d == 0 && random.bounded(10) == 0)
                        status.state = random.bounded(2) ? inProgress : queued;
                    else
                        status.state = finished[random.bounded(6)];
                    status.description = descriptions.value(status.state);
                    status.environment = added.environment;
                    status.logUrl = runs + QString::number(added.id);
                    status.createdAt = added.createdAt + 120;
                    m_world.appendStatus(index, std::move(status));
                }
            }
            // Done after the repository loop, since addInstallation() records the installation on
            // each repository in the list.
            m_world.addInstallation(std::move(installation));
        }
    }
    return true;
}

bool ScenarioLoader::deviceFlow(const QJsonObject& settings) {
    if (!checkKeys(settings,
                   {"login", "interval", "expiresIn", "autoApproveAfterPolls", "enabled", "enforceInterval"},
                   "deviceFlow"))
        return false;
    DeviceFlowConfig& flow = m_world.deviceFlow;
    // Falls back to the first user of the world, which may be a generated one, or to -1 if there
    // are only organizations or no accounts.
    flow.user = m_world.firstUser();
    if (settings.contains("login")) {
        flow.user = m_world.accountByLogin(settings.value("login").toString());
        if (flow.user < 0 || m_world.accounts[flow.user].organization)
            return fail("deviceFlow.login", "expected the login of a user");
    }
    qint64 number = flow.interval;
    if (!integer(settings, "interval", "deviceFlow", &number, 0, 3600))
        return false;
    flow.interval = int(number);
    number = flow.expiresIn;
    if (!integer(settings, "expiresIn", "deviceFlow", &number, 1, 86400))
        return false;
    flow.expiresIn = int(number);
    // Null counts the same as an absent key and leaves automatic approval as the world had it.
    // Zero is a valid count and is stored.
    if (settings.contains("autoApproveAfterPolls") && !settings.value("autoApproveAfterPolls").isNull()) {
        number = 0;
        if (!integer(settings, "autoApproveAfterPolls", "deviceFlow", &number, 0, 1000000))
            return false;
        flow.autoApproveAfterPolls = int(number);
        flow.autoApproveUser = flow.user;
    }
    // Both switches take fixed defaults when absent: the flow is on and the polling interval is
    // not enforced.
    flow.enabled = settings.value("enabled").toBool(true);
    flow.enforceInterval = settings.value("enforceInterval").toBool(false);
    return true;
}

} // namespace sim
