/*
 * Turns the raw bytes of an HTTP/1.x answer into a status, headers and a decoded body, however the
 * bytes are split between calls. feed() adds them to m_buffer and runs a loop over m_state; a step
 * uses up what it can, and the loop returns when it needs more bytes or has failed. endHeaders()
 * chooses how the body is delimited, and its bytes pass through appendBody(), which inflates them
 * if needed. close() must report the end of the connection, since some bodies have no other end.
 * Once complete or failed, the state no longer changes.
 */
#include "Platform/Core/HttpResponseParser.h"

#include <zlib.h>

namespace {

// A chunk-size line is a few hex digits and perhaps an extension; no honest one comes near this.
constexpr qsizetype maximumChunkLine = 4096;

// The characters HTTP allows in a header name. A space is not one, so "Name : x" is refused.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The comma-separated tokens of a header value, lower-cased, empty ones left out.
QList<QByteArray> tokensOf(const QByteArray& value) {
    QList<QByteArray> tokens;
    // "gzip, ,Chunked" gives "gzip" and "chunked". An absent header gives an empty list, as its
    // one empty part is dropped.
    for (const QByteArray& part : value.split(',')) {
        const QByteArray token = part.trimmed().toLower();
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

// The first header of that name wins, whatever its case. A null result stands for an absent
// header, which callers test with isNull().
QByteArray headerIn(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

// Owns the zlib state of one compressed body. The destructor frees it only if the set-up
// succeeded, and endHeaders() fails the answer if it did not.
struct HttpResponseParser::Inflater {
    Inflater() { ok = inflateInit2(&stream, 15 + 32) == Z_OK; } // zlib or gzip, told by the header
    ~Inflater() {
        if (ok)
            inflateEnd(&stream);
    }
    z_stream stream{};
    bool ok = false;
    bool ended = false;
};

// The bytes alone can't tell: an answer to HEAD may declare a length although no body follows.
HttpResponseParser::HttpResponseParser(bool headRequest) : m_headRequest(headRequest) {}

// Defined here because deleting the Inflater needs its complete type.
HttpResponseParser::~HttpResponseParser() = default;

// Extra bytes would be taken for the start of the next answer, and a body that runs until the
// close leaves no connection to reuse.
bool HttpResponseParser::canReuseConnection() const {
    return isComplete() && m_keepAlive && !m_extraBytes && m_framing != Framing::untilClose;
}

// Drops the unread bytes but leaves the headers and body gathered so far in place.
void HttpResponseParser::fail(Error error) {
    m_state = State::failed;
    m_error = error;
    m_buffer.clear();
}

void HttpResponseParser::feed(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    m_started = true;
    if (m_state == State::complete) {
        m_extraBytes = true;
        return;
    }
    if (m_state == State::failed)
        return;
    m_buffer.append(bytes);

    QByteArray line;
    // One call may carry a whole answer, or only part of a line. A helper that returns false
    // either waits for more bytes or has failed; both end this call.
    while (m_state != State::complete && m_state != State::failed) {
        switch (m_state) {
        case State::statusLine:
            // Told at the first bytes: a peer that is not HTTP may never send a line end.
            if (!QByteArrayView("HTTP/").startsWith(m_buffer.first(qMin<qsizetype>(m_buffer.size(), 5)))) {
                // m_status stays 0 until a status line has been read, so the same stray bytes
                // after a 100 Continue count as malformed, not as another protocol.
                fail(m_status == 0 ? Error::notHttp : Error::malformed);
                return;
            }
            if (!takeLine(line))
                return;
            if (!readStatusLine(line))
                return;
            break;
        case State::headers:
        case State::trailers:
            if (!takeLine(line))
                return;
            // Trailer lines are dropped, though takeLine() counts them against the header limit;
            // the blank line ends the body.
            if (m_state == State::trailers) {
                if (line.isEmpty() && !finishBody())
                    return;
            } else if (line.isEmpty() ? !endHeaders() : !readHeaderLine(line)) {
                return;
            }
            break;
        case State::chunkSize:
            if (!takeLine(line) || !readChunkSize(line))
                return;
            break;
        case State::chunkEnd:
            if (!takeLine(line))
                return;
            if (!line.isEmpty()) {
                fail(Error::malformed);
                return;
            }
            m_state = State::chunkSize;
            break;
        case State::body:
        case State::chunkData: {
            if (m_buffer.isEmpty())
                return;
            // With 5 bytes remaining and 7 buffered, 5 are taken and the line end stays for
            // chunkEnd. With 3 buffered, all are taken and 2 remain for a later call.
            const bool counted = m_framing != Framing::untilClose;
            const qsizetype take =
                counted ? qsizetype(qMin<qint64>(m_remaining, m_buffer.size())) : m_buffer.size();
            if (!appendBody(QByteArrayView(m_buffer).first(take)))
                return;
            // Only now: the view given to appendBody() points into this buffer.
            m_buffer.remove(0, take);
            if (!counted)
                return;
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            if (m_state == State::chunkData)
                m_state = State::chunkEnd;
            else if (!finishBody())
                return;
            break;
        }
        case State::complete:
        case State::failed:
            break;
        }
    }
    if (m_state == State::complete && !m_buffer.isEmpty()) {
        m_extraBytes = true;
        m_buffer.clear();
    }
}

void HttpResponseParser::close() {
    if (m_state == State::complete || m_state == State::failed)
        return;
    if (m_state == State::body && m_framing == Framing::untilClose) {
        // This can still fail, when a compressed stream stopped before its end.
        finishBody();
        return;
    }
    fail(Error::cutShort);
}

// One line without its end (CRLF, or a bare LF as lenient peers send), counted against the
// header or chunk-line limit.
bool HttpResponseParser::takeLine(QByteArray& line) {
    const bool inHeaders =
        m_state == State::statusLine || m_state == State::headers || m_state == State::trailers;
    const qsizetype end = m_buffer.indexOf('\n');
    // Without a line end the whole buffer counts, so an endless line hits the limit instead of
    // growing. Nothing is added to m_headerBytes until the line is complete, or waiting bytes
    // would count twice.
    const qsizetype length = end < 0 ? m_buffer.size() : end + 1;
    if (inHeaders ? m_headerBytes + length > maximumHeaderSize : length > maximumChunkLine) {
        fail(Error::malformed);
        return false;
    }
    if (end < 0)
        return false;
    if (inHeaders)
        m_headerBytes += length;
    line = m_buffer.first(end);
    m_buffer.remove(0, length);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

bool HttpResponseParser::readStatusLine(const QByteArray& line) {
    // "HTTP/1.x NNN[ reason]"
    const bool valid = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) &&
                       line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]) &&
                       (line.size() == 12 || line[12] == ' ') && !line.contains('\r') && !line.contains('\0');
    // "HTTP/1.1 200 OK" has its minor version at index 7 and its status at 9 to 11. An invalid
    // line becomes 0, which the range check refuses.
    const int status = valid ? line.mid(9, 3).toInt() : 0;
    if (status < 100 || status > 599) {
        fail(m_status == 0 && !line.startsWith("HTTP/") ? Error::notHttp : Error::malformed);
        return false;
    }
    m_status = status;
    m_minorVersion = line[7] - '0';
    m_headers.clear(); // only the final answer's headers count
    m_state = State::headers;
    return true;
}

bool HttpResponseParser::readHeaderLine(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    // A folded line (leading space) was deprecated long ago and GitHub sends none.
    if (colon <= 0) {
        fail(Error::malformed);
        return false;
    }
    // This also refuses a folded line that happens to contain a colon, because its leading space
    // is no token character.
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isTokenChar(line[i])) {
            fail(Error::malformed);
            return false;
        }
    }
    QByteArray name = line.first(colon);
    QByteArray value = line.sliced(colon + 1).trimmed();
    if (value.contains('\r') || value.contains('\0')) {
        fail(Error::malformed);
        return false;
    }
    // Without a body to come, a Content-Length announces no bytes here, so it is neither checked
    // nor limited.
    const bool bodyExpected = !m_headRequest && m_status >= 200 && m_status != 204 && m_status != 304;
    if (bodyExpected && name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        // 18 digits always fit a qint64, so the conversion below can't overflow.
        bool digits = !value.isEmpty() && value.size() <= 18;
        for (const char c : value)
            digits &= isDigit(c);
        // A repeated length passes only if its text is the same: "5" and "5" agree, "5" and "05"
        // do not.
        const QByteArray earlier = headerIn(m_headers, "Content-Length");
        if (!digits || (!earlier.isNull() && earlier != value)) {
            fail(Error::malformed);
            return false;
        }
        // Refused on the header alone: the bytes may never come.
        if (value.toLongLong() > maximumBodySize) {
            fail(Error::tooLarge);
            return false;
        }
    }
    m_headers.append({std::move(name), std::move(value)});
    return true;
}

