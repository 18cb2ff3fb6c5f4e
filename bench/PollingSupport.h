#pragma once
// Shared by the benchmarks that poll on injected time.

#include "Deployments/DeploymentMonitor.h"
#include "Deployments/DeploymentNotifier.h"
#include "Platform/Core/Coro.h"

#include "Support/FakeTime.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

namespace bench {

// The polling pause without the wait: resumes from the event loop as the real timer does, so
// network events keep flowing between passes, then moves the clock and counts the passes (one per
// 5 s, so a pause that sleeps through idle ticks counts each of them).
class InstantSleeper final : public Sleeper {
public:
    InstantSleeper(test::ManualClock& clock, std::function<void(int)> afterPass)
        : m_clock(clock), m_afterPass(std::move(afterPass)) {}

    QCoro::Task<void> sleep(double seconds, CancellationToken* token = nullptr) override {
        if (token)
            token->throwIfCancelled();
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        // Cut short (the loop plans its pause again): no time has passed.
        if (token && token->isCancelled())
            throw CancellationError();
        m_clock.advance(seconds);
        const int passes = std::max(1, int(std::lround(seconds / DeploymentMonitor::pollingPause)));
        for (int i = 0; i < passes; ++i)
            m_afterPass(++m_passes);
        // Back to the event loop before the next pass starts: an exit asked for above ends the
        // run between passes, with the monitor at rest.
        timer.start(0);
        co_await timer;
    }

private:
    test::ManualClock& m_clock;
    std::function<void(int)> m_afterPass;
    int m_passes = 0;
};

class SilentNotifier final : public DeploymentNotifying {
public:
    QCoro::Task<bool> requestAuthorizationIfNeeded() override { co_return true; }
    QCoro::Task<void> notifyFailure(DeploymentSnapshot) override { co_return; }
    QCoro::Task<void> notifySuccess(DeploymentSnapshot) override { co_return; }
};

} // namespace bench
