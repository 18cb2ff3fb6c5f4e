/*
 * Parses JSON by moving one cursor, m_p, forward through the text, each call reading the value,
 * key or bracket that stands next. Callers open a container, then alternate nextKey or nextElement
 * with reading one value until it returns false, which also closes the container. m_started holds
 * a flag per open container, from which separator knows whether a comma is due. Strings are
 * validated in scanString first and decoded by decodeString, which relies on that check. Errors go
 * through fail, which reports the cursor's offset, so scanning code that runs ahead with its own
 * pointer moves m_p before failing inside a token.
 */
#include "Platform/JsonReader.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Json {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The four hex digits of a \u escape, or -1 (unsigned: no sign is taken).
int escapedUnit(const char* p) {
    // The caller makes sure that four bytes can be read. All four must be hex digits of either
    // case: "00e9" gives 233, while "12g4" stops at the g and gives -1.
    unsigned value = 0;
    const auto result = std::from_chars(p, p + 4, value, 16);
    return result.ec == std::errc() && result.ptr == p + 4 ? int(value) : -1;
}

// The length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0: no overlong
// forms, no surrogates, nothing past U+10FFFF.
int utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    // The bounds test comes first, so a sequence cut off by the end of the text fails without
    // reading past it. The narrower ranges passed for some second bytes are what exclude overlong
    // forms, surrogates and too large values.
    const auto continuation = [&](int i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(1) ? 2 : 0;
    // E0 A0 80 is U+0800, the first character that needs three bytes; a lower second byte would be
    // an overlong form.
    if (c == 0xE0)
        return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return continuation(1) && continuation(2) ? 3 : 0;
    // ED 9F BF is U+D7FF, the last character before the surrogates.
    if (c == 0xED)
        return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
    if (c == 0xF0)
        return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (c == 0xF4)
        return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
    // What remains is a stray continuation byte, C0 or C1, which could only begin overlong forms,
    // or F5 and above.
    return 0;
}

} // namespace

Reader::Reader(QByteArrayView text)
    : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()) {
    m_started.reserve(16);
}

void Reader::fail(const char* what) const {
    throw DecodingError(
        QString(),
        QStringLiteral("invalid JSON at offset %1: %2").arg(offset()).arg(QLatin1StringView(what)));
}

// On a mismatch the cursor stays on the unexpected character, past the whitespace, so the error's
// offset points at it.
void Reader::expect(char c, const char* what) {
    skipWhitespace();
    if (m_p == m_end || *m_p != c)
        fail(what);
    ++m_p;
}

QString Reader::typeName(Type type) {
    switch (type) {
    case Type::null:
        return QStringLiteral("null");
    case Type::boolean:
        return QStringLiteral("a boolean");
    case Type::number:
        return QStringLiteral("a number");
    case Type::string:
        return QStringLiteral("a string");
    case Type::array:
        return QStringLiteral("an array");
    case Type::object:
        return QStringLiteral("an object");
    }
    return {};
}

// Moves past whitespace but not into the value, so calling it again gives the same answer. The
// first character alone decides: "tru" counts as a boolean here and is rejected by boolean().
Reader::Type Reader::peek() {
    skipWhitespace();
    if (m_p == m_end)
        fail("unexpected end of the document");
    switch (*m_p) {
    case '{':
        return Type::object;
    case '[':
        return Type::array;
    case '"':
        return Type::string;
    case 't':
    case 'f':
        return Type::boolean;
    case 'n':
        return Type::null;
    default:
        if (*m_p == '-' || isDigit(*m_p))
            return Type::number;
    }
    fail("illegal value");
}

// Needs an open container. In [1,2] beginArray pushes false, so the first element needs no comma;
// the flag then turns true and the second one does.
void Reader::separator() {
    if (m_started.back())
        expect(',', "missing value separator");
    m_started.back() = true;
}

void Reader::beginObject() {
    expect('{', "expected an object");
    m_started.push_back(false);
}

// Dropping the flag brings back the parent's, which separator had already set before this
// container was read. A trailing comma is not accepted here: in [1,] the comma is consumed as a
// separator, and reading the value then fails at the bracket.
bool Reader::closes(char bracket) {
    skipWhitespace();
    if (m_p == m_end || *m_p != bracket)
        return false;
    ++m_p;
    m_started.pop_back();
    return true;
}

Reader::Source Reader::nextString(const char* what) {
    skipWhitespace();
    if (m_p == m_end || *m_p != '"')
        fail(what);
    Source source;
    source.begin = ++m_p;
    source.end = scanString(source.escaped);
    return source;
}

