/*
 * Turns the time between two dates into a translated phrase, short in format and written out in
 * spokenFormat. Both pick the largest unit that has been reached, up to days, and round down.
 * refreshIntervalMs tells how soon such a phrase is worth computing again.
 */
#include "Platform/Core/RelativeTime.h"

#include <QCoreApplication>
#include <cmath>

namespace RelativeTime {

QString format(Date date, Date now) {
    // A date slightly ahead of our clock (GitHub's clock, or ours, skewed) reads as just now.
    const double elapsed = std::max(0.0, now - date);
    // Rounding down means a unit must be complete to count: 119 seconds is 1 min, 7199 seconds is
    // 1 h.
    const auto whole = [elapsed](double unit) { return int(std::floor(elapsed / unit)); };
    // The counts are named first: lupdate cannot read a call inside a call among the arguments.
    if (elapsed < 60) {
        const int seconds = whole(1);
        return QCoreApplication::translate("RelativeTime", "%Ln s ago", nullptr, seconds);
    }
    if (elapsed < 3600) {
        const int minutes = whole(60);
        return QCoreApplication::translate("RelativeTime", "%Ln min ago", nullptr, minutes);
    }
    if (elapsed < 86400) {
        const int hours = whole(3600);
        return QCoreApplication::translate("RelativeTime", "%Ln h ago", nullptr, hours);
    }
    const int days = whole(86400);
    return QCoreApplication::translate("RelativeTime", "%Ln d ago", nullptr, days);
}

// Keep the thresholds equal to those in format, or the two texts would disagree about the same
// date.
QString spokenFormat(Date date, Date now) {
    const double elapsed = std::max(0.0, now - date);
    const auto whole = [elapsed](double unit) { return int(std::floor(elapsed / unit)); };
    if (elapsed < 60) {
        const int seconds = whole(1);
        return QCoreApplication::translate("RelativeTime", "%Ln seconds ago", nullptr, seconds);
    }
    if (elapsed < 3600) {
        const int minutes = whole(60);
        return QCoreApplication::translate("RelativeTime", "%Ln minutes ago", nullptr, minutes);
    }
    if (elapsed < 86400) {
        const int hours = whole(3600);
        return QCoreApplication::translate("RelativeTime", "%Ln hours ago", nullptr, hours);
    }
    const int days = whole(86400);
    return QCoreApplication::translate("RelativeTime", "%Ln days ago", nullptr, days);
}

// Seconds change the text every second; later, 30 seconds bounds how late a new minute shows. A
// date ahead of now gives a negative difference and so the short interval.
int refreshIntervalMs(Date date, Date now) {
    return (now - date) < 60 ? 1000 : 30000;
}

} // namespace RelativeTime
