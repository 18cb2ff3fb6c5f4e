#pragma once
// Waiting, injectable: tests end a sleep at once and move their clock instead.

#include "Platform/Core/CancellationToken.h"

#include <QCoro/QCoroTask>

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Throws CancellationError when the token is (or gets) cancelled.
    virtual QCoro::Task<void> sleep(double seconds, CancellationToken* token = nullptr) = 0;
};

// The real sleep: a monotonic single-shot timer.
class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(double seconds, CancellationToken* token = nullptr) override;
    static TimerSleeper& shared();
};
