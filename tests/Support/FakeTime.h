#pragma once
// Injected time for tests: a clock that only moves when told, and a sleeper that advances it
// instead of waiting. The sleeper still resumes from the event loop (a zero timer), as the real
// one does, so ordering bugs show.

#include "Platform/Core/Coro.h"

#include <QCoro/QCoroTimer>
#include <QList>
#include <QTimer>

namespace test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date(800000000)) : m_now(start) {}
    Date now() const override { return m_now; }
    void set(Date date) { m_now = date; }
    void advance(double seconds) { m_now = m_now + seconds; }

private:
    Date m_now;
};

class FakeSleeper final : public Sleeper {
public:
    explicit FakeSleeper(ManualClock* clock = nullptr) : m_clock(clock) {}

    QCoro::Task<void> sleep(double seconds, CancellationToken* token = nullptr) override {
        if (token)
            token->throwIfCancelled();
        m_sleeps.append(seconds);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        if (token && token->isCancelled())
            throw CancellationError();
        if (m_clock)
            m_clock->advance(seconds);
    }

    const QList<double>& sleeps() const { return m_sleeps; }
    void clear() { m_sleeps.clear(); }

private:
    ManualClock* m_clock;
    QList<double> m_sleeps;
};

} // namespace test
