/*
 * Builds deterministic GitHub-shaped input for the benchmarks, stands in for the network, and
 * reads the process's own memory, disk and CPU figures. Input is made as GraphQL JSON first, and
 * snapshot lists come from running that JSON through the app's decoder, so they have the shape a
 * real answer yields. The two sessions meet in one request key: an answer stored under it while
 * recording is found again on replay only if method, URL, identity and body match byte for byte.
 */
#include "BenchSupport.h"

#include "Deployments/DeploymentClient.h"
#include "Platform/Core/Iso8601.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/resource.h>

namespace bench {

namespace {

// The same seed gives the same 40 digits in every run, each digit being the low four bits of the
// next generator state. The added 1 keeps seed 0 from starting at state 0, which the shifts and
// XORs could never leave.
QString hex40(quint64 seed) {
    QString text;
    text.reserve(40);
    quint64 x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (int i = 0; i < 40; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        text.append(QLatin1Char("0123456789abcdef"[x & 0xf]));
    }
    return text;
}

// Most results succeed, some fail, older ones of an environment go inactive, and every tenth
// repository has its newest deployment still running: the mix a busy organisation shows.
const char* stateFor(int repository, int deployment) {
    // The order of the tests decides overlaps: deployment 38 leaves 3 modulo 7 and 5 modulo 11,
    // and counts as a failure.
    if (deployment == 0 && repository % 10 == 0)
        return "IN_PROGRESS";
    if (deployment % 7 == 3)
        return "FAILURE";
    if (deployment % 11 == 5)
        return "INACTIVE";
    return "SUCCESS";
}

} // namespace

QByteArray graphQLAnswer(int firstRepository, int repositories, int deploymentsPerRepository, Date now) {
    static const char* environments[] = {"production", "staging", "preview"};
    QJsonArray nodes;
    for (int r = firstRepository; r < firstRepository + repositories; ++r) {
        const QString name = QStringLiteral("acme/service-%1").arg(r, 5, 10, QLatin1Char('0'));
        const QString url = QStringLiteral("https://github.com/") + name;
        QJsonArray deployments;
        // Each step goes 3700 s further back while the serial's jitter is at most 16 s, so
        // newest-first order holds. At d = 19 the age is at most 60 + 3599 + 70300 + 16 = 73975 s,
        // still inside a day.
        for (int d = 0; d < deploymentsPerRepository; ++d) {
            // Unique while a repository has at most 1000 deployments: repository 2, deployment 3
            // gives 2003. The node ID, commit and log URL all derive from it.
            const qint64 serial = qint64(r) * 1000 + d;
            const QString environment = QLatin1String(environments[(r + d) % 3]);
            // Spread over the last day so the order has work to do; newest first per repository.
            const Date created = now - (60.0 + (r * 131 % 3600) + d * 3700.0) - (serial % 17);
            const Date updated = created + 95;
            QJsonObject status{
                {"state", QLatin1String(stateFor(r, d))},
                {"description", QStringLiteral("Deployed %1 by GitHub Actions").arg(hex40(serial).left(7))},
                {"environment", environment},
                {"environmentUrl",
                 QStringLiteral("https://%1.service-%2.example.com/").arg(environment).arg(r)},
                {"logUrl",
                 url + QStringLiteral("/actions/runs/%1/job/%2").arg(9000000000 + serial).arg(serial)},
                {"updatedAt", Iso8601::format(updated)}};
            deployments.append(QJsonObject{{"id", QStringLiteral("DE_kwDOBench%1").arg(serial)},
                                           {"environment", environment},
                                           {"latestEnvironment", environment},
                                           {"commitOid", hex40(serial)},
                                           {"createdAt", Iso8601::format(created)},
                                           {"updatedAt", Iso8601::format(updated)},
                                           {"state", d == 0 ? "ACTIVE" : "INACTIVE"},
                                           {"creator", QJsonObject{{"login", "github-actions[bot]"}}},
                                           {"latestStatus", status}});
        }
        nodes.append(QJsonObject{{"id", QStringLiteral("R_kgDOBench%1").arg(r)},
                                 {"nameWithOwner", name},
                                 {"url", url},
                                 {"deployments", QJsonObject{{"nodes", deployments}}}});
    }
    const QJsonObject rateLimit{{"cost", 1}, {"remaining", 4999}, {"resetAt", Iso8601::format(now + 3600)}};
    const QJsonObject answer{{"data", QJsonObject{{"nodes", nodes}, {"rateLimit", rateLimit}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QList<DeploymentSnapshot> snapshots(int count, Date now) {
    constexpr int perRepository = 20;
    QList<DeploymentSnapshot> list;
    list.reserve(count);
    // Whole batches are generated and the last one is cut to fit: a count of 50 takes repositories
    // 0 and 1 in full and ten snapshots of repository 2. A count of 0 decodes nothing.
    for (int r = 0; list.size() < count; r += int(DeploymentClient::batchSize)) {
        const auto batch = DeploymentClient::decodeBatch(
            graphQLAnswer(r, int(DeploymentClient::batchSize), perRepository, now));
        for (const auto& snapshot : batch.deployments) {
            if (list.size() == count)
                break;
            list.append(snapshot);
        }
    }
    return list;
}

QByteArray requestKey(const HttpRequest& request) {
    // The identity is part of the request: every account asks for the same /user/installations.
    QByteArray authorization;
    // The header name matches in any case, and a repeated header leaves its last value. Without
    // one the identity part stays empty.
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            authorization = value;
    }
    return request.method + ' ' + request.url.toEncoded() + ' ' + authorization + ' ' + request.body;
}

QCoro::Task<HttpResponse> RecordingSession::send(HttpRequest request, CancellationToken* token) {
    // Taken before the request is moved into the inner session, after which its contents can't be
    // relied on.
    const QByteArray key = requestKey(request);
    HttpResponse response = co_await m_inner.send(std::move(request), token);
    // A repeated request overwrites its earlier answer, and a send that throws records nothing.
    m_answers.insert(key, response);
    co_return response;
}

QCoro::Task<HttpResponse> ReplaySession::send(HttpRequest request, CancellationToken*) {
    const auto found = m_answers.constFind(requestKey(request));
    if (found == m_answers.cend()) {
        // Counted before the throw, so a benchmark can still detect the miss when the code under
        // test handles the error itself.
        ++m_misses;
        throw TransportError(TransportError::Kind::failed, 0, QStringLiteral("no recorded answer"));
    }
    co_return *found;
}

qint64 statusKilobytes(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 processIoBytes(const char* field) {
    QFile file(QStringLiteral("/proc/self/io"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Matching from the start of the line keeps "write_bytes" from picking up
        // "cancelled_write_bytes".
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toLongLong();
    }
    return -1;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Whole seconds and microseconds are joined: 2 s and 500000 µs give 2.5. The total counts from
    // process start, so callers subtract two readings.
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace bench
