#include "Platform/Core/CurlHttpSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <coroutine>
#include <curl/curl.h>
#include <map>
#include <set>
#include <vector>

namespace {

// Far above any answer the app asks for (a full GraphQL batch is about 200 KB, a page of 100
// repositories under 1 MB), yet it keeps a hostile or broken server from filling memory.
constexpr qint64 maximumBodySize = 32 * 1024 * 1024;

enum class End { none, cancelled, silent, pastDeadline };

struct Transfer {
    ~Transfer() {
        curl_slist_free_all(headers);
        if (easy)
            curl_easy_cleanup(easy);
    }

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QByteArray url;
    QByteArray body;
    HttpResponse response;
    bool tooLarge = false;
    bool sawStatusLine = false;
    bool headersEnded = false; // the blank line after the final answer's headers arrived
    CURLcode result = CURLE_OK;
    End end = End::none;
    bool done = false;
    std::coroutine_handle<> waiter;
    QTimer silence;
    QTimer deadline;
    curl_off_t uploaded = 0;
    char error[CURL_ERROR_SIZE] = {};
};

// The declared length stops an answer early; the count stops one without it. Returning less
// than was handed over makes curl end the transfer with a write error.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.silence.start();
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line (after 100 Continue, say): only the final answer's headers count.
        t.response.headers.clear();
        t.sawStatusLine = true;
        t.headersEnded = false;
        return length;
    }
    if (line.isEmpty()) {
        t.headersEnded = true;
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return length;
    QByteArray name = line.left(colon).trimmed();
    QByteArray value = line.mid(colon + 1).trimmed();
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 && value.toLongLong() > maximumBodySize) {
        t.tooLarge = true;
        return 0;
    }
    t.response.headers.append({std::move(name), std::move(value)});
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.silence.start();
    if (t.response.body.size() + qint64(length) > maximumBodySize) {
        t.tooLarge = true;
        return 0;
    }
    t.response.body.append(data, qsizetype(length));
    return length;
}

// A request body going out is no silence either.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (uploaded != t.uploaded) {
        t.uploaded = uploaded;
        t.silence.start();
    }
    return 0;
}

void ensureGlobalInit() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

QString failureText(CURLcode code, const Transfer& t, const QString& host) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QCoreApplication::translate("Network", "The server %1 could not be found.").arg(host);
    case CURLE_COULDNT_CONNECT:
        return QCoreApplication::translate("Network", "Could not connect to %1.").arg(host);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return QCoreApplication::translate("Network", "The secure connection to %1 failed.").arg(host);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QCoreApplication::translate("Network", "The connection to %1 closed unexpectedly.").arg(host);
    case CURLE_BAD_CONTENT_ENCODING:
        return QCoreApplication::translate("Network", "The answer from %1 could not be decoded.").arg(host);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QCoreApplication::translate("Network", "%1 did not answer in HTTP.").arg(host);
    default:
        break;
    }
    const QString detail =
        t.error[0] ? QString::fromUtf8(t.error) : QString::fromUtf8(curl_easy_strerror(code));
    return QCoreApplication::translate("Network", "The request to %1 failed: %2").arg(host, detail);
}

} // namespace

// One multi handle: curl says which sockets to watch and when to call it back; the notifiers and
// the timer hand that back from the event loop. Nothing is resumed from inside a curl call.
class CurlHttpSession::Driver : public std::enable_shared_from_this<CurlHttpSession::Driver> {
public:
    Driver() {
        ensureGlobalInit();
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Driver::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Driver::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }
    ~Driver() {
        shutdown();
        m_watches.clear();
        curl_multi_cleanup(m_multi);
    }

    void start(Transfer& t) {
        m_transfers.insert(&t);
        curl_multi_add_handle(m_multi, t.easy); // curl asks for a zero timer: it starts from the loop
    }

    // Ends a transfer curl has not finished: cancelled, silent too long, or past its deadline.
    void end(Transfer& t, End why) {
        if (!m_transfers.contains(&t))
            return;
        t.end = why;
        detach(t);
        finish(t);
    }

    // The session is going: every request still waiting ends now.
    void shutdown() {
        const std::set<Transfer*> left = m_transfers;
        for (Transfer* t : left)
            end(*t, End::cancelled);
    }

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
        static_cast<Driver*>(user)->watch(socket, what);
        return 0;
    }
    static int onTimer(CURLM*, long milliseconds, void* user) {
        auto& timer = static_cast<Driver*>(user)->m_timer;
        if (milliseconds < 0)
            timer.stop();
        else
            timer.start(int(milliseconds));
        return 0;
    }

    void watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            const auto it = m_watches.find(socket);
            if (it == m_watches.end())
                return;
            // Not deleted here: this may run inside one of their own signals.
            for (auto* notifier : {&it->second.read, &it->second.write}) {
                if (*notifier) {
                    (*notifier)->setEnabled(false);
                    m_retired.push_back(std::move(*notifier));
                }
            }
            m_watches.erase(it);
            return;
        }
        Watch& w = m_watches[socket];
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        setWatching(w.read, socket, QSocketNotifier::Read, wantRead, CURL_CSELECT_IN);
        setWatching(w.write, socket, QSocketNotifier::Write, wantWrite, CURL_CSELECT_OUT);
    }

    void setWatching(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                     QSocketNotifier::Type type, bool on, int event) {
        if (!notifier && !on)
            return;
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                             [this, socket, event] { act(socket, event); });
        }
        notifier->setEnabled(on);
    }

    void act(curl_socket_t socket, int events) {
        const std::shared_ptr<Driver> self = shared_from_this(); // a resumed task may end the session
        if (m_depth == 0)
            m_retired.clear();
        ++m_depth;
        int running = 0;
        curl_multi_socket_action(m_multi, socket, events, &running);
        std::vector<Transfer*> finished;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            t->result = message->data.result;
            finished.push_back(t);
        }
        for (Transfer* t : finished)
            detach(*t);
        --m_depth;
        for (Transfer* t : finished)
            finish(*t);
    }

    void detach(Transfer& t) {
        m_transfers.erase(&t);
        curl_multi_remove_handle(m_multi, t.easy);
        t.silence.stop();
        t.deadline.stop();
    }

    static void finish(Transfer& t) {
        t.done = true;
        if (const std::coroutine_handle<> waiter = std::exchange(t.waiter, {}))
            waiter.resume();
    }

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_watches;
    std::vector<std::unique_ptr<QSocketNotifier>> m_retired;
    std::set<Transfer*> m_transfers;
    int m_depth = 0;
};