bool HttpResponseParser::endHeaders() {
    if (m_status < 200) { // 100 Continue and the like: the real answer follows
        m_state = State::statusLine;
        return true;
    }
    const QList<QByteArray> connection = tokensOf(headerIn(m_headers, "Connection"));
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless told to
    // keep it.
    m_keepAlive = m_minorVersion >= 1 ? !connection.contains("close") : connection.contains("keep-alive");

    QList<QByteArray> codings = tokensOf(headerIn(m_headers, "Content-Encoding"));
    codings.removeAll("identity");
    // Only what was asked for is decoded; anything else is handed over as it came.
    if (codings.size() == 1 && (codings[0] == "gzip" || codings[0] == "x-gzip" || codings[0] == "deflate")) {
        m_inflater = std::make_unique<Inflater>();
        if (!m_inflater->ok) {
            fail(Error::undecodable);
            return false;
        }
    }

    if (m_headRequest || m_status == 204 || m_status == 304)
        return finishBody();
    // Looked at before Content-Length, which has no say in the framing of a chunked answer.
    const QByteArray transferEncoding = headerIn(m_headers, "Transfer-Encoding");
    if (!transferEncoding.isNull()) {
        if (tokensOf(transferEncoding) != QList<QByteArray>{"chunked"}) {
            fail(Error::malformed);
            return false;
        }
        m_framing = Framing::chunked;
        m_state = State::chunkSize;
        return true;
    }
    const QByteArray length = headerIn(m_headers, "Content-Length");
    if (!length.isNull()) {
        m_framing = Framing::length;
        // readHeaderLine() has already checked the digits and the limit. A length of 0 must finish
        // at once, since the body state would wait for bytes that never come.
        m_remaining = length.toLongLong();
        m_state = State::body;
        return m_remaining > 0 || finishBody();
    }
    m_framing = Framing::untilClose;
    m_keepAlive = false;
    m_state = State::body;
    return true;
}

