/*
 * Appends JSON tokens directly to one output buffer, with commas placed automatically. Each value,
 * key or opening bracket first calls separate(), which consults a stack holding one flag per open
 * container and the flag left by key(). Nesting is not checked, so callers must balance begin and
 * end calls and follow each key with exactly one value.
 */
#include "JsonWriter.h"

namespace sim {

void JsonWriter::separate() {
    // A value right after its key needs no comma, since key() already wrote one if it was due. For
    // {"a":1,"b":2} the comma comes from key("b").
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // At the top level the stack is empty and nothing is written.
    if (!m_hasItems.empty()) {
        if (m_hasItems.back())
            m_out += ',';
        m_hasItems.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    m_out += '{';
    m_hasItems.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_out += '}';
    // The parent was marked as having an item when this container opened, so popping is enough for
    // the next sibling to get its comma.
    m_hasItems.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    m_out += '[';
    m_hasItems.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_out += ']';
    m_hasItems.pop_back();
    return *this;
}

// The name is written unescaped, so it must not contain quotes, backslashes or control characters.
JsonWriter& JsonWriter::key(const char* name) {
    separate();
    m_out += '"';
    m_out += name;
    m_out += "\":";
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(const QString& text) {
    separate();
    m_out += '"';
    escapedPart(text);
    m_out += '"';
    return *this;
}

JsonWriter& JsonWriter::value(const QString& prefix, const QString& text) {
    separate();
    m_out += '"';
    escapedPart(prefix);
    escapedPart(text);
    m_out += '"';
    return *this;
}

// Without this overload a string literal would convert to bool and be written as true.
JsonWriter& JsonWriter::value(const char* ascii) {
    return value(QString::fromLatin1(ascii));
}

JsonWriter& JsonWriter::value(qint64 number) {
    separate();
    m_out += QByteArray::number(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    m_out += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    m_out += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(const char* json, qsizetype size) {
    separate();
    m_out.append(json, size);
    return *this;
}

// UTF-16 to UTF-8 straight into the output, escaping what JSON requires. Writes through a
// pointer into room reserved up front: appending byte by byte was most of an answer's cost.
void JsonWriter::escapedPart(const QString& text) {
    static const char* const Hex = "0123456789abcdef";
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    const qsizetype start = m_out.size();
    m_out.resize(start + size * 6); // the worst case: every unit a \u00XX escape
    char* p = m_out.data() + start;
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = data[i];
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                *p++ = '\\';
                *p++ = char(c);
            } else if (c < 0x20) {
                *p++ = '\\';
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = Hex[c >> 4];
                *p++ = Hex[c & 15];
            } else {
                *p++ = char(c);
            }
            continue;
        }
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The extra ++i skips the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < size && data[i + 1] >= 0xDC00 && data[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (data[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate is not encodable
        }
        // The branches write the lead byte and any middle bytes; the final continuation byte is
        // shared. U+00E9 becomes C3 A9.
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = char(0x80 | (c & 0x3F));
    }
    // Cuts off the unused part of the worst-case room.
    m_out.resize(p - m_out.constData());
}

} // namespace sim