namespace {

struct Finished {
    Transfer& transfer;
    bool await_ready() const noexcept { return transfer.done; }
    void await_suspend(std::coroutine_handle<> handle) { transfer.waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

CurlHttpSession::CurlHttpSession(std::chrono::milliseconds timeoutOverride,
                                 std::chrono::milliseconds deadlineOverride)
    : m_timeoutOverride(timeoutOverride), m_deadlineOverride(deadlineOverride) {}

CurlHttpSession::~CurlHttpSession() {
    m_closed = true;
    // Inside a request's own completion the driver lives on until that call returns.
    if (m_driver)
        m_driver->shutdown();
}

QCoro::Task<HttpResponse> CurlHttpSession::send(HttpRequest request, CancellationToken* token) {
    if (token)
        token->throwIfCancelled();
    if (m_closed)
        throw CancellationError();
    // At the first request: setting up curl and its TLS library costs about 2 MiB that a launch
    // without an account never needs.
    if (!m_driver)
        m_driver = std::make_shared<Driver>();

    // On the heap: curl and the timers hold its address for the whole exchange.
    auto owned = std::make_unique<Transfer>();
    Transfer& t = *owned;
    t.easy = curl_easy_init();
    if (!t.easy)
        throw TransportError(TransportError::Kind::failed, CURLE_OUT_OF_MEMORY,
                             QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    CURL* e = t.easy;
    t.url = request.url.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, t.url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is an answer of its own
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, ""); // every coding curl decodes
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    t.body = std::move(request.body);
    if (request.method == "GET" && t.body.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (!t.body.isEmpty() || request.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.constData());
        }
        if (request.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    // In the request's order. curl's own Accept and Expect are left out: only what the caller
    // asks for goes out, and a body goes at once, without waiting for a 100 Continue.
    bool namesAgent = false, namesAccept = false;
    for (const auto& [name, value] : request.headers) {
        namesAgent |= name.compare("User-Agent", Qt::CaseInsensitive) == 0;
        namesAccept |= name.compare("Accept", Qt::CaseInsensitive) == 0;
    }
    auto add = [&t](const QByteArray& line) { t.headers = curl_slist_append(t.headers, line.constData()); };
    if (!namesAgent)
        add("User-Agent: " + userAgent());
    for (const auto& [name, value] : request.headers)
        add(value.isEmpty() ? name + ';' : name + ": " + value); // "Name;" sends an empty value
    if (!namesAccept)
        add("Accept:");
    add("Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    // The time-out counts only silence: a server that drips a byte now and then would hold the
    // request, and the monitor polling behind it, for ever; the deadline caps the whole exchange.
    const std::weak_ptr<Driver> driver = m_driver;
    for (auto [timer, why] :
         {std::pair{&t.silence, End::silent}, std::pair{&t.deadline, End::pastDeadline}}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [driver, &t, why = why] {
            if (const auto d = driver.lock())
                d->end(t, why);
        });
    }
    t.silence.setInterval(m_timeoutOverride.count() > 0 ? m_timeoutOverride : request.timeout);
    t.deadline.setInterval(m_deadlineOverride.count() > 0 ? m_deadlineOverride : request.deadline);
    QMetaObject::Connection onCancel;
    if (token) {
        onCancel = QObject::connect(token, &CancellationToken::cancelled, &t.silence, [driver, &t] {
            if (const auto d = driver.lock())
                d->end(t, End::cancelled);
        });
    }
    t.silence.start();
    t.deadline.start();
    m_driver->start(t);

    co_await Finished{t};
    QObject::disconnect(onCancel);

    const QString host = request.url.host();
    if (t.end == End::cancelled)
        throw CancellationError();
    if (t.tooLarge)
        throw TransportError(
            TransportError::Kind::failed, int(t.result),
            QCoreApplication::translate("Network", "The answer from %1 is larger than %2 MB.")
                .arg(host)
                .arg(maximumBodySize / (1024 * 1024)));
    if (t.end != End::none || t.result == CURLE_OPERATION_TIMEDOUT)
        throw TransportError(TransportError::Kind::timedOut,
                             int(t.result ? t.result : CURLE_OPERATION_TIMEDOUT),
                             QCoreApplication::translate("Network", "The request timed out."));
    // curl takes the end of the connection for the end of the headers; a cut is no answer.
    if (t.result == CURLE_OK && t.sawStatusLine && !t.headersEnded)
        t.result = CURLE_PARTIAL_FILE;
    if (t.result != CURLE_OK)
        throw TransportError(TransportError::Kind::failed, int(t.result), failureText(t.result, t, host));

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response = std::move(t.response);
    response.isHttp = status != 0;
    response.statusCode = int(status);
    if (!response.isHttp)
        response.headers.clear();
    co_return response;
}
