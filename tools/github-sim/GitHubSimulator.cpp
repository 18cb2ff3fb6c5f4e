/*
 * Serves HTTP on a loopback address, answers from an in-memory SimWorld and lets a test steer that
 * world. A request is first recorded, then checked against the injected faults, then routed to a
 * handler; requests below /_sim/ go to ControlApi instead. While the simulator is paused, recorded
 * requests wait in m_held. Loading a scenario replaces the whole world, so indexes and references
 * into the old one are void afterwards. Timestamps come from m_clock, but the timers for delays
 * and automatic progress run on real time.
 */
#include "GitHubSimulator.h"

#include "ControlApi.h"
#include "Endpoints.h"
#include "HttpConnection.h"
#include "ScenarioLoader.h"
#include "SimWorld.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpServer>
#include <QTimer>

namespace sim {

QByteArray RecordedRequest::header(QByteArrayView name) const {
    return headerValue(headers, name);
}

// m_clock has to be set before the body runs, because loadScenario() asks now() for the time.
GitHubSimulator::GitHubSimulator(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_world(std::make_unique<SimWorld>()),
      m_clock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }) {
    connect(m_server, &QTcpServer::newConnection, this, &GitHubSimulator::onNewConnection);
    QString error;
    // The empty scenario cannot fail; it still gets a device-flow user's defaults resolved.
    loadScenario(QJsonObject{}, &error);
}

GitHubSimulator::~GitHubSimulator() = default;

bool GitHubSimulator::listen(quint16 port, const QHostAddress& address) {
    // Any address that other machines could reach is refused before a socket is opened. With port
    // 0 the system picks a free port, which port() then reports.
    if (!address.isLoopback())
        return false;
    m_address = address;
    return m_server->listen(address, port);
}

quint16 GitHubSimulator::port() const {
    return m_server->serverPort();
}

QString GitHubSimulator::baseUrl() const {
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + m_address.toString() + ']'
                             : m_address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

QUrl GitHubSimulator::apiURL() const {
    // The trailing slash matters when a client resolves relative paths: "graphql" then lands at
    // /api/graphql and not at /graphql.
    return QUrl(baseUrl() + "/api/");
}

QUrl GitHubSimulator::webURL() const {
    return QUrl(baseUrl() + '/');
}

QUrl GitHubSimulator::controlURL() const {
    return QUrl(baseUrl() + "/_sim/");
}

bool GitHubSimulator::loadScenario(const QJsonObject& scenario, QString* error) {
    // The scenario is read into a fresh world that is swapped in only on success, so a failed load
    // leaves everything as it was.
    auto world = std::make_unique<SimWorld>();
    if (!ScenarioLoader::load(scenario, now(), *world, error))
        return false;
    // Keeps the secrets of the outgoing world, so that issuedSecrets() still covers tokens handed
    // out before a reload.
    if (m_world)
        m_pastSecrets += m_world->secrets;
    m_world = std::move(world);
    // The points are keyed by user index, and the same index may be another account in the new
    // world. Recorded requests, faults, queued device errors and the paused state survive a
    // reload.
    m_graphQLPoints.clear();
    // Has to come after the swap, since it reads the settings of the new world and may add a
    // deployment to it.
    startAutoProgress();
    return true;
}

bool GitHubSimulator::loadScenarioFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + ": " + file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("%1: not a JSON object (%2 at offset %3)")
                         .arg(path, parseError.errorString())
                         .arg(parseError.offset);
        return false;
    }
    // A local takes the reason so that the path can be put in front of it, and because error may
    // be null here.
    QString reason;
    if (!loadScenario(document.object(), &reason)) {
        if (error)
            *error = path + ": " + reason;
        return false;
    }
    return true;
}

// Timestamps already stored stay as they are and are compared with the new clock from then on. The
// function must not be empty, or now() would throw.
void GitHubSimulator::setClock(std::function<double()> unixSecondsNow) {
    m_clock = std::move(unixSecondsNow);
}

double GitHubSimulator::now() const {
    return m_clock();
}

QList<RecordedRequest> GitHubSimulator::requests() const {
    return m_requests;
}

void GitHubSimulator::clearRequests() {
    m_requests.clear();
}

