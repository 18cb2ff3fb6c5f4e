#pragma once
// One HTTP/1.1 answer read from a connection's bytes, in whatever pieces they arrive: interim
// (1xx) answers skipped, the body framed by chunks, a length or the end of the connection, and
// gzip or deflate decoded. No I/O, so it can be tested and fuzzed on bytes alone.

#include "Platform/Core/HttpSession.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

class HttpResponseParser {
public:
    // Far above any answer the app asks for (a full GraphQL batch is about 200 KB, a page of 100
    // repositories under 1 MB), yet it keeps a hostile or broken server from filling memory: on
    // the declared length, on the bytes counted and on the decoded size.
    static constexpr qint64 maximumBodySize = 32 * 1024 * 1024;
    // Status lines, header lines and trailers together.
    static constexpr qsizetype maximumHeaderSize = 64 * 1024;

    enum class Error {
        none,
        notHttp,     // the first bytes are no HTTP status line
        malformed,   // a broken status line, header line or chunk
        tooLarge,    // the body is over maximumBodySize
        undecodable, // the content coding does not decode
        cutShort,    // the connection ended before the answer did
    };

    // A HEAD request's answer has no body, whatever its headers say.
    explicit HttpResponseParser(bool headRequest = false);
    ~HttpResponseParser();
    HttpResponseParser(const HttpResponseParser&) = delete;
    HttpResponseParser& operator=(const HttpResponseParser&) = delete;

    // The next bytes from the connection; ignored once the answer is complete or broken.
    void feed(QByteArrayView bytes);
    // The connection ended: completes an answer framed by it, breaks any other unfinished one.
    void close();

    bool isComplete() const { return m_state == State::complete; }
    bool hasFailed() const { return m_state == State::failed; }
    Error error() const { return m_error; }
    bool hasStarted() const { return m_started; } // any byte arrived
    // The connection may carry the next request: HTTP/1.1 without "Connection: close" (or 1.0
    // with keep-alive), framed without the connection's end, and nothing sent beyond the answer.
    bool canReuseConnection() const;

    // The final answer's status and headers, as received; the body decoded.
    int statusCode() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }
    QByteArray takeBody() { return std::move(m_body); }

private:
    enum class State {
        statusLine,
        headers,
        body,
        chunkSize,
        chunkData,
        chunkEnd,
        trailers,
        complete,
        failed
    };
    enum class Framing { none, length, chunked, untilClose };
    struct Inflater;

    bool takeLine(QByteArray& line);
    bool readStatusLine(const QByteArray& line);
    bool readHeaderLine(const QByteArray& line);
    bool endHeaders();
    bool readChunkSize(const QByteArray& line);
    bool appendBody(QByteArrayView raw);
    bool finishBody();
    void fail(Error error);

    bool m_headRequest;
    State m_state = State::statusLine;
    Error m_error = Error::none;
    Framing m_framing = Framing::none;
    bool m_started = false;
    bool m_keepAlive = false;
    bool m_extraBytes = false;
    int m_status = 0;
    int m_minorVersion = 1;
    HttpHeaders m_headers;
    QByteArray m_body;
    QByteArray m_buffer; // bytes not parsed yet
    qsizetype m_headerBytes = 0;
    qint64 m_remaining = 0; // of the declared length or the current chunk
    qint64 m_rawBodyBytes = 0;
    std::unique_ptr<Inflater> m_inflater;
};
