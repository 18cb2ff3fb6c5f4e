#include "Platform/Core/SocketHttpSession.h"

#include "Platform/Core/HttpResponseParser.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <coroutine>
#include <map>
#include <optional>
#include <set>

namespace {

using namespace std::chrono_literals;

// A server keeps an idle connection open for a while; past this the next request would likely
// find it closed anyway.
constexpr auto idleConnectionLife = 60s;

enum class End { none, cancelled, silent, pastDeadline };

// How deep the call stack is inside our own socket and timer handlers. A socket must not be
// deleted inside one of its own signals, nor the session's state under a handler still running.
int handlerDepth = 0;
struct InHandler {
    InHandler() { ++handlerDepth; }
    ~InHandler() { --handlerDepth; }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
};

struct Connection {
    QString origin;
    QTcpSocket* socket = nullptr; // ours
    bool connected = false;       // the TCP (and TLS) set-up finished
    QList<QMetaObject::Connection> hooks;

    void unhook() {
        for (const auto& hook : std::as_const(hooks))
            QObject::disconnect(hook);
        hooks.clear();
    }
    ~Connection() {
        unhook();
        socket->abort();
        if (handlerDepth == 0)
            delete socket;
        else
            socket->deleteLater();
    }
};

struct Exchange {
    QString origin;
    QString host; // as the user wrote it, for messages
    QString connectHost;
    quint16 port = 0;
    bool tls = false;
    bool head = false;
    QByteArray bytes; // the request on the wire
    std::optional<HttpResponseParser> parser;
    std::unique_ptr<Connection> connection;
    bool reused = false;
    bool retried = false;
    End end = End::none;
    std::optional<TransportError> failure;
    HttpResponse response;
    bool done = false;
    std::coroutine_handle<> waiter;
    QTimer silence;
    QTimer deadline;
};

TransportError failedWith(int code, const char* source, const QString& host) {
    return TransportError(TransportError::Kind::failed, code,
                          QCoreApplication::translate("Network", source).arg(host));
}

TransportError parserFailure(HttpResponseParser::Error error, const QString& host) {
    using E = HttpResponseParser::Error;
    switch (error) {
    case E::tooLarge:
        return TransportError(
            TransportError::Kind::failed, int(error),
            QCoreApplication::translate("Network", "The answer from %1 is larger than %2 MB.")
                .arg(host)
                .arg(HttpResponseParser::maximumBodySize / (1024 * 1024)));
    case E::undecodable:
        return failedWith(int(error),
                          QT_TRANSLATE_NOOP("Network", "The answer from %1 could not be decoded."), host);
    case E::cutShort:
        return failedWith(int(error),
                          QT_TRANSLATE_NOOP("Network", "The connection to %1 closed unexpectedly."), host);
    case E::notHttp:
    case E::malformed:
    case E::none:
        break;
    }
    return failedWith(int(error), QT_TRANSLATE_NOOP("Network", "%1 did not answer in HTTP."), host);
}

TransportError socketFailure(QAbstractSocket::SocketError error, const Connection& c, const QString& host) {
    const char* text = nullptr;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        text = QT_TRANSLATE_NOOP("Network", "The server %1 could not be found.");
        break;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::SocketAccessError:
        text = QT_TRANSLATE_NOOP("Network", "Could not connect to %1.");
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        text = QT_TRANSLATE_NOOP("Network", "The secure connection to %1 failed.");
        break;
    case QAbstractSocket::NetworkError:
        text = c.connected ? QT_TRANSLATE_NOOP("Network", "The connection to %1 closed unexpectedly.")
                           : QT_TRANSLATE_NOOP("Network", "Could not connect to %1.");
        break;
    case QAbstractSocket::RemoteHostClosedError:
        text = QT_TRANSLATE_NOOP("Network", "The connection to %1 closed unexpectedly.");
        break;
    default:
        return TransportError(TransportError::Kind::failed, int(error),
                              QCoreApplication::translate("Network", "The request to %1 failed: %2")
                                  .arg(host, c.socket->errorString()));
    }
    return failedWith(int(error), text, host);
}

} // namespace

