/*
 * Turns JSON bytes into checked C++ values and optional values back into keys. parseObject or
 * parseArray checks the top level, then an ObjectReader wraps each object together with its path
 * from the root. The typed getters go through required, which rejects missing and null values, and
 * then check the type; their optional forms ask has first and hand over to the strict getter.
 * Nested readers extend the path, so an error deep in a document says where it happened.
 */
#include "Platform/Core/Json.h"

#include "Platform/Core/Url.h"

#include <cmath>

namespace Json {

namespace {

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // QJsonObject and QJsonArray give Undefined for a missing key or an index out of range, hence
    // "nothing" below.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Being noreturn lets int64 end with this call and no return statement.
[[noreturn]] void typeMismatch(const QString& path, const char* expected, const QJsonValue& value) {
    throw DecodingError(
        path, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(value)));
}

QJsonDocument parseDocument(const QByteArray& bytes) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Syntax errors have no key path, so the path stays empty and the message carries the byte
    // offset instead.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(
            QString(),
            QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    return doc;
}

} // namespace

QJsonObject parseObject(const QByteArray& bytes) {
    const QJsonDocument doc = parseDocument(bytes);
    if (!doc.isObject())
        throw DecodingError(QString(), QStringLiteral("expected an object at the top level"));
    return doc.object();
}

QJsonArray parseArray(const QByteArray& bytes) {
    const QJsonDocument doc = parseDocument(bytes);
    if (!doc.isArray())
        throw DecodingError(QString(), QStringLiteral("expected an array at the top level"));
    return doc.array();
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Accepts a number by value, not by spelling: 3.0 gives 3, while 3.5 and the string "3" give
// nothing.
std::optional<qint64> toInt64(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The bounds are -2^63, which fits, and 2^63, which does not, so the upper test is >=. They
    // must be tested before the cast below, which is undefined for a double out of range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return std::nullopt;
    // Qt keeps integers that fit as integers, so large IDs survive exactly.
    const qint64 exact = value.toInteger(qint64(d));
    return exact;
}

void insertOptional(QJsonObject& object, const char* key, const std::optional<QString>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

void insertOptional(QJsonObject& object, const char* key, const std::optional<qint64>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

void insertOptional(QJsonObject& object, const char* key, const std::optional<QUrl>& value) {
    if (value)
        object.insert(QLatin1String(key), Url::absoluteString(*value));
}

// Written as a plain number of seconds since the reference date, the form ObjectReader::date
// reads, not as ISO text.
void insertOptional(QJsonObject& object, const char* key, const std::optional<Date>& value) {
    if (value)
        object.insert(QLatin1String(key), value->timeIntervalSinceReferenceDate());
}

QString indexPath(const QString& arrayPath, qsizetype index) {
    return arrayPath + u'[' + QString::number(index) + u']';
}

// An index past the end throws like a wrong type: "expected an object, found nothing". Pass the
// array's own path, as pathOf(key) gives it, so that errors name the element.
ObjectReader element(const QJsonArray& array, qsizetype index, const QString& arrayPath) {
    return ObjectReader::fromValue(array.at(index), indexPath(arrayPath, index));
}

ObjectReader::ObjectReader(QJsonObject object, QString path)
    : m_object(std::move(object)), m_path(std::move(path)) {}

ObjectReader ObjectReader::fromValue(const QJsonValue& value, const QString& path) {
    if (!value.isObject())
        typeMismatch(path, "an object", value);
    return ObjectReader(value.toObject(), path);
}

// At the root the key stands alone, as in "name"; a reader at "runs[2]" gives "runs[2].name".
QString ObjectReader::pathOf(QLatin1StringView key) const {
    return m_path.isEmpty() ? QString(key) : m_path + u'.' + key;
}

QString ObjectReader::pathOf(qsizetype index, QLatin1StringView key) const {
    return indexPath(pathOf(key), index);
}

// Looks at presence only. A value of the wrong type counts as present, so optionalString on a
// number throws instead of returning nothing.
bool ObjectReader::has(QLatin1StringView key) const {
    const QJsonValue v = m_object.value(key);
    return !v.isUndefined() && !v.isNull();
}

// Missing and null get separate messages. Callers can rely on the result being neither, and have
// only the type left to check.
QJsonValue ObjectReader::required(QLatin1StringView key) const {
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined())
        throw DecodingError(pathOf(key), QStringLiteral("required key is missing"));
    if (v.isNull())
        throw DecodingError(pathOf(key), QStringLiteral("required value is null"));
    return v;
}

QString ObjectReader::string(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isString())
        typeMismatch(pathOf(key), "a string", v);
    return v.toString();
}

std::optional<QString> ObjectReader::optionalString(QLatin1StringView key) const {
    if (!has(key))
        return std::nullopt;
    return string(key);
}

qint64 ObjectReader::int64(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (auto i = toInt64(v))
        return *i;
    // A fraction or a number too large for 64 bits also lands here and reads "expected an integer,
    // found a number".
    typeMismatch(pathOf(key), "an integer", v);
}

std::optional<qint64> ObjectReader::optionalInt64(QLatin1StringView key) const {
    if (!has(key))
        return std::nullopt;
    return int64(key);
}

int ObjectReader::int32(QLatin1StringView key) const {
    const qint64 v = int64(key);
    // The value passed the 64-bit check, so 3000000000 is reported as out of range here, not as a
    // wrong type.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw DecodingError(pathOf(key), QStringLiteral("number out of range"));
    return int(v);
}

double ObjectReader::number(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isDouble())
        typeMismatch(pathOf(key), "a number", v);
    return v.toDouble();
}

bool ObjectReader::boolean(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isBool())
        typeMismatch(pathOf(key), "a boolean", v);
    return v.toBool();
}

QUrl ObjectReader::url(QLatin1StringView key) const {
    const QString text = string(key);
    // Text that is not a URL fails separately from a value that is not text, which string has
    // already refused.
    if (auto url = Url::parse(text))
        return *url;
    throw DecodingError(pathOf(key), QStringLiteral("invalid URL"));
}

std::optional<QUrl> ObjectReader::optionalUrl(QLatin1StringView key) const {
    if (!has(key))
        return std::nullopt;
    return url(key);
}

Date ObjectReader::date(QLatin1StringView key) const {
    const double seconds = number(key);
    if (!std::isfinite(seconds))
        throw DecodingError(pathOf(key), QStringLiteral("invalid date"));
    return Date(seconds);
}

std::optional<Date> ObjectReader::optionalDate(QLatin1StringView key) const {
    if (!has(key))
        return std::nullopt;
    return date(key);
}

ObjectReader ObjectReader::object(QLatin1StringView key) const {
    // The new reader holds its own object and full path, so it does not depend on this one staying
    // alive.
    return fromValue(required(key), pathOf(key));
}

std::optional<ObjectReader> ObjectReader::optionalObject(QLatin1StringView key) const {
    if (!has(key))
        return std::nullopt;
    return object(key);
}

// Checks only that the value is an array. The elements are still unchecked; element does that for
// objects, one index at a time.
QJsonArray ObjectReader::array(QLatin1StringView key) const {
    const QJsonValue v = required(key);
    if (!v.isArray())
        typeMismatch(pathOf(key), "an array", v);
    return v.toArray();
}

std::optional<QJsonArray> ObjectReader::optionalArray(QLatin1StringView key) const {
    if (!has(key))
        return std::nullopt;
    return array(key);
}

} // namespace Json
