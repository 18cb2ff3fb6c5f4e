#pragma once
// Shared by the benchmarks: GitHub-shaped inputs of a given size, sessions that record and replay
// answers so the network stays out of a timing, and readings from /proc.

#include "Deployments/DeploymentModels.h"
#include "Platform/Core/HttpSession.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace bench {

// One answer of the deployments query: `repositories` repository nodes from `firstRepository` on,
// each with `deploymentsPerRepository` deployments, newest first, all within the last day.
QByteArray graphQLAnswer(int firstRepository, int repositories, int deploymentsPerRepository, Date now);

// `count` snapshots as the query turns them out: 20 per repository, through the real decoder.
QList<DeploymentSnapshot> snapshots(int count, Date now);

// Passes every request on and keeps each answer by method, URL, identity and body.
class RecordingSession final : public HttpSession {
public:
    explicit RecordingSession(HttpSession& inner) : m_inner(inner) {}
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override;
    const QHash<QByteArray, HttpResponse>& answers() const { return m_answers; }

private:
    HttpSession& m_inner;
    QHash<QByteArray, HttpResponse> m_answers;
};

// Answers from a recording without suspending, so a timing holds no network and no event-loop
// turn. A request it has no answer for is a transport error.
class ReplaySession final : public HttpSession {
public:
    explicit ReplaySession(QHash<QByteArray, HttpResponse> answers) : m_answers(std::move(answers)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override;
    int misses() const { return m_misses; }

private:
    QHash<QByteArray, HttpResponse> m_answers;
    int m_misses = 0;
};

// Held in memory only: it carries the request's token.
QByteArray requestKey(const HttpRequest& request);

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusKilobytes(const char* field);
// A counter of /proc/self/io ("write_bytes": what the whole process, every thread, sent towards
// the disk); -1 when unreadable.
qint64 processIoBytes(const char* field);
// User plus system CPU time of the whole process (every thread), in seconds.
double processCpuSeconds();

} // namespace bench