// The exchanges in flight and the idle connections. Handlers hold it only weakly: a request's
// resumption may end the session, and the driver then lives until that handler returns.
class SocketHttpSession::Driver : public std::enable_shared_from_this<SocketHttpSession::Driver> {
public:
    Driver() {
        // Runs only while a connection is parked, restarted by each park: no wake-up otherwise.
        m_idleTimer.setSingleShot(true);
        QObject::connect(&m_idleTimer, &QTimer::timeout, [this] {
            InHandler inHandler;
            const auto self = shared_from_this();
            m_idle.clear();
        });
    }
    ~Driver() {
        shutdown();
        m_idle.clear();
    }

    void start(Exchange& x) {
        m_exchanges.insert(&x);
        if (auto parked = takeIdle(x.origin)) {
            x.reused = true;
            attach(x, std::move(parked));
            x.connection->socket->write(x.bytes);
        } else {
            open(x);
        }
    }

    // Ends an exchange before its answer: cancelled, silent too long, or past its deadline.
    void end(Exchange& x, End why) {
        if (!m_exchanges.contains(&x))
            return;
        x.end = why;
        x.connection.reset();
        finish(x);
    }

    // The session is going: every request still waiting ends now.
    void shutdown() {
        const std::set<Exchange*> left = m_exchanges;
        for (Exchange* x : left)
            end(*x, End::cancelled);
    }

private:
    std::unique_ptr<Connection> takeIdle(const QString& origin) {
        const auto it = m_idle.find(origin);
        if (it == m_idle.end())
            return nullptr;
        std::unique_ptr<Connection> c = std::move(it->second);
        m_idle.erase(it);
        if (m_idle.empty())
            m_idleTimer.stop();
        c->unhook();
        if (c->socket->state() != QAbstractSocket::ConnectedState || c->socket->bytesAvailable() > 0)
            return nullptr;
        return c;
    }

    void park(std::unique_ptr<Connection> c) {
        c->unhook();
        Connection* raw = c.get();
        const QString origin = c->origin;
        // The server closing it, or saying anything unasked, ends it.
        auto drop = [weak = weak_from_this(), origin, raw] {
            InHandler inHandler;
            const auto self = weak.lock();
            if (!self)
                return;
            const auto it = self->m_idle.find(origin);
            if (it != self->m_idle.end() && it->second.get() == raw) {
                self->m_idle.erase(it);
                if (self->m_idle.empty())
                    self->m_idleTimer.stop();
            }
        };
        c->hooks = {QObject::connect(c->socket, &QTcpSocket::readyRead, c->socket, drop),
                    QObject::connect(c->socket, &QTcpSocket::disconnected, c->socket, drop),
                    QObject::connect(c->socket, &QTcpSocket::errorOccurred, c->socket, drop)};
        m_idle[origin] = std::move(c); // the older one, if any, goes
        m_idleTimer.start(idleConnectionLife);
    }

    void open(Exchange& x) {
        auto c = std::make_unique<Connection>();
        c->origin = x.origin;
        // The application's proxy applies, as it did for the access manager (none unless set).
        c->socket = x.tls ? new QSslSocket : new QTcpSocket;
        Connection* raw = c.get();
        attach(x, std::move(c));
        const auto weak = weak_from_this();
        Exchange* px = &x;
        auto onReady = [weak, px, raw] {
            InHandler inHandler;
            const auto self = weak.lock();
            if (!self || !self->m_exchanges.contains(px))
                return;
            raw->connected = true;
            px->silence.start();
            raw->socket->write(px->bytes);
        };
        if (x.tls) {
            auto* ssl = static_cast<QSslSocket*>(raw->socket);
            raw->hooks.append(QObject::connect(ssl, &QSslSocket::encrypted, ssl, onReady));
            ssl->connectToHostEncrypted(x.connectHost, x.port); // verifies the peer and its name
        } else {
            raw->hooks.append(QObject::connect(raw->socket, &QTcpSocket::connected, raw->socket, onReady));
            raw->socket->connectToHost(x.connectHost, x.port);
        }
    }

