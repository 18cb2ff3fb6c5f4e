/*
 * Stores the simulated accounts, repositories, installations, deployments, grants and device codes
 * in lists and uses positions in them as handles. Lookup maps lead from a login, name, ID or token
 * to an index, and entries refer to one another by index, so the lists are only appended to. An
 * entry must be added after those it refers to: accounts before repositories, repositories before
 * installations and deployments. Deployment states follow from the statuses appended, and access
 * checks go through the installations that link users to repositories.
 */
#include "SimWorld.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace sim {

namespace {
const char* const Alphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char* const Hex = "0123456789abcdef";
// No vowels, so a code never spells a word; GitHub's codes look the same.
const char* const UserCodeLetters = "BCDFGHJKLMNPQRSTVWXZ";

// Applied both when a code is stored and when it is looked up, so "bcdf-ghjk" and "BCDFGHJK" find
// the same entry.
QString normalisedUserCode(const QString& userCode) {
    return userCode.toUpper().remove('-').trimmed();
}
} // namespace

QString SimWorld::fullName(const Repository& repository) const {
    return accounts[repository.owner].login + '/' + repository.name;
}

// Returns -1 when there is no user, so callers must check before using the result as an index.
int SimWorld::firstUser() const {
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (!accounts[i].organization)
            return int(i);
    }
    return -1;
}

int SimWorld::addAccount(Account account) {
    const int index = int(accounts.size());
    if (account.nodeId.isEmpty())
        account.nodeId = nodeId(account.organization ? "O_kgDO" : "U_kgDO", account.id);
    // Keys are stored in lower case, so a lookup has to lower its argument too.
    m_accountByLogin.insert(account.login.toLower(), index);
    m_otherNodeIds.insert(account.nodeId, true);
    accounts.push_back(std::move(account));
    return index;
}

int SimWorld::addRepository(Repository repository) {
    const int index = int(repositories.size());
    if (repository.nodeId.isEmpty())
        repository.nodeId = nodeId("R_kgDO", repository.id);
    // fullName() reads the owner's login, so the owner must already be in accounts.
    m_repoByFullName.insert(fullName(repository).toLower(), index);
    m_repoByNodeId.insert(repository.nodeId, index);
    repositories.push_back(std::move(repository));
    return index;
}

int SimWorld::addInstallation(Installation installation) {
    const int index = int(installations.size());
    m_installationById.insert(installation.id, index);
    // Records the reverse link that canRead() follows from a repository to its installations.
    for (int repository : installation.repositories)
        repositories[repository].installations.push_back(index);
    installations.push_back(std::move(installation));
    return index;
}