bool Reader::nextKey(QByteArrayView& key) {
    if (closes('}'))
        return false;
    separator();
    const Source source = nextString("expected a key");
    if (source.escaped) {
        m_keyBuffer = decodeString(source).toUtf8();
        key = m_keyBuffer;
    } else {
        key = source.view();
    }
    expect(':', "missing name separator");
    return true;
}

void Reader::beginArray() {
    expect('[', "expected an array");
    m_started.push_back(false);
}

// The copy takes over m_started, whose last flag is still false just inside the array, so its
// first nextElement expects no comma. It also keeps m_begin, so its offsets still count from the
// start of the whole text.
Reader Reader::resumedAt(qsizetype offset) const {
    Reader copy(*this);
    copy.m_p = m_begin + offset;
    return copy;
}

bool Reader::nextElement() {
    if (closes(']'))
        return false;
    separator();
    return true;
}

// From just past the opening quote to just past the closing one; returns the closing quote.
const char* Reader::scanString(bool& escaped) {
    // Unsigned, because char may be signed and bytes from 0x80 up would then compare as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(m_p);
    const auto* const end = reinterpret_cast<const unsigned char*>(m_end);
    for (;;) {
        // The common run: printable ASCII without quote or backslash, eight bytes at a time
        // while no byte of the eight can be special (a false alarm only ends the fast part).
        while (end - p >= 8) {
            constexpr quint64 ones = 0x0101010101010101ULL;
            constexpr quint64 high = 0x8080808080808080ULL;
            quint64 v;
            std::memcpy(&v, p, 8);
            const auto hasZeroByte = [](quint64 x) { return (x - ones) & ~x & high; };
            // Each term leaves a high bit set where a byte needs a closer look. Subtracting 0x20
            // turns 0x0A into 0xEA, with the high bit set, but 0x41 into 0x21, without it. The xor
            // makes a quote or backslash zero, which hasZeroByte finds, and the last term catches
            // non-ASCII bytes. Byte order does not matter, since the result is just compared with
            // zero.
            const quint64 special = ((v - ones * 0x20) & ~v & high) | hasZeroByte(v ^ (ones * '"')) |
                                    hasZeroByte(v ^ (ones * '\\')) | (v & high);
            if (special)
                break;
            p += 8;
        }
        // Handles the last bytes, fewer than eight, and finds the exact special byte in a group
        // that stopped the fast loop.
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        if (p == end) {
            m_p = m_end;
            fail("unterminated string");
        }
        const unsigned char c = *p;
        if (c == '"')
            break;
        if (c == '\\') {
            escaped = true;
            if (p + 1 == end) {
                m_p = m_end;
                fail("unterminated string");
            }
            const unsigned char e = p[1];
            if (e == 'u') {
                // An escape of this kind takes six bytes. The length is tested first, because
                // escapedUnit reads four digits without a bound.
                if (end - p < 6 || escapedUnit(reinterpret_cast<const char*>(p) + 2) < 0) {
                    m_p = reinterpret_cast<const char*>(p);
                    fail("illegal escape sequence");
                }
                p += 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                       e == 't') {
                p += 2;
            } else {
                m_p = reinterpret_cast<const char*>(p);
                fail("illegal escape sequence");
            }
            // The whole escape has been stepped over, so an escaped quote is not taken for the
            // closing one.
            continue;
        }
        if (c < 0x20) {
            m_p = reinterpret_cast<const char*>(p);
            fail("control character in a string");
        }
        const int length = utf8Length(p, end);
        if (length == 0) {
            m_p = reinterpret_cast<const char*>(p);
            fail("invalid UTF-8 in a string");
        }
        p += length;
    }
    m_p = reinterpret_cast<const char*>(p) + 1;
    return reinterpret_cast<const char*>(p);
}

