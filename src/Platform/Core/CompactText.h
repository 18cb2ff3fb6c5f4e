#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstring>

// A text kept in one byte a character when every character fits in one (Latin-1), as an ID or a
// commit's hash always does: half the memory of a QString, for texts held by the thousand and
// seldom read. Any other text, even one a broken server sends, is kept exactly: as its UTF-16
// units behind a zero byte, which no Latin-1 form starts with (a text that starts with U+0000
// takes that form too). Each text has one form, so equal texts hold equal bytes.
class CompactText {
public:
    CompactText() = default;
    // Implicit: the same value, held another way.
    CompactText(QStringView text) {
        bool latin1 = text.isEmpty() || text.front() != QChar(0);
        for (const QChar c : text)
            latin1 = latin1 && c.unicode() <= 0xff;
        if (latin1) {
            m_bytes = text.toLatin1();
            return;
        }
        m_bytes.reserve(1 + text.size() * qsizetype(sizeof(char16_t)));
        m_bytes.append('\0');
        m_bytes.append(reinterpret_cast<const char*>(text.utf16()),
                       text.size() * qsizetype(sizeof(char16_t)));
    }
    CompactText(const QString& text) : CompactText(QStringView(text)) {}

    QString text() const {
        if (m_bytes.isEmpty() || m_bytes.front() != '\0')
            return QString::fromLatin1(m_bytes);
        // The units sit one byte in: copied, never read in place.
        QString text((m_bytes.size() - 1) / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        std::memcpy(text.data(), m_bytes.constData() + 1, size_t(text.size()) * sizeof(char16_t));
        return text;
    }

    // Where the text is held: copies share it.
    const char* constData() const { return m_bytes.constData(); }

    friend bool operator==(const CompactText&, const CompactText&) = default;

private:
    QByteArray m_bytes;
};