int SimWorld::addDeployment(Deployment deployment) {
    const int index = int(deployments.size());
    if (deployment.id == 0)
        deployment.id = m_nextDeploymentId;
    // Keeps the counter above the highest ID seen: after an explicit 500 the next free ID is at
    // least 501, and a lower explicit ID does not pull it back.
    m_nextDeploymentId = std::max(m_nextDeploymentId, deployment.id + 1);
    if (deployment.nodeId.isEmpty())
        deployment.nodeId = nodeId("DE_kwDO", deployment.id);
    if (deployment.commitOid.isEmpty()) {
        // Deterministic per ID (splitmix64), so answers stay stable between runs.
        char oid[40];
        quint64 state = quint64(deployment.id);
        // Each round yields 16 hex digits from one 64-bit value, so 40 digits take three rounds of
        // 16, 16 and 8.
        for (int block = 0; block < 40; block += 16) {
            quint64 z = (state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            for (int i = 0; i < 16 && block + i < 40; ++i)
                oid[block + i] = Hex[(z >> (4 * i)) & 15];
        }
        deployment.commitOid = QString::fromLatin1(oid, 40);
    }
    if (!deployment.latestEnvironment)
        deployment.latestEnvironment = deployment.environment;
    m_deploymentById.insert(deployment.id, index);
    m_otherNodeIds.insert(deployment.nodeId, true);
    std::vector<int>& list = repositories[deployment.repository].deployments;
    // Copied now because the deployment is moved away before the search needs its time.
    const double createdAt = deployment.createdAt;
    deployments.push_back(std::move(deployment));
    // Keeps the repository's list sorted from oldest to newest. Equal times go after the existing
    // ones: adding 20 to 10, 20, 30 puts it at position 2.
    const auto position = std::upper_bound(list.begin(), list.end(), createdAt,
                                           [this](double t, int i) { return t < deployments[i].createdAt; });
    list.insert(position, index);
    return index;
}

// Only SUCCESS has a different name as a deployment state; the others carry over unchanged.
std::optional<QString> SimWorld::stateForStatus(const QString& statusState) {
    if (statusState == "SUCCESS")
        return QStringLiteral("ACTIVE");
    return statusState;
}

void SimWorld::appendStatus(int index, DeploymentStatus status) {
    Deployment& deployment = deployments[index];
    deployment.state = stateForStatus(status.state);
    // A status with an earlier time does not move the update time back.
    deployment.updatedAt = std::max(deployment.updatedAt, status.createdAt);
    deployment.statuses.push_back(std::move(status));
    if (deployment.state != "ACTIVE")
        return;
    // A new success supersedes the previous live deployment of the same environment.
    for (int other : repositories[deployment.repository].deployments) {
        // Deployments created after this one stay live. A superseded one changes only its state;
        // it gets no new status and keeps its update time.
        Deployment& previous = deployments[other];
        if (other != index && previous.state == "ACTIVE" && previous.environment == deployment.environment &&
            previous.createdAt <= deployment.createdAt)
            previous.state = QStringLiteral("INACTIVE");
    }
}

bool SimWorld::canSee(int user, const Installation& installation) const {
    return std::find(installation.users.begin(), installation.users.end(), user) != installation.users.end();
}

// Public repositories are readable by anyone. A private one needs at least one installation that
// lists the user.
bool SimWorld::canRead(int user, int repository) const {
    if (!repositories[repository].isPrivate)
        return true;
    for (int installation : repositories[repository].installations) {
        if (canSee(user, installations[installation]))
            return true;
    }
    return false;
}

std::vector<int> SimWorld::installationsOf(int user) const {
    std::vector<int> result;
    for (size_t i = 0; i < installations.size(); ++i) {
        if (canSee(user, installations[i]))
            result.push_back(int(i));
    }
    return result;
}

Grant& SimWorld::issueGrant(int user, double now) {
    Grant grant;
    grant.user = user;
    grant.accessToken = "ghu_" + randomToken(36, Alphanumeric);
    // Without expiry there is no refresh token either, and the expiry fields keep their initial
    // values.
    if (tokens.expiring) {
        grant.refreshToken = "ghr_" + randomToken(76, Alphanumeric);
        grant.accessExpiresAt = now + tokens.accessLifetime;
        grant.refreshExpiresAt = now + tokens.refreshLifetime;
    }
    seedGrant(grant);
    return grants.back();
}

void SimWorld::seedGrant(Grant grant) {
    const int index = int(grants.size());
    m_grantByAccess.insert(grant.accessToken, index);
    secrets.append(grant.accessToken);
    // An empty refresh token is not indexed, or all grants without one would share a single key.
    if (!grant.refreshToken.isEmpty()) {
        m_grantByRefresh.insert(grant.refreshToken, index);
        secrets.append(grant.refreshToken);
    }
    grants.push_back(std::move(grant));
}

int SimWorld::authenticate(const QString& accessToken, double now) const {
    const int index = grantForAccessToken(accessToken);
    if (index < 0)
        return -1;
    const Grant& grant = grants[index];
    // These flags end a token regardless of its expiry time.
    if (grant.revoked || grant.rotated || grant.accessExpired)
        return -1;
    // Zero means no expiry. The limit itself is already too late: a token issued at 1000 for 60
    // seconds works at 1059 but not at 1060.
    if (grant.accessExpiresAt > 0 && now >= grant.accessExpiresAt)
        return -1;
    return grant.user;
}

DeviceAuthorization& SimWorld::startDeviceAuthorization(double now) {
    DeviceAuthorization device;
    do {
        device.deviceCode = randomToken(40, Hex);
    } while (m_deviceByCode.contains(device.deviceCode));
    // Uniqueness is tested on the normalised form, because that is the key used for lookups.
    do {
        device.userCode = randomToken(4, UserCodeLetters) + '-' + randomToken(4, UserCodeLetters);
    } while (m_deviceByUserCode.contains(normalisedUserCode(device.userCode)));
    device.expiresAt = now + deviceFlow.expiresIn;
    device.interval = deviceFlow.interval;
    const int index = int(deviceCodes.size());
    m_deviceByCode.insert(device.deviceCode, index);
    m_deviceByUserCode.insert(normalisedUserCode(device.userCode), index);
    // Only the device code is added to secrets; the user code is not.
    secrets.append(device.deviceCode);
    deviceCodes.push_back(std::move(device));
    return deviceCodes.back();
}

int SimWorld::deviceByUserCode(const QString& userCode) const {
    return m_deviceByUserCode.value(normalisedUserCode(userCode), -1);
}

RateWindow& SimWorld::rateWindow(int user, const QString& resource, double now) {
    // Creates an empty window on first use, with a separate one for each pair of user and
    // resource.
    RateWindow& window = m_rateWindows[QString::number(user) + '/' + resource];
    // A window starts with the first request after the last one ran out, not on the clock hour: at
    // 1000.7 the reset is set to 4600. A changed rateLimit takes effect at this point.
    if (window.resetAt == 0 || now >= window.resetAt) {
        window.limit = rateLimit;
        window.remaining = rateLimit;
        window.used = 0;
        window.resetAt = std::floor(now) + 3600;
    }
    return window;
}

// Encodes the decimal digits of the ID as text, not its binary value: user 1 becomes "U_kgDO"
// followed by "MQ".
QString SimWorld::nodeId(const QString& prefix, qint64 id) {
    return prefix + QString::fromLatin1(QByteArray::number(id).toBase64(QByteArray::Base64UrlEncoding |
                                                                        QByteArray::OmitTrailingEquals));
}

// Draws from the global generator, so tokens differ from run to run, unlike commit IDs derived in
// addDeployment(). The alphabet must not be empty.
QString SimWorld::randomToken(int length, const char* alphabet) {
    const int size = int(qstrlen(alphabet));
    QString token;
    token.reserve(length);
    for (int i = 0; i < length; ++i)
        token += QChar(alphabet[QRandomGenerator::global()->bounded(size)]);
    return token;
}

} // namespace sim
