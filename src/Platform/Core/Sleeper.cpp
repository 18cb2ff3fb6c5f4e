#include "Platform/Core/Sleeper.h"

#include "Platform/Core/Errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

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
    // An empty result means the time ran out; a value means cancel() fired first.
    const auto fired = co_await qCoro(token, &CancellationToken::cancelled, duration);
    if (fired.has_value() || (guard && guard->isCancelled()))
        throw CancellationError();
}
