/*
 * Runs HttpResponseParser over a table of raw HTTP answers and checks what it makes of each one,
 * whole or broken. Each row's bytes go through parse(), which feeds a new parser in pieces, may
 * signal the end of the connection, and gathers the final state into an Outcome. That Outcome is
 * compared as a whole with the expected one, for three piece sizes, so the result must not depend
 * on how the network splits the bytes. A second test looks at the parser between two feeds, while
 * the body is still incomplete.
 */
#include "Platform/Core/HttpResponseParser.h"

#include <gtest/gtest.h>

namespace {

using Error = HttpResponseParser::Error;

// What a parser reports once its input is used up. The table and parse() fill it by position, so
// the order of the fields matters: {true, Error::none, 200, headers, "ok", true}. The defaults
// describe an answer that failed or never ended.
struct Outcome {
    bool complete = false;
    Error error = Error::none;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    bool reusable = false;

    // Compares every field, so one added later takes part in all the table's checks without
    // further work.
    bool operator==(const Outcome&) const = default;
};

// Fed in pieces of `piece` bytes (0: all at once); `closed`: the connection ends after the bytes.
Outcome parse(const QByteArray& bytes, bool head, bool closed, qsizetype piece) {
    HttpResponseParser parser(head);
    // With 20 bytes and a piece of 7 the parser is fed 7, 7 and 6. With no bytes the loop does not
    // run at all, so "closed before a byte" tests close() alone.
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(bytes.size(), 1);
    // Feeding goes on after the parser has completed or failed. Later bytes must therefore leave
    // the first error and the finished body as they were; in "okHTTP/1.1" fed singly, the H
    // arrives after completion and may only cost the connection its reuse.
    for (qsizetype at = 0; at < bytes.size(); at += step)
        parser.feed(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at)));
    // Must follow the last byte: for a body without a length or chunks the close is what completes
    // the answer, while for a length of 5 with only "ok" received it is what turns waiting into
    // cutShort.
    if (closed)
        parser.close();
    Outcome outcome{parser.isComplete(), parser.error(), 0, {}, {}, parser.canReuseConnection()};
    // Status, headers and body are taken only from a complete answer. A failed one keeps the
    // defaults, so a status line read before the error does not make it differ from broken().
    if (parser.isComplete()) {
        outcome.status = parser.statusCode();
        outcome.headers = parser.headers();
        outcome.body = parser.takeBody();
    }
    return outcome;
}

// The expected Outcome of a failure: besides the error, it demands that the answer is not complete
// and the connection not reusable.
Outcome broken(Error error) {
    Outcome outcome;
    outcome.error = error;
    return outcome;
}

// qCompress puts a 4-byte length before a zlib stream: what "deflate" means in HTTP.
QByteArray deflated(const QByteArray& plain) {
    return qCompress(plain).sliced(4);
}

// Also used cut to 10 bytes, the length of gzip's fixed header, so that nothing of the compressed
// data is left and decoding has to fail although Content-Length is met.
const QByteArray gzipOk =
    QByteArray::fromBase64("H4sIAAAAAAACA6tWys9WsiopKk2tBQCQX9SnCwAAAA=="); // {"ok":true}

} // namespace

