#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A URL kept as its written form, the fully encoded text Url::absoluteString gives. A URL from
// Url::parse reads back from that text as the same value. A parsed QUrl takes about three times
// the memory of its text, so URLs held by the thousand and seldom read, such as each deployment's
// log URL, are kept as text and parsed where they are used.
class WrittenUrl {
public:
    WrittenUrl() = default;
    // Implicit: the same value, held another way. Converted from a named string: toEncoded()
    // converts its temporary in place and would keep the UTF-16 buffer, twice the size.
    WrittenUrl(const QUrl& url) {
        const QString text = url.toString(QUrl::FullyEncoded);
        m_text = text.toLatin1();
    }

    // Text that is already the written form of a URL (see Url::writtenFormOriginLength).
    static WrittenUrl ofWrittenForm(const QString& text) {
        WrittenUrl url;
        url.m_text = text.toLatin1();
        return url;
    }

    QUrl url() const { return QUrl(text(), QUrl::StrictMode); }
    // The fully encoded form is ASCII.
    QString text() const { return QString::fromLatin1(m_text); }

    friend bool operator==(const WrittenUrl&, const WrittenUrl&) = default;

private:
    QByteArray m_text;
};
