/*
 * Pins the accepted date grammar and the conversion to seconds. The strict parser is tested one
 * form at a time, the lenient entry point with both forms and with a list of near misses, and the
 * formatter by feeding its output back to the parser.
 */
#include "Platform/Iso8601.h"

#include <gtest/gtest.h>

namespace {

TEST(Iso8601, AcceptsBothInternetForms) {
    // Offsets are subtracted to reach UTC: 14:34:56+02:00 and 10:04:56-02:30 both become
    // 12:34:56Z, so they share one timestamp. Times before 1970 are negative.
    const struct {
        const char* text;
        double unix;
    } cases[] = {
        {"2024-03-01T12:34:56Z", 1709296496},
        {"2024-03-01T12:34:56.250Z", 1709296496.25},
        {"2024-03-01T14:34:56+02:00", 1709296496},
        {"2024-03-01T10:04:56-02:30", 1709296496},
        {"2001-01-01T00:00:00Z", 978307200},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"1969-12-31T23:59:59Z", -1},
    };
    for (const auto& c : cases) {
        const auto date = Iso8601::parseInternetDate(QString::fromLatin1(c.text));
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), c.unix) << c.text;
    }
}

// A single fractional digit is enough for the fractional form, and neither form falls back to the
// other.
TEST(Iso8601, EachFormAcceptsOnlyItself) {
    EXPECT_FALSE(Iso8601::parse(u"2024-03-01T12:34:56Z", Iso8601::Form::withFractionalSeconds));
    EXPECT_TRUE(Iso8601::parse(u"2024-03-01T12:34:56Z", Iso8601::Form::withoutFractionalSeconds));
    EXPECT_TRUE(Iso8601::parse(u"2024-03-01T12:34:56.1Z", Iso8601::Form::withFractionalSeconds));
    EXPECT_FALSE(Iso8601::parse(u"2024-03-01T12:34:56.1Z", Iso8601::Form::withoutFractionalSeconds));
}

TEST(Iso8601, RejectsEverythingElse) {
    for (const char* text :
         {"", "yesterday", "2024-03-01", "2024-03-01 12:34:56Z", "2024-03-01T12:34:56", "2024-03-01T12:34Z",
          "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-03-01T24:00:00Z", "2024-03-01T12:60:00Z",
          "2024-03-01T12:34:56+0200", "2024-03-01T12:34:56.Z", "2024-03-01T12:34:56Z ",
          " 2024-03-01T12:34:56Z", "2024-3-01T12:34:56Z", "２０２４-03-01T12:34:56Z", "2024-03-01T12:34:56z"})
        EXPECT_FALSE(Iso8601::parseInternetDate(QString::fromUtf8(text)).has_value()) << text;
}

TEST(Iso8601, FormatWritesWholeSecondsInUtc) {
    // The fraction is cut off, not rounded: 56.7 seconds prints as 56.
    EXPECT_EQ(Iso8601::format(Date::fromUnix(1709296496.7)), QStringLiteral("2024-03-01T12:34:56Z"));
    EXPECT_EQ(Iso8601::parseInternetDate(Iso8601::format(Date(12345))), Date(12345));
}

} // namespace
