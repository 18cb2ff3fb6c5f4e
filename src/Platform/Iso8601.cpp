/*
 * Converts between ISO 8601 text and Date. Parsing moves one position through the text from left
 * to right: readDigits and expect each consume their piece or fail, and the first failure gives
 * nullopt. The checked fields become a day count through daysFromCivil, then Unix seconds in UTC.
 * Formatting goes the other way, in whole seconds.
 */
#include "Platform/Iso8601.h"

#include <cmath>

namespace {

// Takes exactly count ASCII digits; pos and out change only on success.
bool readDigits(QStringView text, qsizetype& pos, int count, int& out) {
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(QStringView text, qsizetype& pos, char16_t c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d) {
    // Years start in March here, so a leap day falls at the end: January and February belong to
    // the year before. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097
    // + 135080 - 719468 is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

namespace Iso8601 {

std::optional<Date> parse(QStringView text, Form form) {
    qsizetype pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, u':') || !readDigits(text, pos, 2, second))
        return std::nullopt;
    // The month is tested first because daysInMonth indexes its table with it. A leap second (60)
    // is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;

    double fraction = 0;
    if (form == Form::withFractionalSeconds) {
        if (!expect(text, pos, u'.'))
            return std::nullopt;
        double scale = 0.1;
        const qsizetype start = pos;
        // Any number of digits is taken: "25" adds 2 * 0.1 and 5 * 0.01.
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            fraction += (text[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }

    int offsetSeconds = 0;
    if (pos >= text.size())
        return std::nullopt;
    if (text[pos] == u'Z') {
        ++pos;
    } else if (text[pos] == u'+' || text[pos] == u'-') {
        const int sign = text[pos] == u'-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, u':') || !readDigits(text, pos, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // Subtracted below, since local time is ahead of UTC for a plus sign: 12:00+02:00 is
        // 10:00Z.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const double unix = double(daysFromCivil(year, month, day)) * 86400.0 + hour * 3600 + minute * 60 +
                        second - offsetSeconds + fraction;
    return Date::fromUnix(unix);
}

// Each form refuses the other's text, so at most one of the two attempts succeeds.
std::optional<Date> parseInternetDate(QStringView text) {
    if (auto date = parse(text, Form::withFractionalSeconds))
        return date;
    return parse(text, Form::withoutFractionalSeconds);
}

// Floor keeps times before 1970 in the right second: -0.5 becomes -1, 23:59:59, where truncation
// would give midnight.
QString format(Date date) {
    const QDateTime utc =
        QDateTime::fromSecsSinceEpoch(qint64(std::floor(date.timeIntervalSince1970())), Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

} // namespace Iso8601
