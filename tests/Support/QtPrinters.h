#pragma once
// Readable GoogleTest failure messages for Qt values and our own small ones (found by
// argument-dependent lookup, so they live in the values' namespace, the global one).

#include "Platform/Core/CompactText.h"
#include "Platform/Core/WrittenUrl.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << '<' << url.toString().toStdString() << '>';
}

inline void PrintTo(const WrittenUrl& url, std::ostream* os) {
    *os << '<' << url.text().toStdString() << '>';
}

inline void PrintTo(const CompactText& text, std::ostream* os) {
    PrintTo(text.text(), os);
}

inline void PrintTo(const QPoint& point, std::ostream* os) {
    *os << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QRect& rect, std::ostream* os) {
    *os << rect.width() << 'x' << rect.height() << '+' << rect.x() << '+' << rect.y();
}

inline std::ostream& operator<<(std::ostream& os, const QRect& rect) {
    PrintTo(rect, &os);
    return os;
}
