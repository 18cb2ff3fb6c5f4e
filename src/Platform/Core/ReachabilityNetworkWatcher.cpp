#include "Platform/Core/ReachabilityNetworkWatcher.h"

#include <QNetworkInformation>

namespace {

// Only "no network at all" is offline: a network without a route out may still reach a GitHub
// Enterprise server on it, and an unknown state is no reason to hide failures.
bool onlineAt(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

ReachabilityNetworkWatcher::ReachabilityNetworkWatcher(QObject* parent) : NetworkWatcher(parent) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return;
    m_online = onlineAt(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool online = onlineAt(reachability);
                if (online == m_online)
                    return;
                m_online = online;
                Q_EMIT onlineChanged(online);
            });
}
