#pragma once
// A compact JSON writer for large documents written often (the deployment cache): text goes
// straight into one buffer through a cursor. Building a QJsonObject per record and serialising
// the tree took ten times as long, and the cache is rewritten after every refresh. The output
// is what QJsonDocument writes in compact form.

#include <QByteArray>
#include <QStringView>
#include <cstring>

class JsonWriter {
public:
    explicit JsonWriter(qsizetype expectedSize);

    QByteArray finish() &&;

    // Text that needs no escaping, such as punctuation and keys.
    template <std::size_t N> void literal(const char (&text)[N]) {
        room(N - 1);
        std::memcpy(m_p, text, N - 1);
        m_p += N - 1;
    }

    void character(char c) {
        room(1);
        *m_p++ = c;
    }

    void string(QStringView text);
    void number(double value);

private:
    static void escape(char*& p, char16_t c);
    void room(qsizetype bytes) {
        if (m_end - m_p < bytes)
            grow(bytes);
    }
    void grow(qsizetype bytes);

    QByteArray m_out;
    char* m_p = nullptr;
    char* m_end = nullptr;
};
