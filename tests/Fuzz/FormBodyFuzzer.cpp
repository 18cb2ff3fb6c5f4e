// The OAuth form encoder: whatever map goes in, a standard form decoder must give it back.

#include "FuzzSupport.h"
#include "GitHub/GitHubClient.h"

#include <QStringDecoder>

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

// application/x-www-form-urlencoded as servers read it: '+' is a space, %XX a byte, bytes UTF-8.
// A lone '%' stays as it is, as browsers do.
QString decodeComponent(QByteArrayView encoded) {
    QByteArray raw;
    raw.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            raw += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
                   hexValue(encoded[i + 2]) >= 0) {
            raw += char(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            raw += c;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(raw);
    fuzz::check(!utf8.hasError(), "form component is valid UTF-8",
                [&] { return QString::fromLatin1(encoded); });
    return text;
}

QList<std::pair<QString, QString>> decodeForm(const QByteArray& body) {
    QList<std::pair<QString, QString>> fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& field : body.split('&')) {
        const qsizetype equals = field.indexOf('=');
        if (equals < 0)
            fields.append({decodeComponent(field), QString()});
        else
            fields.append({decodeComponent(field.first(equals)), decodeComponent(field.sliced(equals + 1))});
    }
    return fields;
}

// The first byte separates the rest into key, value, key, value…, so every other byte value can
// appear inside a name or a value.
QMap<QString, QString> mapFrom(const uint8_t* data, size_t size) {
    QMap<QString, QString> values;
    if (size == 0)
        return values;
    const char separator = char(data[0]);
    const QList<QByteArray> parts = fuzz::bytes(data + 1, size - 1).split(separator);
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        values.insert(QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1]));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QMap<QString, QString> values = mapFrom(data, size);
    const QByteArray body = GitHubClient::formBody(values);
    for (const char c : body) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '&' || c == '=';
        fuzz::check(plain, "form body holds only unreserved characters and escapes",
                    [&] { return QString::fromLatin1(body); });
    }
    const auto decoded = decodeForm(body);
    QList<std::pair<QString, QString>> expected;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        expected.append({it.key(), it.value()});
    fuzz::check(decoded == expected, "form body decodes to the same map",
                [&] { return QString::fromLatin1(body); });
    return 0;
}
