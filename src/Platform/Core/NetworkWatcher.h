#pragma once
// Tells whether the machine has a network at all, so that requests failing without one are not
// taken for news of the server. One real implementation (Qt's network information) and fakes in
// tests.

#include <QObject>

class NetworkWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True whenever it cannot tell.
    virtual bool isOnline() const = 0;

Q_SIGNALS:
    void onlineChanged(bool online);
};
