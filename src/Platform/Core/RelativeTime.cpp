#include "Platform/Core/RelativeTime.h"

#include <QCoreApplication>
#include <cmath>

namespace RelativeTime {

QString format(Date date, Date now) {
    // A date slightly ahead of our clock (GitHub's clock, or ours, skewed) reads as just now.
    const double elapsed = std::max(0.0, now - date);
    const auto n = [](double value) { return int(std::floor(value)); };
    if (elapsed < 60)
        return QCoreApplication::translate("RelativeTime", "%Ln s ago", nullptr, n(elapsed));
    if (elapsed < 3600)
        return QCoreApplication::translate("RelativeTime", "%Ln min ago", nullptr, n(elapsed / 60));
    if (elapsed < 86400)
        return QCoreApplication::translate("RelativeTime", "%Ln h ago", nullptr, n(elapsed / 3600));
    return QCoreApplication::translate("RelativeTime", "%Ln d ago", nullptr, n(elapsed / 86400));
}

int refreshIntervalMs(Date date, Date now) {
    return (now - date) < 60 ? 1000 : 30000;
}

} // namespace RelativeTime
