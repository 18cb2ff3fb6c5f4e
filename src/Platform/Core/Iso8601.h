#pragma once
// A strict reader for the two internet date-time forms GitHub sends:
// YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM). Anything else gives no date.

#include "Platform/Core/Date.h"
#include <QStringView>
#include <optional>

namespace Iso8601 {

enum class Form { withFractionalSeconds, withoutFractionalSeconds };

std::optional<Date> parse(QStringView text, Form form);
// The date parse of GitHub answers: with fractional seconds first, then without.
std::optional<Date> parseInternetDate(QStringView text);
// Whole seconds, zone Z.
QString format(Date date);

} // namespace Iso8601
