#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTimer;

namespace sim {

class HttpConnection;
class SimWorld;
struct HttpRequest;
struct HttpResponse;

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QByteArray query;                                 // raw, as sent
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order received, names as sent
    QByteArray body;
    QList<std::pair<QString, QString>> form; // the decoded body of a form post, else empty

    QByteArray header(QByteArrayView name) const; // case-insensitive, first match
};

// Applies to the next `count` requests whose path starts with pathPrefix (empty: any path
// outside /_sim/). Faults are tried in the order injected; one request takes at most one.
struct Fault {
    QByteArray pathPrefix;
    int count = 1;                                    // -1: every matching request, until clearFaults()
    int status = 0;                                   // 0: the normal answer (after the delay, or truncated)
    QByteArray body;                                  // with status; empty: {"message": <reason>}
    QByteArray contentType;                           // with status; empty: JSON
    QList<std::pair<QByteArray, QByteArray>> headers; // added to the answer, e.g. retry-after
    int delayMs = 0;
    bool drop = false;     // close the socket without answering
    bool truncate = false; // claim the full Content-Length, send part, close
    bool hang = false;     // never answer
    // With drop or hang: handle the request first, so its effects happen (a refresh rotates)
    // and only the answer is lost.
    bool processFirst = false;
};

struct NewDeployment {
    QString repository; // "owner/name"
    QString environment = QStringLiteral("production");
    QString state = QStringLiteral("QUEUED"); // first status; empty: no status at all
    QString description;
    QString creator = QStringLiteral("github-actions"); // empty: a null creator
    QString commitOid;                                  // empty: generated
    QString logUrl;                                     // empty: the simulator's run page
};

struct IssuedTokens {
    QString accessToken;
    QString refreshToken; // empty when the scenario's tokens do not expire
};

// A loopback HTTP/1.1 server that answers like GitHub for the endpoints Vantrel uses: the
// device flow and token refresh on the web host, REST below /api/ (and /api/v3/, the
// Enterprise layout), GraphQL at /api/graphql, a few web pages, and a control API below
// /_sim/ that mirrors the mutators here. Everything runs on the owner's thread and event loop.
class GitHubSimulator : public QObject {
    Q_OBJECT
public:
    explicit GitHubSimulator(QObject* parent = nullptr);
    ~GitHubSimulator() override;

    // Loopback addresses only: the simulator must never be reachable from elsewhere.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const;
    QUrl apiURL() const;     // http://127.0.0.1:P/api/
    QUrl webURL() const;     // http://127.0.0.1:P/
    QUrl controlURL() const; // http://127.0.0.1:P/_sim/

    // Replaces the GitHub state (users, tokens, deployments...). Requests, faults, pause and
    // the list of issued secrets stay. On failure the previous state stays and `error` says why.
    bool loadScenario(const QJsonObject& scenario, QString* error = nullptr);
    bool loadScenarioFile(const QString& path, QString* error = nullptr);
    // Every lifetime, rate-limit window and scenario-relative date reads this clock; set it
    // before loading a scenario that uses relative dates.
    void setClock(std::function<double()> unixSecondsNow);
    double now() const;

    QList<RecordedRequest> requests() const; // everything but /_sim/, in arrival order
    void clearRequests();
    QList<std::pair<QString, QString>> lastForm() const;

    // Device flow. A user code matches with or without its hyphen, in any case.
    QStringList pendingUserCodes() const;
    bool approveDevice(const QString& userCode, const QString& login = {}); // empty: the device-flow user
    bool denyDevice(const QString& userCode);
    bool expireDeviceCode(const QString& userCode);
    // The first n polls of a code answer authorization_pending, the next one the token. -1: off.
    void setAutoApproveAfterPolls(int polls, const QString& login = {});
    // Answered, in order, to the next polls of any known device code, before anything else.
    void queueDeviceErrors(const QStringList& errors);

    // Tokens
    IssuedTokens issueTokens(const QString& login);
    bool revokeToken(const QString& accessToken); // the whole grant: its refresh token dies too
    bool expireAccessToken(const QString& accessToken);
    int tokenRefreshCount() const;
    QStringList issuedSecrets() const; // access and refresh tokens (also seeded ones), device codes

    // Deployments
    qint64 addDeployment(const NewDeployment& deployment); // 0 when the repository is unknown
    // Appends a status, newest, at the clock's now; lower- or upper-case state words.
    bool setDeploymentState(qint64 deploymentId, const QString& state, const QString& description = {},
                            const QString& logUrl = {});
    QString repositoryNodeId(const QString& fullName) const;

    // Rate limits; resource is "core" (REST) or "graphql".
    bool setRateLimitRemaining(const QString& login, int remaining,
                               const QString& resource = QStringLiteral("graphql"));
    int rateLimitRemaining(const QString& login, const QString& resource = QStringLiteral("graphql"));
    void setRateLimitingEnabled(bool enabled); // off: no headers and GraphQL "rateLimit": null
    // The HTTP status of a GraphQL query refused for its points: 200 (GitHub's usual) or 403.
    void setGraphQLRateLimitedStatus(int status);
    int graphQLPointsUsed(const QString& login) const;

    void injectFault(const Fault& fault);
    void clearFaults();
    // While paused every request outside /_sim/ is held unanswered; resuming answers them in order.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

Q_SIGNALS:
    void requestReceived();

private:
    struct Held {
        QPointer<HttpConnection> connection;
        std::shared_ptr<const HttpRequest> request;
    };

    void onNewConnection();
    void onRequest(HttpConnection* connection, const HttpRequest& request);
    void process(HttpConnection* connection, const std::shared_ptr<const HttpRequest>& request);
    HttpResponse answer(const HttpRequest& request);
    HttpResponse route(const HttpRequest& request);
    std::optional<Fault> takeFault(const QByteArray& path);
    QString baseUrl() const;
    void startAutoProgress();
    void autoProgressTick();

    QTcpServer* m_server;
    QHostAddress m_address;
    std::unique_ptr<SimWorld> m_world;
    std::function<double()> m_clock;
    QList<RecordedRequest> m_requests;
    QList<Fault> m_faults;
    QList<Held> m_held;
    QStringList m_queuedDeviceErrors;
    QStringList m_pastSecrets;
    QHash<int, int> m_graphQLPoints;
    bool m_paused = false;
    QTimer* m_autoProgress = nullptr;
    QRandomGenerator m_random;
    QList<qint64> m_progressing; // demo deployments still on their way to a result
    int m_finishedCount = 0;
};

} // namespace sim
