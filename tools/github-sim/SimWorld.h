#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace sim {

// The GitHub state the simulator serves: plain data plus the rules that change it. Nothing here
// knows about HTTP; every time is passed in as Unix seconds, so the caller owns the clock.
// Indices into the vectors are stable: nothing is ever removed.

struct Account {
    qint64 id = 0;
    QString login;
    QString nodeId;
    std::optional<QString> avatarUrl; // nullopt renders as JSON null; "/..." is below the web base
    QString name;
    bool organization = false;
};

struct Repository {
    qint64 id = 0;
    QString nodeId;
    int owner = -1; // account index
    QString name;
    bool isPrivate = true;
    std::optional<QString> description;
    double createdAt = 0;
    std::vector<int> deployments;   // indices, oldest first by createdAt
    std::vector<int> installations; // indices of the installations that grant it
};

struct Installation {
    qint64 id = 0;
    int account = -1;
    QString repositorySelection = "all";
    std::vector<int> repositories;
    std::vector<int> users; // account indices of the users who can see it
    double createdAt = 0;
    bool enterprise = false; // answered with "account": null and target_type "Enterprise"
};

struct DeploymentStatus {
    QString state; // upper case, as GraphQL spells it
    std::optional<QString> description;
    std::optional<QString> environment;
    std::optional<QString> environmentUrl;
    std::optional<QString> logUrl;
    double createdAt = 0;
};

struct Deployment {
    qint64 id = 0;
    QString nodeId;
    int repository = -1;
    std::optional<QString> environment;
    std::optional<QString> latestEnvironment;
    QString commitOid;
    std::optional<QString> creator;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<QString> state;
    std::vector<DeploymentStatus> statuses; // newest last
};

struct Grant {
    int user = -1;
    QString accessToken;
    QString refreshToken;       // empty for tokens that do not expire
    double accessExpiresAt = 0; // 0: never
    double refreshExpiresAt = 0;
    bool accessExpired = false; // forced by a test
    bool revoked = false;
    bool rotated = false; // its refresh token was used: both tokens are dead
};

struct DeviceAuthorization {
    enum class Status { Pending, Approved, Denied, Redeemed };
    QString deviceCode;
    QString userCode;
    double expiresAt = 0;
    int interval = 5;
    Status status = Status::Pending;
    int approvedUser = -1;
    bool forcedExpired = false;
    int pendingPolls = 0;
    double lastPollAt = 0;
};

struct RateWindow {
    int limit = 5000;
    int remaining = 5000;
    int used = 0;
    double resetAt = 0;
};

struct DeviceFlowConfig {
    int user = -1; // who approves through the verification page; -1: the first user
    int interval = 5;
    int expiresIn = 900;
    int autoApproveAfterPolls = -1; // -1: never
    int autoApproveUser = -1;
    bool enabled = true;
    bool enforceInterval = false; // answer slow_down to polls faster than the interval
};

struct TokenConfig {
    int accessLifetime = 28800;
    int refreshLifetime = 15897600;
    bool expiring = true;
};

class SimWorld {
public:
    // Settings
    QString clientId = "Iv1.simulator";
    QString appSlug = "vantrel";
    qint64 appId = 100001;
    TokenConfig tokens;
    DeviceFlowConfig deviceFlow;
    bool rateLimiting = true;
    int rateLimit = 5000;
    int graphQLRateLimitedStatus = 200;
    int graphQLCost = 0; // 0: computed from the query
    // > 0: a REST page holds at most this many items whatever per_page asks, and the Link
    // header still leads on (GitHub documents pages shorter than per_page).
    int restPageSize = 0;
    QStringList apiVersions{"2022-11-28", "2026-03-10"};
    double autoProgressSeconds = 0; // 0: off
    quint32 autoProgressSeed = 1;

    // Data
    std::vector<Account> accounts;
    std::vector<Repository> repositories;
    std::vector<Installation> installations;
    std::vector<Deployment> deployments;
    std::vector<Grant> grants;
    std::vector<DeviceAuthorization> deviceCodes;
    QStringList secrets; // every token and device code handed out or seeded, in order
    int refreshCount = 0;

    int accountByLogin(const QString& login) const { return m_accountByLogin.value(login.toLower(), -1); }
    int repositoryByFullName(const QString& fullName) const {
        return m_repoByFullName.value(fullName.toLower(), -1);
    }
    int repositoryByNodeId(const QString& nodeId) const { return m_repoByNodeId.value(nodeId, -1); }
    int installationById(qint64 id) const { return m_installationById.value(id, -1); }
    int deploymentById(qint64 id) const { return m_deploymentById.value(id, -1); }
    bool isOtherNode(const QString& nodeId) const { return m_otherNodeIds.contains(nodeId); }
    QString fullName(const Repository& repository) const;
    int firstUser() const;

    int addAccount(Account account);
    int addRepository(Repository repository);
    int addInstallation(Installation installation);
    // Keeps the repository's index sorted by creation time.
    int addDeployment(Deployment deployment);
    // Appends a status as the newest and derives the deployment's state from it.
    void appendStatus(int deployment, DeploymentStatus status);
    static std::optional<QString> stateForStatus(const QString& statusState);
    qint64 nextDeploymentId() const { return m_nextDeploymentId; }

    bool canSee(int user, const Installation& installation) const;
    bool canRead(int user, int repository) const;
    std::vector<int> installationsOf(int user) const;

    // Tokens
    Grant& issueGrant(int user, double now);
    int grantForAccessToken(const QString& token) const { return m_grantByAccess.value(token, -1); }
    int grantForRefreshToken(const QString& token) const { return m_grantByRefresh.value(token, -1); }
    // The user the token acts for, or -1 when it is unknown, revoked, rotated or expired.
    int authenticate(const QString& accessToken, double now) const;
    void seedGrant(Grant grant);

    // Device flow
    DeviceAuthorization& startDeviceAuthorization(double now);
    int deviceByCode(const QString& deviceCode) const { return m_deviceByCode.value(deviceCode, -1); }
    // Accepts the code with or without its hyphen, in any case.
    int deviceByUserCode(const QString& userCode) const;

    RateWindow& rateWindow(int user, const QString& resource, double now);

    static QString nodeId(const QString& prefix, qint64 id);
    static QString randomToken(int length, const char* alphabet);

private:
    QHash<QString, int> m_accountByLogin;
    QHash<QString, int> m_repoByFullName;
    QHash<QString, int> m_repoByNodeId;
    QHash<qint64, int> m_installationById;
    QHash<qint64, int> m_deploymentById;
    QHash<QString, int> m_grantByAccess;
    QHash<QString, int> m_grantByRefresh;
    QHash<QString, int> m_deviceByCode;
    QHash<QString, int> m_deviceByUserCode; // normalised: upper case, no hyphen
    QHash<QString, bool> m_otherNodeIds;    // node IDs of users and deployments
    QHash<QString, RateWindow> m_rateWindows;
    qint64 m_nextDeploymentId = 1;
};

} // namespace sim
