#pragma once
// Elapsed time as a short, localisable text ("12 s ago", "5 min ago", "3 h ago", "2 d ago").

#include "Platform/Core/Date.h"

#include <QString>

namespace RelativeTime {

QString format(Date date, Date now);
// The same in words, for screen readers: "10 seconds ago", "1 minute ago".
QString spokenFormat(Date date, Date now);
// How soon the text of `date` changes: every second under a minute, else well within a minute.
int refreshIntervalMs(Date date, Date now);

} // namespace RelativeTime
