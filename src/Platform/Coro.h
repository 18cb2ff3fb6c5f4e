#pragma once
// Coroutine helpers shared by every asynchronous operation: safe reply release, cancellation,
// an injectable clock and sleep.

#include "Platform/Date.h"
#include "Platform/Errors.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

// A coroutine resumes inside the object's own signal, so it must never delete it there.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};
template <typename T> using LaterPtr = std::unique_ptr<T, DeleteLater>;

// Cancelling ends a pending sleep at once with CancellationError and aborts a request in flight.
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    void throwIfCancelled() const;

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
    static SystemClock& shared();
};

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
