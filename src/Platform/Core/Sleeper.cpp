#include "Platform/Core/Sleeper.h"

#include "Platform/Core/Errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

TimerSleeper& TimerSleeper::shared() {
    static TimerSleeper sleeper;
    return sleeper;
}

QCoro::Task<void> TimerSleeper::sleep(double seconds, CancellationToken* token) {
    const auto duration = std::chrono::milliseconds(std::max<long long>(0, std::llround(seconds * 1000.0)));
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
