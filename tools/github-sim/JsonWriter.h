#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace sim {

// Streams compact JSON into a byte array. The GraphQL answer for a batch is hundreds of nodes;
// building it as QJsonObject trees costs thousands of allocations, and this keeps GitHub's
// field order (the query's) instead of Qt's sorted keys.
class JsonWriter {
public:
    JsonWriter() { m_out.reserve(64 * 1024); }

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const char* name); // plain ASCII names only
    JsonWriter& value(const QString& text);
    JsonWriter& value(const char* ascii);
    // One string made of two parts, without building it first.
    JsonWriter& value(const QString& prefix, const QString& text);
    JsonWriter& value(qint64 number);
    JsonWriter& value(int number) { return value(qint64(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // A pre-rendered JSON value, e.g. a date from isoTime().
    JsonWriter& raw(const char* json, qsizetype size);

    QByteArray take() { return std::move(m_out); }

private:
    void separate();
    void escapedPart(const QString& text);

    QByteArray m_out;
    std::vector<bool> m_hasItems; // per open container
    bool m_afterKey = false;
};

} // namespace sim
