/*
 * Converts between Unix milliseconds and seconds since 2001.
 */
#include "Platform/Core/Date.h"

#include <cmath>

Date Date::now() {
    return fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Date Date::fromQDateTime(const QDateTime& dateTime) {
    return fromUnix(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toQDateTime() const {
    // Rounds to the nearest millisecond; truncation would turn 1.9999 into 1.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(timeIntervalSince1970() * 1000.0)), Qt::UTC);
}
