#pragma once
// Readable GoogleTest failure messages for Qt values (found by argument-dependent lookup, so
// they live in Qt's namespace, the global one).

#include <QString>
#include <QUrl>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << '<' << url.toString().toStdString() << '>';
}
