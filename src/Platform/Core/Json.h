#pragma once
// Explicit JSON codecs: required keys, types checked, optional = absent or null, unknown keys
// ignored. Failures throw DecodingError naming the key path.

#include "Platform/Core/Date.h"
#include "Platform/Core/Errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <optional>

namespace Json {

QJsonObject parseObject(const QByteArray& bytes);
QJsonArray parseArray(const QByteArray& bytes);
QByteArray compact(const QJsonObject& object);
QByteArray compact(const QJsonArray& array);

class ObjectReader {
public:
    ObjectReader(QJsonObject object, QString path = {});
    static ObjectReader fromValue(const QJsonValue& value, const QString& path);

    bool has(QLatin1StringView key) const; // present and not null

    QString string(QLatin1StringView key) const;
    std::optional<QString> optionalString(QLatin1StringView key) const;
    qint64 int64(QLatin1StringView key) const;
    std::optional<qint64> optionalInt64(QLatin1StringView key) const;
    int int32(QLatin1StringView key) const;
    double number(QLatin1StringView key) const;
    bool boolean(QLatin1StringView key) const;
    QUrl url(QLatin1StringView key) const;
    std::optional<QUrl> optionalUrl(QLatin1StringView key) const;
    Date date(QLatin1StringView key) const; // seconds since the reference date
    std::optional<Date> optionalDate(QLatin1StringView key) const;
    ObjectReader object(QLatin1StringView key) const;
    std::optional<ObjectReader> optionalObject(QLatin1StringView key) const;
    QJsonArray array(QLatin1StringView key) const;
    std::optional<QJsonArray> optionalArray(QLatin1StringView key) const;

    QString pathOf(QLatin1StringView key) const;
    QString pathOf(qsizetype index, QLatin1StringView key) const;
    const QJsonObject& raw() const { return m_object; }
    const QString& path() const { return m_path; }

private:
    QJsonValue required(QLatin1StringView key) const;
    QJsonObject m_object;
    QString m_path;
};

// Reads one element of an array as an object (throws on any other type).
ObjectReader element(const QJsonArray& array, qsizetype index, const QString& arrayPath);
QString indexPath(const QString& arrayPath, qsizetype index);

// The writing side of the optional rule: an absent value leaves no key.
void insertOptional(QJsonObject& object, const char* key, const std::optional<QString>& value);
void insertOptional(QJsonObject& object, const char* key, const std::optional<qint64>& value);
void insertOptional(QJsonObject& object, const char* key, const std::optional<QUrl>& value);
void insertOptional(QJsonObject& object, const char* key, const std::optional<Date>& value);

// Integer check of a JSON number the way a strict decoder does it.
std::optional<qint64> toInt64(const QJsonValue& value);

} // namespace Json