    void attach(Exchange& x, std::unique_ptr<Connection> c) {
        QTcpSocket* socket = c->socket;
        const auto weak = weak_from_this();
        Exchange* px = &x;
        auto guarded = [weak, px](auto action) {
            return [weak, px, action](auto... args) {
                InHandler inHandler;
                const auto self = weak.lock();
                if (self && self->m_exchanges.contains(px))
                    (self.get()->*action)(*px, args...);
            };
        };
        c->hooks.append(QObject::connect(socket, &QTcpSocket::readyRead, socket, guarded(&Driver::onRead)));
        c->hooks.append(QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [weak, px](qint64) {
            const auto self = weak.lock();
            if (self && self->m_exchanges.contains(px))
                px->silence.start(); // a request body going out is no silence either
        }));
        c->hooks.append(
            QObject::connect(socket, &QTcpSocket::errorOccurred, socket, guarded(&Driver::onSocketEnded)));
        c->hooks.append(QObject::connect(socket, &QTcpSocket::disconnected, socket, [guarded] {
            guarded (&Driver::onSocketEnded)(QAbstractSocket::RemoteHostClosedError);
        }));
        x.connection = std::move(c);
    }

    void onRead(Exchange& x) {
        const QByteArray bytes = x.connection->socket->readAll();
        if (bytes.isEmpty())
            return;
        x.silence.start();
        x.parser->feed(bytes);
        settle(x);
    }

    void onSocketEnded(Exchange& x, QAbstractSocket::SocketError error) {
        x.connection->unhook(); // its other end signals (closing emits them at once) are no news
        HttpResponseParser& parser = *x.parser;
        parser.feed(x.connection->socket->readAll());
        if (!parser.isComplete() && !parser.hasFailed()) {
            // A kept connection the server closed while idle: the request never reached it.
            if (x.reused && !x.retried && !parser.hasStarted() &&
                error == QAbstractSocket::RemoteHostClosedError) {
                x.retried = true;
                x.reused = false;
                x.connection.reset();
                x.parser.emplace(x.head);
                open(x);
                return;
            }
            parser.close();
            if (!parser.isComplete() && error != QAbstractSocket::RemoteHostClosedError) {
                x.failure = socketFailure(error, *x.connection, x.host);
                x.connection.reset();
                finish(x);
                return;
            }
        }
        x.connection->socket->abort(); // never kept
        settle(x);
    }

    // An answer complete or broken ends the exchange; the connection is kept when it can be.
    void settle(Exchange& x) {
        HttpResponseParser& parser = *x.parser;
        if (parser.hasFailed()) {
            x.failure = parserFailure(parser.error(), x.host);
            x.connection.reset();
            finish(x);
        } else if (parser.isComplete()) {
            x.response.statusCode = parser.statusCode();
            x.response.headers = parser.headers();
            x.response.body = parser.takeBody();
            std::unique_ptr<Connection> c = std::move(x.connection);
            // Not one whose answer came before the whole request went out.
            if (parser.canReuseConnection() && c->socket->state() == QAbstractSocket::ConnectedState &&
                c->socket->bytesAvailable() == 0 && c->socket->bytesToWrite() == 0)
                park(std::move(c));
            else
                c.reset();
            finish(x);
        }
    }

    // Resumes the request's task last: it may send again, or end the session.
    void finish(Exchange& x) {
        m_exchanges.erase(&x);
        x.silence.stop();
        x.deadline.stop();
        x.done = true;
        if (const std::coroutine_handle<> waiter = std::exchange(x.waiter, {}))
            waiter.resume();
    }

    std::set<Exchange*> m_exchanges;
    std::map<QString, std::unique_ptr<Connection>> m_idle; // one per scheme, host and port
    QTimer m_idleTimer;
};

