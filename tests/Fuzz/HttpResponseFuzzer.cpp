// The HTTP answer reader: whatever bytes a server sends, in whatever pieces, the answer read is
// the same, the body stays within its limit, and an answer is either complete or broken.
//
// The first byte chooses: bit 0 a HEAD request, bit 1 the connection ending after the bytes,
// bits 2-7 the size of the pieces the rest is fed in.

#include "FuzzSupport.h"
#include "Platform/Core/HttpResponseParser.h"

namespace {

struct Outcome {
    bool complete = false;
    bool failed = false;
    HttpResponseParser::Error error = HttpResponseParser::Error::none;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    bool reusable = false;
    bool operator==(const Outcome&) const = default;
};

Outcome read(QByteArrayView bytes, bool head, bool closed, qsizetype piece) {
    HttpResponseParser parser(head);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        parser.feed(bytes.sliced(at, qMin(piece, bytes.size() - at)));
    if (closed)
        parser.close();
    Outcome outcome{parser.isComplete(),        parser.hasFailed(), parser.error(), 0, {}, {},
                    parser.canReuseConnection()};
    if (parser.isComplete()) {
        outcome.status = parser.statusCode();
        outcome.headers = parser.headers();
        outcome.body = parser.takeBody();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool head = data[0] & 1;
    const bool closed = data[0] & 2;
    const qsizetype piece = (data[0] >> 2) + 1;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);

    const Outcome whole = read(bytes, head, closed, qMax<qsizetype>(bytes.size(), 1));
    const Outcome pieces = read(bytes, head, closed, piece);
    fuzz::check(whole == pieces, "the same answer whatever the pieces",
                [&] { return QString::fromLatin1(bytes.toHex()); });
    fuzz::check(!(whole.complete && whole.failed), "complete or broken, not both");
    fuzz::check(whole.failed == (whole.error != HttpResponseParser::Error::none),
                "an error only when broken");
    fuzz::check(!closed || whole.complete || whole.failed, "a closed connection ends the answer");
    fuzz::check(whole.body.size() <= HttpResponseParser::maximumBodySize, "the body within its limit");
    if (whole.complete) {
        fuzz::check(whole.status >= 200 && whole.status <= 599, "a final status");
        fuzz::check(!head || whole.body.isEmpty(), "no body for HEAD");
    }
    return 0;
}
