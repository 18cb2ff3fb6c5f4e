// The internet date parser, on the bytes read as UTF-8 and as UTF-16.

#include "FuzzSupport.h"
#include "Platform/Core/Iso8601.h"

#include <cmath>
#include <cstring>

namespace {

void checkParse(const QString& text) {
    const auto date = Iso8601::parseInternetDate(text);
    if (!date)
        return;
    const double seconds = date->timeIntervalSince1970();
    fuzz::check(std::isfinite(seconds), "parsed date is finite", [&] { return text; });
    // An offset can carry a date just past the years the four-digit form can write.
    constexpr double firstWritable = -62167219200; // 0000-01-01T00:00:00Z
    constexpr double lastWritable = 253402300799;  // 9999-12-31T23:59:59Z
    if (std::floor(seconds) < firstWritable || std::floor(seconds) > lastWritable)
        return;
    // The written form keeps whole seconds; reading it back must land on the same second.
    const QString formatted = Iso8601::format(*date);
    const auto again = Iso8601::parse(formatted, Iso8601::Form::withoutFractionalSeconds);
    fuzz::check(again.has_value(), "formatted date parses",
                [&] { return text + QStringLiteral(" → ") + formatted; });
    fuzz::check(again->timeIntervalSince1970() == std::floor(seconds), "formatted date keeps its second",
                [&] { return text + QStringLiteral(" → ") + formatted; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkParse(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Copied, not cast: the input need not be aligned for char16_t.
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    if (!utf16.isEmpty())
        std::memcpy(utf16.data(), data, size_t(utf16.size()) * sizeof(char16_t));
    checkParse(utf16);
    return 0;
}
