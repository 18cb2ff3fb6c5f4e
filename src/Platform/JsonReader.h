#pragma once
// A strict streaming reader of JSON text (RFC 8259, UTF-8): values are handed out as they are
// met, so a large document is decoded straight into records without a tree in between. Syntax
// errors throw DecodingError with an empty key path and the offset; type errors are the
// caller's, who knows the path (typeName gives the wording).

#include "Platform/Errors.h"

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace Json {

class Reader {
public:
    enum class Type { null, boolean, number, string, array, object };

    // The text must outlive the reader (views into it are handed out).
    explicit Reader(QByteArrayView text);
    explicit Reader(QByteArray&&) = delete;
    template <size_t N> explicit Reader(const char (&literal)[N]) : Reader(QByteArrayView(literal, N - 1)) {}

    // The type of the next value; a syntax error when there is none.
    Type peek();
    static QString typeName(Type type); // "a string", "null", ...

    void beginObject();
    // The next key of the innermost object, with its ':' consumed; false (and the object closed)
    // at its end. The view lasts until the next call.
    bool nextKey(QByteArrayView& key);
    void beginArray();
    // Whether the innermost array has another element; false (and the array closed) at its end.
    bool nextElement();

    QString string();
    // A string whose source text equals the one before it, escapes and all, is the same value:
    // repeated texts share one QString instead of each allocating its own.
    class StringMemo {
        friend class Reader;
        QByteArrayView m_source;
        QString m_value;
    };
    QString string(StringMemo& memo);
    // The source text of the next string without its quotes, escapes undecoded, for comparing
    // with known words; the string is consumed.
    QByteArrayView rawString();
    // The value of such a source text, escapes decoded.
    static QString decodeRaw(QByteArrayView raw);
    double number();
    bool boolean();
    // Consumes a null and says so; anything else is left to read.
    bool skipNull();
    // Consumes one value of any type, checking its syntax as strictly as the rest.
    void skip();
    // Only whitespace may follow the document.
    void finish();

    qsizetype offset() const { return m_p - m_begin; }
    qsizetype remaining() const { return m_end - m_p; }
    // A copy of this reader moved to `offset`, for reading the elements of an array from there on
    // another thread. This reader must be just inside the array (beginArray, no element yet), and
    // `offset` where an element starts: nothing checks it, so the caller verifies the seams.
    Reader resumedAt(qsizetype offset) const;

private:
    [[noreturn]] void fail(const char* what) const;
    void skipWhitespace() {
        // Compact text has none: one test before the loop.
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    void expect(char c, const char* what);
    void separator(); // the ',' between members and elements, when one is due
    // A string's text between its quotes, as it stands in the source.
    struct Source {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool escaped = false;
        QByteArrayView view() const { return QByteArrayView(begin, end - begin); }
    };
    bool closes(char bracket); // consumes it and closes the container when it is next
    Source nextString(const char* what);
    const char* scanString(bool& escaped); // past the closing quote; validates UTF-8
    static QString decodeString(const Source& source);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // One entry per open container: whether a member or element was already read.
    std::vector<bool> m_started;
    QByteArray m_keyBuffer; // a key with escapes, decoded
};

} // namespace Json
