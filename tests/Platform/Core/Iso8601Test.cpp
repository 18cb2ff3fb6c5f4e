#include "Platform/Core/Iso8601.h"

#include <gtest/gtest.h>

namespace {

TEST(Iso8601, AcceptsBothInternetForms) {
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
    EXPECT_EQ(Iso8601::format(Date::fromUnix(1709296496.7)), QStringLiteral("2024-03-01T12:34:56Z"));
    EXPECT_EQ(Iso8601::parseInternetDate(Iso8601::format(Date(12345))), Date(12345));
}

// Every whole second the parser reads in UTC years 0000–9999 is written so that it reads back.
TEST(Iso8601, FormatReadsBackAcrossTheWholeFourDigitRange) {
    for (const char* text : {"0000-01-01T00:00:00Z", "0000-02-29T12:00:00Z", "0001-01-01T00:00:00+01:00",
                             "0000-12-31T23:59:59Z", "1600-02-29T00:00:00Z", "1969-12-31T23:59:59Z",
                             "9999-12-31T23:59:59Z", "2024-03-01T12:34:56.000Z"}) {
        const auto date = Iso8601::parseInternetDate(QString::fromLatin1(text));
        ASSERT_TRUE(date.has_value()) << text;
        const QString written = Iso8601::format(*date);
        EXPECT_EQ(Iso8601::parse(written, Iso8601::Form::withoutFractionalSeconds), date)
            << text << " → " << written.toStdString();
    }
    EXPECT_EQ(Iso8601::format(*Iso8601::parseInternetDate(u"0000-01-01T00:00:00Z")),
              QStringLiteral("0000-01-01T00:00:00Z"));
}

} // namespace
