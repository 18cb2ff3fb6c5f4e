#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace sim {

using FormFields = QList<std::pair<QString, QString>>;

// application/x-www-form-urlencoded as browsers and curl write it: '+' is a space, %XX are
// UTF-8 bytes. Also used for query strings.
FormFields decodeForm(const QByteArray& encoded);
QByteArray encodeForm(const FormFields& fields);
// The first value named `name`, or a null string.
QString formValue(const FormFields& fields, const QString& name);

} // namespace sim
