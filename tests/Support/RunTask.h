#pragma once
// Drives a coroutine to completion from a test, with a watchdog so a hang fails instead of
// freezing the suite. QCoro::waitFor hangs for ever when the task throws; this does not.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace test {

struct TaskTimeout : std::runtime_error {
    TaskTimeout() : std::runtime_error("task did not finish before the watchdog fired") {}
};

template <typename T> T runTask(QCoro::Task<T> task, int watchdogMs = 20000) {
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                value = true;
            } else {
                value = co_await std::move(inner);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper(std::move(task));
    if (!done) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        watchdog.start(watchdogMs);
        loop.exec();
        if (timedOut && !done)
            throw TaskTimeout();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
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
