#pragma once
// Tells when the machine is about to sleep and when it is awake again, so that nothing polls in
// between. One real implementation (logind) and fakes in tests.

#include <QObject>

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // true just before the machine suspends, false once it is running again.
    void sleepingChanged(bool sleeping);
};
