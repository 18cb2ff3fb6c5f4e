// The streaming JSON reader against QJsonDocument: whatever it accepts, QJsonDocument accepts
// too, with the same value; it never reads past its input or crashes on any bytes.

#include "FuzzSupport.h"
#include "Support/JsonReaderValue.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = fuzz::bytes(data, size);
    const auto ours = fuzz::attempt([&] { return test::readJsonDocument(text); });
    // A bare value at the top is JSON too, but QJsonDocument wants a container there.
    if (!ours || (!ours->isObject() && !ours->isArray()))
        return 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    fuzz::check(error.error == QJsonParseError::NoError, "what the reader accepts is JSON",
                [&] { return error.errorString(); });
    const QJsonValue theirs =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    fuzz::check(test::sameJsonValue(*ours, theirs), "the reader reads what QJsonDocument reads",
                [&] { return QString::fromUtf8(text.left(400)); });
    return 0;
}