TEST(HttpResponseParser, readsAnswersInAnyPiecesTheSameWay) {
    const QByteArray big(40000, 'b');
    // One byte over the limit once decoded, yet a run of equal bytes deflates to a tiny fraction
    // of that. The declared length is thus acceptable, and only a check on the decoded size can
    // answer tooLarge.
    const QByteArray bomb = deflated(QByteArray(HttpResponseParser::maximumBodySize + 1, '\0'));
    // In the chunk row, "4;name=v" yields "Wiki" and "B " yields 11 bytes, "pedia-and" plus a CR
    // LF that is data; the trailer stays out of the headers. The two oversized rows end right
    // after the number, 33554433 or hex 2000001, which are equal, so the parser has to refuse on
    // the announcement without waiting for a body.
    const struct {
        const char* name;
        QByteArray bytes;
        // Whether the answer is to a HEAD request, which the bytes alone cannot tell; with it, a
        // length of 1073741824 completes at once instead of being too large.
        bool head = false;
        bool closed = false;
        Outcome expected;
    } cases[] = {
        {"length, kept alive",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false,
         false,
         {true, Error::none, 200, {{"Content-Length", "2"}}, "ok", true}},
        {"bare line feeds, a status without a reason",
         "HTTP/1.1 404\nContent-Length: 0\n\n",
         false,
         false,
         {true, Error::none, 404, {{"Content-Length", "0"}}, "", true}},
        {"Connection: close",
         "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nok",
         false,
         false,
         {true, Error::none, 200, {{"Connection", "Close"}, {"Content-Length", "2"}}, "ok", false}},
        {"HTTP/1.0 closes unless asked to keep alive",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false,
         false,
         {true, Error::none, 200, {{"Content-Length", "2"}}, "ok", false}},
        {"HTTP/1.0 with keep-alive",
         "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
         false,
         false,
         {true, Error::none, 200, {{"Connection", "keep-alive"}, {"Content-Length", "2"}}, "ok", true}},
        {"chunks with an extension and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=v\r\nWiki\r\nB "
         "\r\npedia-and\r\n\r\n0\r\n"
         "X-Trailer: 1\r\n\r\n",
         false,
         false,
         {true, Error::none, 200, {{"Transfer-Encoding", "chunked"}}, "Wikipedia-and\r\n", true}},
        {"until the connection closes",
         "HTTP/1.1 200 OK\r\nX-A:  spaced value \r\n\r\n" + big,
         false,
         true,
         {true, Error::none, 200, {{"X-A", "spaced value"}}, big, false}},
        {"HEAD: the length describes a body that does not come",
         "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n",
         true,
         false,
         {true, Error::none, 200, {{"Content-Length", "1073741824"}}, "", true}},
        {"204 has no body",
         "HTTP/1.1 204 No Content\r\n\r\n",
         false,
         false,
         {true, Error::none, 204, {}, "", true}},
        {"304 has no body",
         "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n",
         false,
         false,
         {true, Error::none, 304, {{"ETag", "\"x\""}}, "", true}},
        {"after 100 Continue only the final headers",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 201 Created\r\nX-Final: 2\r\nContent-Length: "
         "0\r\n\r\n",
         false,
         false,
         {true, Error::none, 201, {{"X-Final", "2"}, {"Content-Length", "0"}}, "", true}},
        {"gzip by length",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipOk.size()) +
             "\r\n\r\n" + gzipOk,
         false,
         false,
         {true,
          Error::none,
          200,
          {{"Content-Encoding", "gzip"}, {"Content-Length", QByteArray::number(gzipOk.size())}},
          "{\"ok\":true}",
          true}},
        {"deflate in chunks",
         "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" +
             QByteArray::number(deflated(big).size(), 16) + "\r\n" + deflated(big) + "\r\n0\r\n\r\n",
         false,
         false,
         {true,
          Error::none,
          200,
          {{"Content-Encoding", "deflate"}, {"Transfer-Encoding", "chunked"}},
          big,
          true}},
        {"a coding not asked for is handed over as it came",
         "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 3\r\n\r\nxyz",
         false,
         false,
         {true, Error::none, 200, {{"Content-Encoding", "br"}, {"Content-Length", "3"}}, "xyz", true}},
        {"bytes beyond the answer spoil the connection",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n",
         false,
         false,
         {true, Error::none, 200, {{"Content-Length", "2"}}, "ok", false}},

        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, false, broken(Error::notHttp)},
        {"not HTTP, told before a line ends", "<html>", false, false, broken(Error::notHttp)},
        {"HTTP/2 preface from a server", "HTTP/2 200\r\n\r\n", false, false, broken(Error::malformed)},
        {"status not three digits", "HTTP/1.1 2000 OK\r\n\r\n", false, false, broken(Error::malformed)},
        {"status out of range", "HTTP/1.1 999 OK\r\n\r\n", false, false, broken(Error::malformed)},
        {"header without a colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", false, false,
         broken(Error::malformed)},
        {"folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\n\r\n", false, false,
         broken(Error::malformed)},
        {"space in a header name", "HTTP/1.1 200 OK\r\nX A: 1\r\n\r\n", false, false,
         broken(Error::malformed)},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n", false, false,
         broken(Error::malformed)},
        {"two lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok",
         false, false, broken(Error::malformed)},
        {"transfer coding other than chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false,
         false, broken(Error::malformed)},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false,
         broken(Error::malformed)},
        {"chunk size negative", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", false, false,
         broken(Error::malformed)},
        {"chunk longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false, false,
         broken(Error::malformed)},
        {"header section over its limit",
         "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(HttpResponseParser::maximumHeaderSize, 'h') + "\r\n\r\n",
         false, false, broken(Error::malformed)},
        {"declared length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n", false, false,
         broken(Error::tooLarge)},
        {"chunk over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2000001\r\n", false,
         false, broken(Error::tooLarge)},
        {"decoded size over the limit",
         "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
             QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb,
         false, false, broken(Error::tooLarge)},
        {"gzip that is not", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 7\r\n\r\nnot gz!",
         false, false, broken(Error::undecodable)},
        {"gzip cut short",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n" + gzipOk.first(10), false,
         false, broken(Error::undecodable)},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nok", false, true,
         broken(Error::cutShort)},
        {"headers cut off", "HTTP/1.1 200 OK\r\nContent-Le", false, true, broken(Error::cutShort)},
        {"closed before a byte", "", false, true, broken(Error::cutShort)},
        {"chunks cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", false, true,
         broken(Error::cutShort)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Single bytes split every CR LF, chunk size and header name; pieces of 7 put the cuts at
        // uneven places and let one piece span several lines.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(parse(c.bytes, c.head, c.closed, piece), c.expected);
        }
    }
}

// The connection is never closed here, so completion can only come from the fourth body byte.
TEST(HttpResponseParser, waitsForMoreUntilTheAnswerEnds) {
    HttpResponseParser parser;
    EXPECT_FALSE(parser.hasStarted());
    // Two of four bytes: neither complete nor failed, since a short body is an error only once the
    // connection closes.
    parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab");
    EXPECT_TRUE(parser.hasStarted());
    EXPECT_FALSE(parser.isComplete());
    EXPECT_FALSE(parser.hasFailed());
    parser.feed("cd");
    EXPECT_TRUE(parser.isComplete());
    // The body is joined across both feeds.
    EXPECT_EQ(parser.takeBody(), "abcd");
}
