#pragma once
// A sleeper that holds every sleep until the test wakes it, for driving a whole app pass by pass:
// the polling loop and the device flow stay parked in their pauses, the test looks at what one
// pass did, then wakes them and the clock moves on by the pause asked for.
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
            onCancel = connect(token, &CancellationToken::cancelled, this, [this, id] { resumeLater(id); });
        ++m_sleeping;
        ++m_startedSinceWake;
        m_longest = std::max(m_longest, seconds);
        co_await Park{this, id};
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

    // Advances the clock by the longest pause asked for since the last wake (at least `atLeast`
    // seconds) and resumes every waiting sleep.
    void wakeAll(double atLeast = 0) {
        m_clock.advance(std::max(m_longest, atLeast));
        m_longest = 0;
        m_startedSinceWake = 0;
        ++m_wakes;
        for (const Waiter& waiter : std::as_const(m_waiters))
            resumeLater(waiter.id);
    }

private:
    struct Waiter {
        quint64 id;
        std::coroutine_handle<> handle;
    };
    struct Park {
        SteppedSleeper* sleeper;
        quint64 id;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { sleeper->m_waiters.append({id, handle}); }
        void await_resume() const noexcept {}
    };

    void resumeLater(quint64 id) {
        QTimer::singleShot(0, this, [this, id] {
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
    double m_longest = 0;
};

} // namespace test
