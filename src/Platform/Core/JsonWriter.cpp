#include "Platform/Core/JsonWriter.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Four UTF-16 units, each printable ASCII and neither '"' nor '\\'.
bool plainAscii(std::uint64_t units) {
    constexpr std::uint64_t ones = 0x0001000100010001ULL;
    constexpr std::uint64_t highs = 0x8000800080008000ULL;
    if (units & 0xff80ff80ff80ff80ULL)
        return false; // a unit of 0x80 or more
    // With every unit below 0x80, a borrow into a unit's top bit marks one below the bound,
    // and a zero after the xor marks the character.
    const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
    return !(below(units, 0x20) | below(units ^ (ones * '"'), 1) | below(units ^ (ones * '\\'), 1));
}

} // namespace

JsonWriter::JsonWriter(qsizetype expectedSize) {
    m_out.resize(std::max<qsizetype>(expectedSize, 256));
    m_p = m_out.data();
    m_end = m_p + m_out.size();
}

QByteArray JsonWriter::finish() && {
    m_out.resize(m_p - m_out.constData());
    return std::move(m_out);
}

void JsonWriter::string(QStringView text) {
    // At most six bytes per UTF-16 unit (\u00XX; UTF-8 needs three), plus the quotes.
    room(2 + text.size() * 6);
    char* p = m_p;
    *p++ = '"';
    const char16_t* it = text.utf16();
    const char16_t* const end = it + text.size();
    while (it < end) {
        // Most text is plain ASCII: copied four units at a time while none needs care.
        while (end - it >= 4) {
            std::uint64_t units;
            std::memcpy(&units, it, sizeof units);
            if (!plainAscii(units))
                break;
            for (int i = 0; i < 4; ++i)
                p[i] = char(it[i]);
            p += 4;
            it += 4;
        }
        while (it < end && *it >= 0x20 && *it < 0x80 && *it != u'"' && *it != u'\\')
            *p++ = char(*it++);
        if (it == end)
            break;
        if (*it < 0x80) {
            escape(p, *it++);
            continue;
        }
        // A run outside ASCII is converted in one go, so surrogate pairs stay together. An
        // unpaired surrogate (Qt reads GitHub's "\ud800" into one) has no UTF-8 form: it is
        // escaped as QJsonDocument does, or the conversion would write "?" in its place.
        const char16_t* runEnd = it;
        while (runEnd < end && *runEnd >= 0x80) {
            if (QChar::isHighSurrogate(*runEnd) && runEnd + 1 < end && QChar::isLowSurrogate(runEnd[1]))
                runEnd += 2;
            else if (QChar::isSurrogate(*runEnd))
                break;
            else
                ++runEnd;
        }
        if (runEnd == it) {
            const char16_t c = *it++;
            *p++ = '\\';
            *p++ = 'u';
            *p++ = hexDigits[c >> 12];
            *p++ = hexDigits[(c >> 8) & 0xf];
            *p++ = hexDigits[(c >> 4) & 0xf];
            *p++ = hexDigits[c & 0xf];
            continue;
        }
        const QByteArray utf8 = QStringView(it, runEnd).toUtf8();
        std::memcpy(p, utf8.constData(), size_t(utf8.size()));
        p += utf8.size();
        it = runEnd;
    }
    *p++ = '"';
    m_p = p;
}

void JsonWriter::number(double value) {
    room(32);
    if (!std::isfinite(value)) {
        std::memcpy(m_p, "null", 4); // as QJsonDocument writes it
        m_p += 4;
        return;
    }
    // Whole seconds read better as integers than in the exponent form to_chars may pick.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        m_p = std::to_chars(m_p, m_end, qint64(value)).ptr;
    else
        m_p = std::to_chars(m_p, m_end, value).ptr;
}

void JsonWriter::escape(char*& p, char16_t c) {
    static constexpr char shortForms[] = "btn\0fr"; // \b \t \n, no \v, \f \r
    switch (c) {
    case u'"':
    case u'\\':
        *p++ = '\\';
        *p++ = char(c);
        return;
    case u'\b':
    case u'\t':
    case u'\n':
    case u'\f':
    case u'\r':
        *p++ = '\\';
        *p++ = shortForms[c - u'\b'];
        return;
    default:
        break;
    }
    if (c < 0x20) {
        std::memcpy(p, "\\u00", 4);
        p[4] = hexDigits[c >> 4];
        p[5] = hexDigits[c & 0xf];
        p += 6;
        return;
    }
    *p++ = char(c);
}

void JsonWriter::grow(qsizetype bytes) {
    const qsizetype used = m_p - m_out.constData();
    m_out.resize(std::max(m_out.size() * 2, used + bytes));
    m_p = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}
