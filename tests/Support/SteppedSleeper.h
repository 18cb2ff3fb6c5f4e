#pragma once
// A sleeper that holds every sleep until the test wakes it, for driving a whole app pass by pass:
// the polling loop and the device flow stay parked in their pauses, the test looks at what one
// pass did, then wakes them: the clock moves on to the end of the earliest pause, and every pause
// that has ended by then resumes. A long pause beside short ones (the polling loop sleeping
// through idle ticks, the device flow polling every 5 s) keeps its own end, as real timers do.
//
//     test::SteppedSleeper sleeper(clock);
//     ASSERT_TRUE(test::waitUntil([&] { return sleeper.startedSinceWake() > 0; }));  // a pass ended
//     sleeper.wakeAll();                                                             // next pass
//
// Sleeps resume from the event loop, as a timer's do. QCoro 0.8's signal awaiter is not used
// here: a signal that fires twice before the queued resumption reads a freed awaiter.

#include "Platform/Core/Coro.h"
#include "Support/FakeTime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <coroutine>

namespace test {

class SteppedSleeper final : public QObject, public Sleeper {
    Q_OBJECT
public:
    explicit SteppedSleeper(ManualClock& clock) : m_clock(clock) {}

    QCoro::Task<void> sleep(double seconds, CancellationToken* token = nullptr) override {
        if (token)
            token->throwIfCancelled();
        QPointer<CancellationToken> guard(token);
        const quint64 id = ++m_nextId;
        // Cancelling ends this sleep at once, so nothing stays parked on a sleeper that goes away
        // (the resumption is queued: let the event loop run before destroying the sleeper).
        QMetaObject::Connection onCancel;
        if (token)
            onCancel = connect(token, &CancellationToken::cancelled, this, [this, id] {
                ++m_cancelling;
                resumeLater(id, true);
            });
        ++m_sleeping;
        ++m_startedSinceWake;
        m_longest = std::max(m_longest, seconds);
        m_requested.append(seconds);
        co_await Park{this, id, m_clock.now() + seconds};
        --m_sleeping;
        disconnect(onCancel);
        if (token && (!guard || guard->isCancelled()))
            throw CancellationError();
    }

    // How many sleeps are waiting to be woken.
    int sleeping() const { return m_sleeping; }
    // How many sleeps began since the last wake: a loop that was woken has come round again.
    int startedSinceWake() const { return m_startedSinceWake; }
    int wakes() const { return m_wakes; }
    // Cancelled sleeps whose task has not resumed yet: a loop about to plan its pause again.
    int cancelling() const { return m_cancelling; }
    // Every pause asked for, in order.
    const QList<double>& requested() const { return m_requested; }

    // Advances the clock to the end of the earliest waiting pause, by at least `atLeast` seconds
    // (with none waiting: by the longest asked for since the last wake), and resumes every sleep
    // that has ended by then.
    void wakeAll(double atLeast = 0) {
        Date to = m_clock.now() + std::max(m_longest, atLeast);
        if (!m_waiters.isEmpty()) {
            to = std::min_element(m_waiters.cbegin(), m_waiters.cend(), [](const Waiter& a, const Waiter& b) {
                     return a.due < b.due;
                 })->due;
            to = std::max(to, m_clock.now() + atLeast);
        }
        m_clock.set(to);
        m_longest = 0;
        m_startedSinceWake = 0;
        ++m_wakes;
        for (const Waiter& waiter : std::as_const(m_waiters))
            if (waiter.due <= to)
                resumeLater(waiter.id);
    }

private:
    struct Waiter {
        quint64 id;
        std::coroutine_handle<> handle;
        Date due;
    };
    struct Park {
        SteppedSleeper* sleeper;
        quint64 id;
        Date due;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { sleeper->m_waiters.append({id, handle, due}); }
        void await_resume() const noexcept {}
    };

    void resumeLater(quint64 id, bool cancelled = false) {
        QTimer::singleShot(0, this, [this, id, cancelled] {
            m_cancelling -= cancelled;
            const auto it = std::find_if(m_waiters.begin(), m_waiters.end(),
                                         [id](const Waiter& waiter) { return waiter.id == id; });
            if (it == m_waiters.end())
                return; // woken and cancelled in the same turn: resumed once already
            const std::coroutine_handle<> handle = it->handle;
            m_waiters.erase(it);
            handle.resume();
        });
    }

    ManualClock& m_clock;
    QList<Waiter> m_waiters;
    quint64 m_nextId = 0;
    int m_sleeping = 0;
    int m_startedSinceWake = 0;
    int m_wakes = 0;
    int m_cancelling = 0;
    double m_longest = 0;
    QList<double> m_requested;
};

} // namespace test