bool HttpResponseParser::readChunkSize(const QByteArray& line) {
    qsizetype end = line.indexOf(';');
    // "1a;name=x" gives "1a", a chunk of 26 bytes.
    const QByteArray digits = (end < 0 ? line : line.first(end)).trimmed();
    // 15 hex digits stay below 2 to the 60th, so neither the size nor the sum below overflows.
    bool ok = !digits.isEmpty() && digits.size() <= 15;
    const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
    // Signs are refused by hand because toLongLong() accepts them.
    if (!ok || size < 0 || digits.startsWith('+') || digits.startsWith('-')) {
        fail(Error::malformed);
        return false;
    }
    if (m_rawBodyBytes + size > maximumBodySize) {
        fail(Error::tooLarge);
        return false;
    }
    m_remaining = size;
    m_state = size == 0 ? State::trailers : State::chunkData;
    return true;
}

bool HttpResponseParser::appendBody(QByteArrayView raw) {
    // Counts the bytes as received, before inflating; finishBody() also uses this to tell an empty
    // body from a cut one.
    m_rawBodyBytes += raw.size();
    if (m_rawBodyBytes > maximumBodySize) {
        fail(Error::tooLarge);
        return false;
    }
    if (!m_inflater) {
        m_body.append(raw);
        return true;
    }
    if (m_inflater->ended)
        return true; // after the end of the compressed stream: padding, ignored
    z_stream& z = m_inflater->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    char out[16384];
    // Until the input is used up and zlib holds no more output back.
    do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        const int result = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress. If the output ends exactly at 16384 bytes, the full
        // buffer causes another round, which yields nothing and leaves the loop.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            fail(Error::undecodable);
            return false;
        }
        const qsizetype produced = qsizetype(sizeof out - z.avail_out);
        // The decoded size too: a few kilobytes of gzip can stand for gigabytes.
        if (m_body.size() + produced > maximumBodySize) {
            fail(Error::tooLarge);
            return false;
        }
        m_body.append(out, produced);
        m_inflater->ended = result == Z_STREAM_END;
        if (result == Z_BUF_ERROR && produced == 0)
            break;
    } while ((z.avail_in > 0 || z.avail_out == 0) && !m_inflater->ended);
    return true;
}

bool HttpResponseParser::finishBody() {
    // An empty body passes even when a coding was declared, as with an answer to HEAD. Once bytes
    // have come, the compressed stream must have reached its end.
    if (m_inflater && m_rawBodyBytes > 0 && !m_inflater->ended) {
        fail(Error::undecodable);
        return false;
    }
    m_state = State::complete;
    return true;
}
