/*
 * Reads and writes internet date-time text with its own calendar arithmetic. parse moves one
 * position through the text with readDigits and expect, checks the ranges, turns the date into a
 * day count with daysFromCivil and takes off the zone offset to get Unix seconds. format goes the
 * other way: it splits floored Unix seconds into days and a second of the day, and civilFromDays
 * names the day. Unreadable text gives an empty optional, not an exception.
 */
#include "Platform/Core/Iso8601.h"

#include <cmath>

namespace {

// Takes exactly count ASCII digits, so a sign, a space or a short field fails. pos and out change
// only on success.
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
    // m indexes the table, so it must already be within 1 to 12.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d) {
    // Years start in March here, which puts the leap day last: 1970-01-01 becomes day 306 of year
    // 1969, and the result is 0.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are moved down first: year -1
    // gives era -1 and yoe 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, on the same calendar (it has a year 0, unlike QDate's).
void civilFromDays(long long z, long long& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // The corrections remove leap days before the division: the last day of an era, 146096,
    // becomes 145999 and gives year 399, not 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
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
    // The month is tested before daysInMonth uses it as an index. Hour 24 and second 60 are
    // refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;

    double fraction = 0;
    if (form == Form::withFractionalSeconds) {
        if (!expect(text, pos, u'.'))
            return std::nullopt;
        double scale = 0.1;
        const qsizetype start = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            fraction += (text[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point needs at least one digit after it.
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
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // Local time minus its offset is UTC: 12:00:00+02:00 counts as 10:00:00.
    const double unix = double(daysFromCivil(year, month, day)) * 86400.0 + hour * 3600 + minute * 60 +
                        second - offsetSeconds + fraction;
    return Date::fromUnix(unix);
}

std::optional<Date> parseInternetDate(QStringView text) {
    // No text fits both forms: one demands a point after the seconds, the other accepts only a
    // zone there.
    if (auto date = parse(text, Form::withFractionalSeconds))
        return date;
    return parse(text, Form::withoutFractionalSeconds);
}

QString format(Date date) {
    // Our own calendar rather than QDateTime's, so that the year 0000 the parser reads is
    // written back as 0000 (QDate has no year 0 and writes it as -0001).
    const long long seconds = (long long)std::floor(date.timeIntervalSince1970());
    // Rounds down before 1970 too: second -1 is day -1 with second of day 86399, written
    // 1969-12-31T23:59:59Z.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long secondOfDay = seconds - days * 86400;
    long long year;
    int month, day;
    civilFromDays(days, year, month, day);
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(two(month), two(day), two(secondOfDay / 3600), two(secondOfDay / 60 % 60),
             two(secondOfDay % 60));
}

} // namespace Iso8601
