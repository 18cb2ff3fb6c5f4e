#include "FormCodec.h"

namespace sim {

namespace {
QString decodeComponent(QByteArray text) {
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QByteArray encodeComponent(const QString& text) {
    return text.toUtf8().toPercentEncoding("*", "~").replace("%20", "+");
}
} // namespace

FormFields decodeForm(const QByteArray& encoded) {
    FormFields fields;
    for (const QByteArray& part : encoded.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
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
