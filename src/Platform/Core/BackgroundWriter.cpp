/*
 * Runs file writes one at a time, in order, on a pool thread. Callers append jobs to one shared
 * queue under its mutex; an append that finds no drain active starts one, and that drain runs jobs
 * until the list is empty. Waiters sleep on a condition that is signalled after each job.
 */
#include "Platform/Core/BackgroundWriter.h"

#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>

namespace BackgroundWriter {
namespace {

struct Job {
    QString filePath; // absolute
    const void* owner;
    std::function<void()> write;
};

// The mutex guards waiting, running and draining. A write runs with it released, so callers can
// enqueue during a slow one.
struct Queue {
    QMutex mutex;
    QWaitCondition idle;
    QList<Job> waiting;
    QString running; // the file being written, empty when none
    bool draining = false;
    QThreadPool pool;

    Queue() { pool.setMaxThreadCount(1); }

    void drain() {
        QMutexLocker lock(&mutex);
        while (!waiting.isEmpty()) {
            Job job = waiting.takeFirst();
            running = job.filePath;
            lock.unlock();
            job.write();
            job.write = nullptr; // what it captured goes here, not under the lock
            lock.relock();
            running.clear();
            idle.wakeAll();
        }
        draining = false;
        idle.wakeAll();
    }

    bool busyWith(const QString& filePath) const {
        if (running == filePath)
            return true;
        return std::any_of(waiting.cbegin(), waiting.cend(),
                           [&](const Job& job) { return job.filePath == filePath; });
    }
};

// Never destroyed: every owner waits for its own writes before it goes.
Queue& queue() {
    static Queue* const instance = new Queue();
    return *instance;
}

} // namespace

void enqueue(const QString& filePath, const void* owner, std::function<void()> write) {
    Queue& q = queue();
    Job job{QFileInfo(filePath).absoluteFilePath(), owner, std::move(write)};
    QMutexLocker lock(&q.mutex);
    const auto same = std::find_if(q.waiting.begin(), q.waiting.end(), [&](const Job& waiting) {
        return waiting.owner == job.owner && waiting.filePath == job.filePath;
    });
    if (same != q.waiting.end())
        q.waiting.erase(same);
    // The newer job goes to the end, not into the old one's place: A1, B, A2 runs as B, A2.
    q.waiting.append(std::move(job));
    // An active drain checks the list again under the mutex before it clears the flag, so it will
    // find this job.
    if (q.draining)
        return;
    q.draining = true;
    q.pool.start([&q] { q.drain(); });
}

// Must not be called from a write to the same file: running would never clear.
void waitUntilIdle(const QString& filePath) {
    Queue& q = queue();
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    QMutexLocker lock(&q.mutex);
    while (q.busyWith(absolute))
        q.idle.wait(&q.mutex);
}

} // namespace BackgroundWriter
