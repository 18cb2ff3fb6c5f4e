#include "Platform/Core/Sleeper.h"

#include "Platform/Core/Errors.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <coroutine>
#include <memory>

namespace {

// A precise timer, as without a token: a coarse one may end a pause early, and a tick that comes
// before its refresh is due puts that refresh off by a whole pause. A cancel resumes at once,
// inside its signal, so one at exit, with no turn of the event loop left, still ends the task.
class PauseAwaiter {
public:
    PauseAwaiter(CancellationToken* token, std::chrono::milliseconds duration)
        : m_token(token), m_duration(duration) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(true);
        const auto resume = [this, handle] {
            QObject::disconnect(m_onCancel);
            QObject::disconnect(m_onTimeout);
            m_timer->stop();
            handle.resume(); // may free this awaiter: nothing of it is touched after
        };
        m_onCancel = QObject::connect(m_token, &CancellationToken::cancelled, m_timer.get(), resume);
        m_onTimeout = QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), resume);
        m_timer->start(m_duration);
    }
    void await_resume() const noexcept {}

private:
    CancellationToken* m_token;
    std::chrono::milliseconds m_duration;
    std::unique_ptr<QTimer> m_timer = std::make_unique<QTimer>(); // moved into the task's frame
    QMetaObject::Connection m_onCancel;
    QMetaObject::Connection m_onTimeout;
};

} // namespace

TimerSleeper& TimerSleeper::shared() {
    static TimerSleeper sleeper;
    return sleeper;
}

QCoro::Task<void> TimerSleeper::sleep(double seconds, CancellationToken* token) {
    // Saturated: the timer takes an int of milliseconds, and a longer or NaN wait must not wrap.
    const double milliseconds =
        std::isnan(seconds) ? 0.0 : std::clamp(seconds * 1000.0, 0.0, double(INT_MAX));
    const auto duration = std::chrono::milliseconds(std::llround(milliseconds));
    if (!token) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(duration);
        co_await timer;
        co_return;
    }
    token->throwIfCancelled();
    QPointer<CancellationToken> guard(token);
    co_await PauseAwaiter(token, duration);
    if (guard && guard->isCancelled())
        throw CancellationError();
}
