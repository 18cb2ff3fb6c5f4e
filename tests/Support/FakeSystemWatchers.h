/*
 * Turns setter calls into watcher signals, with only the network side keeping state.
 */
#pragma once
// Suspend and network signals on demand.

#include "Platform/Core/NetworkWatcher.h"
#include "Platform/Core/SleepWatcher.h"

namespace test {

class FakeSleepWatcher final : public SleepWatcher {
    Q_OBJECT
public:
    void setSleeping(bool sleeping) { Q_EMIT sleepingChanged(sleeping); }
};

class FakeNetworkWatcher final : public NetworkWatcher {
    Q_OBJECT
public:
    explicit FakeNetworkWatcher(bool online = true) : m_online(online) {}
    bool isOnline() const override { return m_online; }
    // Stores the value before emitting, so a slot calling isOnline sees it; setting the same value
    // again still emits.
    void setOnline(bool online) {
        m_online = online;
        Q_EMIT onlineChanged(online);
    }

private:
    bool m_online;
};

} // namespace test