QList<std::pair<QString, QString>> GitHubSimulator::lastForm() const {
    // Searches from the newest request backwards and passes over those without form fields, such
    // as a GET or a JSON POST.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (!it->form.isEmpty())
            return it->form;
    }
    return {};
}

QStringList GitHubSimulator::pendingUserCodes() const {
    QStringList codes;
    for (const DeviceAuthorization& device : m_world->deviceCodes) {
        // Expiry is not a status of its own: a code can still be marked Pending after it was
        // expired by force or ran out of time, so all three are checked.
        if (device.status == DeviceAuthorization::Status::Pending && !device.forcedExpired &&
            now() < device.expiresAt)
            codes.append(device.userCode);
    }
    return codes;
}

bool GitHubSimulator::approveDevice(const QString& userCode, const QString& login) {
    const int index = m_world->deviceByUserCode(userCode);
    // Without a login the device-flow user of the scenario approves. An organization cannot
    // approve, because only a user can sign in.
    const int user = login.isEmpty() ? m_world->deviceFlow.user : m_world->accountByLogin(login);
    if (index < 0 || user < 0 || m_world->accounts[user].organization)
        return false;
    DeviceAuthorization& device = m_world->deviceCodes[index];
    // A code is decided once: approving it again, or approving it after a denial, returns false
    // and changes nothing.
    if (device.status != DeviceAuthorization::Status::Pending)
        return false;
    device.status = DeviceAuthorization::Status::Approved;
    device.approvedUser = user;
    return true;
}

bool GitHubSimulator::denyDevice(const QString& userCode) {
    const int index = m_world->deviceByUserCode(userCode);
    if (index < 0 || m_world->deviceCodes[index].status != DeviceAuthorization::Status::Pending)
        return false;
    m_world->deviceCodes[index].status = DeviceAuthorization::Status::Denied;
    return true;
}

bool GitHubSimulator::expireDeviceCode(const QString& userCode) {
    const int index = m_world->deviceByUserCode(userCode);
    if (index < 0)
        return false;
    // Sets a flag instead of moving expiresAt, and does so whatever the status, so an approved
    // code can be expired as well.
    m_world->deviceCodes[index].forcedExpired = true;
    return true;
}

void GitHubSimulator::setAutoApproveAfterPolls(int polls, const QString& login) {
    m_world->deviceFlow.autoApproveAfterPolls = polls;
    m_world->deviceFlow.autoApproveUser = login.isEmpty() ? -1 : m_world->accountByLogin(login);
}

void GitHubSimulator::queueDeviceErrors(const QStringList& errors) {
    m_queuedDeviceErrors += errors;
}

IssuedTokens GitHubSimulator::issueTokens(const QString& login) {
    const int user = m_world->accountByLogin(login);
    // Unknown logins and organizations get an empty pair, which callers recognise by the empty
    // access token.
    if (user < 0 || m_world->accounts[user].organization)
        return {};
    const Grant& grant = m_world->issueGrant(user, now());
    return {grant.accessToken, grant.refreshToken};
}

bool GitHubSimulator::revokeToken(const QString& accessToken) {
    const int index = m_world->grantForAccessToken(accessToken);
    if (index < 0)
        return false;
    // The grant is only marked and stays in the list, so the indexes of other grants do not shift.
    m_world->grants[index].revoked = true;
    return true;
}

bool GitHubSimulator::expireAccessToken(const QString& accessToken) {
    const int index = m_world->grantForAccessToken(accessToken);
    if (index < 0)
        return false;
    // Marks the access token alone; the revoked flag of the grant is left as it is.
    m_world->grants[index].accessExpired = true;
    return true;
}

int GitHubSimulator::tokenRefreshCount() const {
    return m_world->refreshCount;
}

QStringList GitHubSimulator::issuedSecrets() const {
    return m_pastSecrets + m_world->secrets;
}

// Adds the deployment first and then lets setDeploymentState() record the state as its first
// status. Returns 0 for an unknown repository.
qint64 GitHubSimulator::addDeployment(const NewDeployment& wanted) {
    const int repository = m_world->repositoryByFullName(wanted.repository);
    if (repository < 0)
        return 0;
    Deployment deployment;
    deployment.repository = repository;
    deployment.environment = wanted.environment;
    if (!wanted.creator.isEmpty())
        deployment.creator = wanted.creator;
    deployment.commitOid = wanted.commitOid;
    deployment.createdAt = now();
    deployment.updatedAt = deployment.createdAt;
    const int index = m_world->addDeployment(std::move(deployment));
    const qint64 id = m_world->deployments[index].id;
    // An empty state leaves the deployment PENDING without any status, so its latestStatus is null
    // in the GraphQL answer.
    if (wanted.state.isEmpty())
        m_world->deployments[index].state = QStringLiteral("PENDING");
    else
        setDeploymentState(id, wanted.state, wanted.description, wanted.logUrl);
    return id;
}

