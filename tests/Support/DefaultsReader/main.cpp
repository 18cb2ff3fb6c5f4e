// Reads preferences the way a freshly started app does, for tests that must see what the INI
// file keeps across processes (a second QSettings in the writing process would not).
// usage: vantrel_defaults_reader FILE KEY  →  one JSON object on stdout

#include "Platform/Core/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vantrel_defaults_reader FILE KEY\n");
        return 2;
    }
    const UserDefaults defaults(args.at(1));
    const QString key = args.at(2);
    const QVariant object = defaults.object(key);
    QJsonObject out{
        {QStringLiteral("present"), object.isValid()},
        {QStringLiteral("objectType"), QString::fromLatin1(object.metaType().name())},
        {QStringLiteral("bool"), defaults.boolValue(key)},
        {QStringLiteral("array"), QJsonArray::fromStringList(defaults.stringArray(key))},
    };
    if (object.metaType().id() == QMetaType::QString)
        out.insert(QStringLiteral("string"), object.toString());
    const auto data = defaults.data(key);
    out.insert(QStringLiteral("data"),
               data ? QJsonValue(QString::fromLatin1(data->toBase64())) : QJsonValue(QJsonValue::Null));
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}
