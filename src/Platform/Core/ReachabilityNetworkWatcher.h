#pragma once
// Qt's network information (NetworkManager's view on Linux). Where no backend loads, the machine
// counts as online for good: failures are reported as they always were.

#include "Platform/Core/NetworkWatcher.h"

class ReachabilityNetworkWatcher final : public NetworkWatcher {
    Q_OBJECT
public:
    explicit ReachabilityNetworkWatcher(QObject* parent = nullptr);
    bool isOnline() const override { return m_online; }

private:
    bool m_online = true;
};
