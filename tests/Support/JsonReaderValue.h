#pragma once
// Reads one whole document through Json::Reader into a QJsonValue, so that tests can hold the
// streaming reader against QJsonDocument on the same bytes.

#include "Platform/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace test {

inline QJsonValue readJsonValue(Json::Reader& in, int depth = 0) {
    if (depth > 200) // deeper than any document of ours; the test inputs stay below it
        throw DecodingError(QString(), QStringLiteral("too deep for the test helper"));
    switch (in.peek()) {
    case Json::Reader::Type::null:
        in.skipNull();
        return QJsonValue::Null;
    case Json::Reader::Type::boolean:
        return in.boolean();
    case Json::Reader::Type::number:
        return in.number();
    case Json::Reader::Type::string:
        return in.string();
    case Json::Reader::Type::array: {
        QJsonArray array;
        in.beginArray();
        while (in.nextElement())
            array.append(readJsonValue(in, depth + 1));
        return array;
    }
    case Json::Reader::Type::object: {
        QJsonObject object;
        in.beginObject();
        QByteArrayView key;
        while (in.nextKey(key)) {
            const QString name = QString::fromUtf8(key);
            object.insert(name, readJsonValue(in, depth + 1));
        }
        return object;
    }
    }
    return {};
}

inline QJsonValue readJsonDocument(QByteArrayView bytes) {
    Json::Reader in(bytes);
    QJsonValue value = readJsonValue(in);
    in.finish();
    return value;
}

// Numbers compare as the doubles they read as: QJsonDocument keeps integers exactly, the reader
// reads every number as a double (it decodes dates). Keys compare as their UTF-8 (a key's
// unpaired surrogate is no character to look up).
inline bool sameJsonValue(const QJsonValue& a, const QJsonValue& b) {
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJsonValue(x.at(i), y.at(i)))
                return false;
        return true;
    }
    if (a.isObject() && b.isObject()) {
        const auto byUtf8 = [](const QJsonObject& object) {
            QJsonObject keyed;
            for (auto it = object.begin(); it != object.end(); ++it)
                keyed.insert(QString::fromUtf8(it.key().toUtf8()), it.value());
            return keyed;
        };
        const QJsonObject x = byUtf8(a.toObject()), y = byUtf8(b.toObject());
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameJsonValue(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    return a == b;
}

} // namespace test