// Expects text that scanString has accepted: it reads the character after a backslash, and the
// four digits after a u, without checking them again. Plain runs between escapes are converted in
// one piece.
QString Reader::decodeString(const Source& source) {
    const char* const begin = source.begin;
    const char* const end = source.end;
    if (!source.escaped)
        return QString::fromUtf8(begin, end - begin);
    QString out;
    // The source length is enough: no UTF-8 sequence or escape yields more UTF-16 units than it
    // has bytes.
    out.reserve(end - begin);
    const char* run = begin;
    const char* p = begin;
    while (p < end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        out.append(QString::fromUtf8(run, p - run));
        const char e = p[1];
        p += 2;
        if (e == 'u') {
            // Kept as the UTF-16 unit it names: a pair becomes its character, a lone surrogate
            // stays one, as QJsonDocument reads it.
            out.append(QChar(char16_t(escapedUnit(p))));
            p += 4;
        } else {
            static constexpr char escapes[] = "bfnrt\"\\/";
            static constexpr char16_t characters[] = u"\b\f\n\r\t\"\\/";
            // The two tables run in parallel: n is at index 2 of the first, and the line feed at
            // index 2 of the second. An escape added here must also be admitted by scanString.
            out.append(QChar(characters[std::strchr(escapes, e) - escapes]));
        }
        run = p;
    }
    out.append(QString::fromUtf8(run, end - run));
    return out;
}

QString Reader::string() {
    return decodeString(nextString("expected a string"));
}

QString Reader::string(StringMemo& memo) {
    const Source source = nextString("expected a string");
    // A fresh memo's null view compares equal to the text of an empty string, so the null test
    // makes sure the first string is decoded. The memo keeps a view into the text, which must
    // therefore outlive it.
    if (memo.m_source.data() == nullptr || memo.m_source != source.view()) {
        memo.m_value = decodeString(source);
        memo.m_source = source.view();
    }
    return memo.m_value;
}

QByteArrayView Reader::rawString() {
    return nextString("expected a string").view();
}

QString Reader::decodeRaw(QByteArrayView raw) {
    // The escaped flag is not part of a raw view, so it is found again by looking for a backslash.
    return decodeString(Source{raw.data(), raw.data() + raw.size(), raw.contains('\\')});
}

double Reader::number() {
    skipWhitespace();
    const char* const begin = m_p;
    const char* p = m_p;
    // The grammar first: from_chars alone would take "01", "1." or ".5".
    const auto digits = [&] {
        // At least one digit must follow, and the error points at the place where it is absent:
        // "1." fails at offset 2.
        if (p == m_end || !isDigit(*p)) {
            m_p = p;
            fail("illegal number");
        }
        while (p < m_end && isDigit(*p))
            ++p;
    };
    if (p < m_end && *p == '-')
        ++p;
    // A leading zero ends the integer part. "01" is thus read as 0, and the 1 left behind is
    // rejected by whatever is read next.
    if (p < m_end && *p == '0')
        ++p;
    else
        digits();
    if (p < m_end && *p == '.') {
        ++p;
        digits();
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        digits();
    }
    double value = 0;
    const auto result = std::from_chars(begin, p, value);
    // The cursor has not moved yet, so for 1e999 the error gives the offset where the number
    // starts.
    if (result.ec != std::errc() || result.ptr != p || !std::isfinite(value))
        fail("number out of range");
    m_p = p;
    return value;
}

bool Reader::boolean() {
    skipWhitespace();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
        m_p += 4;
        return true;
    }
    if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
        m_p += 5;
        return false;
    }
    fail("illegal value");
}

bool Reader::skipNull() {
    skipWhitespace();
    if (m_p == m_end || *m_p != 'n')
        return false;
    // No other JSON value begins with n, so a misspelt word is an error here and not a false.
    if (m_end - m_p < 4 || std::memcmp(m_p, "null", 4) != 0)
        fail("illegal value");
    m_p += 4;
    return true;
}

void Reader::skip() {
    // Iterative, so that no nesting depth can exhaust the stack.
    const size_t depth = m_started.size();
    std::vector<bool> isObject;
    // isObject has one entry for each container opened since the call. For {"a":[1]} it grows to
    // true, false, shrinks as the array and the object close, and the loop ends when m_started is
    // back at its first depth. A plain value takes a single pass.
    do {
        if (m_started.size() > depth) {
            QByteArrayView key;
            const bool more = isObject.back() ? nextKey(key) : nextElement();
            if (!more) {
                isObject.pop_back();
                // In a do-while loop this goes to the condition, so closing the outermost
                // container ends the loop before another value is read.
                continue;
            }
        }
        switch (peek()) {
        case Type::object:
            beginObject();
            isObject.push_back(true);
            break;
        case Type::array:
            beginArray();
            isObject.push_back(false);
            break;
        case Type::string:
            rawString();
            break;
        case Type::number:
            number();
            break;
        case Type::boolean:
            boolean();
            break;
        case Type::null:
            skipNull();
            break;
        }
    } while (m_started.size() > depth);
}

void Reader::finish() {
    skipWhitespace();
    if (m_p != m_end)
        fail("garbage at the end of the document");
}

} // namespace Json