namespace {

struct Finished {
    Exchange& exchange;
    bool await_ready() const noexcept { return exchange.done; }
    void await_suspend(std::coroutine_handle<> handle) { exchange.waiter = handle; }
    void await_resume() const noexcept {}
};

bool names(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

SocketHttpSession::SocketHttpSession(std::chrono::milliseconds timeoutOverride,
                                     std::chrono::milliseconds deadlineOverride)
    : m_driver(std::make_shared<Driver>()), m_timeoutOverride(timeoutOverride),
      m_deadlineOverride(deadlineOverride) {}

SocketHttpSession::~SocketHttpSession() {
    m_closed = true;
    // Inside a request's own completion the driver lives on until that handler returns.
    m_driver->shutdown();
}

QCoro::Task<HttpResponse> SocketHttpSession::send(HttpRequest request, CancellationToken* token) {
    if (token)
        token->throwIfCancelled();
    if (m_closed)
        throw CancellationError();

    // On the heap: the sockets' handlers and the timers hold its address for the whole exchange.
    auto owned = std::make_unique<Exchange>();
    Exchange& x = *owned;
    const QUrl& url = request.url;
    const QString scheme = url.scheme().toLower();
    x.host = url.host();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || x.host.isEmpty())
        throw parserFailure(HttpResponseParser::Error::notHttp, x.host);
    x.tls = scheme == QLatin1String("https");
    x.head = request.method == "HEAD";
    const int defaultPort = x.tls ? 443 : 80;
    x.port = quint16(url.port(defaultPort));
    x.connectHost = url.host(QUrl::FullyEncoded);
    x.origin = scheme + QLatin1String("://") + x.connectHost + u':' + QString::number(x.port);
    x.parser.emplace(x.head);

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = x.connectHost.toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (x.port != defaultPort)
        host += ':' + QByteArray::number(x.port);

    // In the request's order, after the few only the session knows. No Expect: a body goes at
    // once, without waiting for a 100 Continue.
    QByteArray& out = x.bytes;
    out = request.method + ' ' + target + " HTTP/1.1\r\n";
    if (!names(request.headers, "Host"))
        out += "Host: " + host + "\r\n";
    if (!names(request.headers, "User-Agent"))
        out += "User-Agent: " + userAgent() + "\r\n";
    for (const auto& [name, value] : request.headers)
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            out += name + ": " + value + "\r\n";
    if (!names(request.headers, "Accept-Encoding"))
        out += "Accept-Encoding: gzip, deflate\r\n";
    const bool bodyExpected =
        request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (!request.body.isEmpty() || bodyExpected)
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "\r\n" + request.body;
    request.body.clear();

    // The time-out counts only silence: a server that drips a byte now and then would hold the
    // request, and the monitor polling behind it, for ever; the deadline caps the whole exchange.
    const std::weak_ptr<Driver> driver = m_driver;
    for (auto [timer, why] :
         {std::pair{&x.silence, End::silent}, std::pair{&x.deadline, End::pastDeadline}}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [driver, &x, why = why] {
            InHandler inHandler;
            if (const auto d = driver.lock())
                d->end(x, why);
        });
    }
    x.silence.setInterval(m_timeoutOverride.count() > 0 ? m_timeoutOverride : request.timeout);
    x.deadline.setInterval(m_deadlineOverride.count() > 0 ? m_deadlineOverride : request.deadline);
    QMetaObject::Connection onCancel;
    if (token) {
        onCancel = QObject::connect(token, &CancellationToken::cancelled, &x.silence, [driver, &x] {
            InHandler inHandler;
            if (const auto d = driver.lock())
                d->end(x, End::cancelled);
        });
    }
    x.silence.start();
    x.deadline.start();
    m_driver->start(x);

    co_await Finished{x};
    QObject::disconnect(onCancel);

    if (x.end == End::cancelled)
        throw CancellationError();
    if (x.end != End::none)
        throw TransportError(TransportError::Kind::timedOut, 0,
                             QCoreApplication::translate("Network", "The request timed out."));
    if (x.failure)
        throw *x.failure;
    co_return std::move(x.response);
}