// Adds a status to the history instead of rewriting the last one. The state is trimmed and put in
// upper case, so " success " is stored as "SUCCESS"; a blank one is refused.
bool GitHubSimulator::setDeploymentState(qint64 deploymentId, const QString& state,
                                         const QString& description, const QString& logUrl) {
    const int index = m_world->deploymentById(deploymentId);
    if (index < 0 || state.trimmed().isEmpty())
        return false;
    const Deployment& deployment = m_world->deployments[index];
    DeploymentStatus status;
    status.state = state.trimmed().toUpper();
    if (!description.isEmpty())
        status.description = description;
    status.environment = deployment.environment;
    // The default is a path, to which the host is added when the JSON is written. The run number
    // grows with the history: deployment 5 with two earlier statuses gets 5 * 10 + 2 = 52, so each
    // new status has another link than the one before.
    status.logUrl = logUrl.isEmpty()
                        ? QStringLiteral("/%1/actions/runs/%2")
                              .arg(m_world->fullName(m_world->repositories[deployment.repository]))
                              .arg(deployment.id * 10 + qint64(deployment.statuses.size()))
                        : logUrl;
    status.createdAt = now();
    m_world->appendStatus(index, std::move(status));
    return true;
}

QString GitHubSimulator::repositoryNodeId(const QString& fullName) const {
    const int index = m_world->repositoryByFullName(fullName);
    return index < 0 ? QString() : m_world->repositories[index].nodeId;
}

bool GitHubSimulator::setRateLimitRemaining(const QString& login, int remaining, const QString& resource) {
    const int user = m_world->accountByLogin(login);
    if (user < 0)
        return false;
    RateWindow& window = m_world->rateWindow(user, resource, now());
    // Keeps used + remaining equal to the limit. With a limit of 5000, a request for 9000 gives
    // 5000 remaining and 0 used, and 100 gives 4900 used.
    window.remaining = std::clamp(remaining, 0, window.limit);
    window.used = window.limit - window.remaining;
    return true;
}

int GitHubSimulator::rateLimitRemaining(const QString& login, const QString& resource) {
    const int user = m_world->accountByLogin(login);
    // -1 means there is no such account, which cannot be mistaken for a window that is used up at
    // 0.
    return user < 0 ? -1 : m_world->rateWindow(user, resource, now()).remaining;
}

void GitHubSimulator::setRateLimitingEnabled(bool enabled) {
    m_world->rateLimiting = enabled;
}

void GitHubSimulator::setGraphQLRateLimitedStatus(int status) {
    m_world->graphQLRateLimitedStatus = status;
}

int GitHubSimulator::graphQLPointsUsed(const QString& login) const {
    return m_graphQLPoints.value(m_world->accountByLogin(login), 0);
}

void GitHubSimulator::injectFault(const Fault& fault) {
    // takeFault() counts down positive counts only, so a stored 0 would never be removed and would
    // act like a fault without end.
    if (fault.count != 0)
        m_faults.append(fault);
}

void GitHubSimulator::clearFaults() {
    m_faults.clear();
}

void GitHubSimulator::setPaused(bool paused) {
    m_paused = paused;
    if (paused)
        return;
    // The list is emptied before the loop, so a request that gets held while the old ones are
    // processed lands in a new list and does not disturb this one.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& entry : held) {
        // The client may have gone during the pause; an entry whose connection is null by now is
        // skipped.
        if (entry.connection)
            process(entry.connection, entry.request);
    }
}

void GitHubSimulator::onNewConnection() {
    // Takes all waiting sockets, as several may have queued up by the time the signal is handled.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        new HttpConnection(
            socket,
            [this](HttpConnection* connection, const HttpRequest& request) {
                onRequest(connection, request);
            },
            this);
    }
}

