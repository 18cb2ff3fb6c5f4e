#pragma once
// Drives a coroutine to completion from a test, with a watchdog so a hang fails instead of
// freezing the suite. QCoro::waitFor hangs for ever when the task throws; this does not.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace test {

struct TaskTimeout : std::runtime_error {
    TaskTimeout() : std::runtime_error("task did not finish before the watchdog fired") {}
};

template <typename T> T runTask(QCoro::Task<T> task, int watchdogMs = 20000) {
    // On the heap and shared with the wrapper: after the watchdog fired the task still runs, and
    // when it ends it must not write into this frame, long gone by then.
    struct State {
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    const auto state = std::make_shared<State>();
    auto wrapper = [](std::shared_ptr<State> state, QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                state->value = true;
            } else {
                state->value = co_await std::move(inner);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (state->loop)
            state->loop->quit();
    };
    auto running = wrapper(state, std::move(task));
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        watchdog.start(watchdogMs);
        loop.exec();
        state->loop = nullptr;
        if (timedOut && !state->done)
            throw TaskTimeout();
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Spins the event loop until pred() holds or the watchdog fires; returns pred().
template <typename Pred> bool waitUntil(Pred pred, int watchdogMs = 20000) {
    QEventLoop loop;
    QTimer poll;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (pred())
        return true;
    poll.start(1);
    watchdog.start(watchdogMs);
    loop.exec();
    return pred();
}

} // namespace test
