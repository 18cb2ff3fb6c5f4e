/*
 * Splits url-encoded bytes into an ordered list of decoded name/value pairs, joins such a list
 * again and looks names up in it. Splitting at '&' and '=' comes before decoding, so an escaped
 * %26 or %3D stays inside its value. Repeated names are all kept in their order.
 */
#include "FormCodec.h"

namespace sim {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits stays as it is, as browsers do (Qt's decoder mangles it).
QString decodeComponent(const QByteArray& text) {
    // Bytes are collected first and read as UTF-8 at the end, because one character may span
    // several escapes: %C3%A9 is two bytes but one letter.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
            bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

QByteArray encodeComponent(const QString& text) {
    // A literal '+' has already become %2B at this point, so turning %20 into '+' stays
    // reversible.
    return text.toUtf8().toPercentEncoding("*", "~").replace("%20", "+");
}
} // namespace

FormFields decodeForm(const QByteArray& encoded) {
    FormFields fields;
    for (const QByteArray& part : encoded.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        // No '=' gives a null value, which formValue() returns just as it does for a missing name.
        if (equals < 0)
            fields.append({decodeComponent(part), QString()});
        else
            fields.append({decodeComponent(part.left(equals)), decodeComponent(part.mid(equals + 1))});
    }
    return fields;
}

QByteArray encodeForm(const FormFields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += encodeComponent(name) + '=' + encodeComponent(value);
    }
    return out;
}

QString formValue(const FormFields& fields, const QString& name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace sim