void GitHubSimulator::onRequest(HttpConnection* connection, const HttpRequest& request) {
    // Control requests are answered at once: they are not recorded, meet no faults and are not
    // held. Otherwise a paused simulator could not be resumed over HTTP.
    if (request.path == "/_sim" || request.path.startsWith("/_sim/")) {
        connection->respond(ControlApi::handle(*this, request));
        return;
    }
    RecordedRequest record{request.method, request.path, request.query, request.headers, request.body, {}};
    // Only a form POST gets decoded fields. startsWith() also accepts a type followed by
    // parameters such as "; charset=utf-8".
    if (request.method == "POST" &&
        request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        record.form = decodeForm(request.body);
    // Stored before the signal goes out, so that a slot connected to requestReceived already finds
    // this request in requests().
    m_requests.append(std::move(record));
    // A copy with shared ownership, because a held or delayed request outlives the reference
    // passed in.
    auto shared = std::make_shared<const HttpRequest>(request);
    if (m_paused)
        m_held.append({connection, shared});
    Q_EMIT requestReceived();
    if (!m_paused)
        process(connection, shared);
}

// The first fault in order of injection whose prefix fits is used, and at most one per request. An
// empty prefix fits every path.
std::optional<Fault> GitHubSimulator::takeFault(const QByteArray& path) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault& fault = m_faults[i];
        if (!path.startsWith(fault.pathPrefix))
            continue;
        // Copied before the count goes down, since removeAt() destroys the entry that the
        // reference points to.
        Fault taken = fault;
        if (fault.count > 0 && --fault.count == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

void GitHubSimulator::process(HttpConnection* connection, const std::shared_ptr<const HttpRequest>& request) {
    const std::optional<Fault> fault = takeFault(request->path);
    if (!fault) {
        connection->respond(answer(*request));
        return;
    }
    // The client never gets an answer. With processFirst the handler still runs, so the world
    // changes without the client learning of it. This is checked before the delay, so delayMs has
    // no effect on a hang.
    if (fault->hang) {
        if (fault->processFirst)
            answer(*request);
        return;
    }
    // Fault and request are captured by value because a delayed run happens after process() has
    // returned. The connection is a parameter, so that the delayed path can check it first.
    auto act = [this, fault = *fault, request](HttpConnection* target) {
        if (fault.drop) {
            if (fault.processFirst)
                answer(*request);
            target->drop();
            return;
        }
        HttpResponse response;
        // A status replaces the answer entirely: the handler does not run and the world stays
        // unchanged. Without one, the real answer is sent, possibly with extra headers or cut
        // short.
        if (fault.status > 0) {
            response.status = fault.status;
            response.body =
                fault.body.isEmpty()
                    ? QJsonDocument(QJsonObject{{"message", QString::fromUtf8(reasonPhrase(fault.status))}})
                          .toJson(QJsonDocument::Compact)
                    : fault.body;
            response.headers.append({"Content-Type", fault.contentType.isEmpty()
                                                         ? "application/json; charset=utf-8"
                                                         : fault.contentType});
        } else {
            response = answer(*request);
        }
        // Needed here because an answer made from a status did not pass through answer(). The
        // headers of the fault follow, so a fault can set its own Date.
        response.setHeader("Date", httpDate(now()));
        for (const auto& [name, value] : fault.headers)
            response.setHeader(name, value);
        if (fault.truncate)
            target->respondTruncated(response);
        else
            target->respond(response);
    };
    if (fault->delayMs <= 0) {
        act(connection);
        return;
    }
    // The connection may be deleted before the timer fires, and QPointer then becomes null. The
    // timer is bound to this, so it does not fire once the simulator is destroyed.
    QPointer<HttpConnection> guard(connection);
    QTimer::singleShot(fault->delayMs, this, [guard, act] {
        if (guard)
            act(guard);
    });
}

HttpResponse GitHubSimulator::answer(const HttpRequest& request) {
    HttpResponse response = route(request);
    // The injected clock, so a client comparing Date with x-ratelimit-reset sees one time.
    response.setHeader("Date", httpDate(now()));
    return response;
}

HttpResponse GitHubSimulator::route(const HttpRequest& request) {
    const QString web = baseUrl();
    // Holds references into the current world and is valid for this one request only.
    RequestContext context{*m_world, now(), BaseUrls{web, web + "/api"}, m_queuedDeviceErrors,
                           m_graphQLPoints};
    const QByteArray& path = request.path;
    // Other methods than POST get whatever the web host answers for this path; the same goes for
    // the token endpoint below.
    if (path == "/login/device/code")
        return request.method == "POST" ? handleDeviceCode(request, context)
                                        : handleWebPage(request, context);
    if (path == "/login/oauth/access_token")
        return request.method == "POST" ? handleAccessToken(request, context)
                                        : handleWebPage(request, context);
    if (path == "/api/graphql")
        return handleGraphQL(request, context);
    // Has to come before the "/api/" test, which would match as well and leave "v3/" in the route.
    // Links in the answer keep the prefix the client used: "/api/v3/user" becomes "user", with
    // links below /api/v3.
    if (path.startsWith("/api/v3/")) {
        context.urls.api = web + "/api/v3";
        return handleRest(request, context, QString::fromUtf8(path.mid(8)));
    }
    if (path.startsWith("/api/"))
        return handleRest(request, context, QString::fromUtf8(path.mid(5)));
    return handleWebPage(request, context);
}

void GitHubSimulator::startAutoProgress() {
    // The old timer and the ids in m_progressing belong to the previous world and must go even if
    // the new one has no automatic progress.
    delete m_autoProgress;
    m_autoProgress = nullptr;
    m_progressing.clear();
    // At least one repository is required, both for front() below and for the random choice in
    // each tick.
    if (m_world->autoProgressSeconds <= 0 || m_world->repositories.empty())
        return;
    // The seed comes from the scenario, so the same scenario repeats the same sequence of
    // repositories, environments and failure texts.
    m_random.seed(m_world->autoProgressSeed);
    // One deployment waits for a reviewer for ever, so the demo always shows that state.
    NewDeployment waiting;
    waiting.repository = m_world->fullName(m_world->repositories.front());
    waiting.state = "WAITING";
    waiting.description = "Waiting for a reviewer to approve the production deployment";
    addDeployment(waiting);
    m_autoProgress = new QTimer(this);
    connect(m_autoProgress, &QTimer::timeout, this, &GitHubSimulator::autoProgressTick);
    // The setting is in seconds and the timer takes milliseconds: 0.5 becomes 500.
    m_autoProgress->start(int(m_world->autoProgressSeconds * 1000));
}

// Moves each tracked deployment one step, from QUEUED to IN_PROGRESS and from there to a result,
// then starts at most one new deployment.
void GitHubSimulator::autoProgressTick() {
    static const char* const Environments[] = {"production", "staging", "preview"};
    static const char* const Failures[] = {"Health check failed after rollout",
                                           "Migration step exited with code 1",
                                           "Timed out waiting for the new version"};
    // The loop reads the old list while ids that are still running are appended to the fresh one;
    // finished ones drop out by not being added again.
    const QList<qint64> progressing = std::exchange(m_progressing, {});
    for (qint64 id : progressing) {
        // The index is used without a test because the tracked ids come from addDeployment() on
        // this world; startAutoProgress() clears them when the world changes.
        const Deployment& deployment = m_world->deployments[m_world->deploymentById(id)];
        if (deployment.state == "QUEUED") {
            setDeploymentState(id, "IN_PROGRESS", "Deploying");
            m_progressing.append(id);
        } else if (++m_finishedCount % 3 == 0) {
            // Every third result fails, so a demo shows a failure (and its notification) soon.
            setDeploymentState(id, "FAILURE", QString::fromLatin1(Failures[m_random.bounded(3)]));
        } else {
            setDeploymentState(id, "SUCCESS", "Deployed");
        }
    }
    // One new deployment per tick at most, and never more than three tracked at once.
    if (m_progressing.size() < 3) {
        const Repository& repository =
            m_world->repositories[m_random.bounded(int(m_world->repositories.size()))];
        NewDeployment next;
        next.repository = m_world->fullName(repository);
        next.environment = QString::fromLatin1(Environments[m_random.bounded(3)]);
        next.description = "Waiting for a runner";
        const int user = m_world->firstUser();
        // A world without users still needs a creator name for the new deployment.
        next.creator = user < 0 ? QStringLiteral("github-actions") : m_world->accounts[user].login;
        m_progressing.append(addDeployment(next));
    }
}

} // namespace sim
