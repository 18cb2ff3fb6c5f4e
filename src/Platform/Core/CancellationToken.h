#pragma once

#include <QObject>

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
