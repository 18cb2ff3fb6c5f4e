#include "Platform/Core/HttpSession.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpSession::userAgent() {
    return QByteArrayLiteral("Vantrel/" VANTREL_VERSION);
}

namespace {

// The codes Qt derives from an HTTP status (400 and 418 become ProtocolInvalidOperationError,
// 407 ProxyAuthenticationRequiredError); with a status line they are answers, not broken exchanges.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError &&
            error != QNetworkReply::ContentReSendError) ||
           (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Far above any answer the app asks for (a full GraphQL batch is about 200 KB, a page of 100
// repositories under 1 MB), yet it keeps a hostile or broken server from filling memory.
constexpr qint64 maximumBodySize = 32 * 1024 * 1024;

} // namespace

NetworkHttpSession::NetworkHttpSession(std::chrono::milliseconds timeoutOverride,
                                       std::chrono::milliseconds deadlineOverride)
    : m_manager(new QNetworkAccessManager), m_timeoutOverride(timeoutOverride),
      m_deadlineOverride(deadlineOverride) {
    // API answers are never followed to another place: a redirect is an answer of its own.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkHttpSession::~NetworkHttpSession() {
    // Deleting the manager stops its HTTP thread. Outside any loop (after exec() returned, at the
    // end of a test) no later turn comes, and a thread left running while the application is torn
    // down crashes the exit. Inside a loop this may run from one of its replies' own signals, and
    // a reply still awaited must not be freed under its waiting task: both keep the later delete.
    if (QThread::currentThread()->loopLevel() == 0 && *m_awaitedReplies == 0)
        delete m_manager;
    else
        m_manager->deleteLater();
}

QCoro::Task<HttpResponse> NetworkHttpSession::send(HttpRequest request, CancellationToken* token) {
    if (token)
        token->throwIfCancelled();

    QNetworkRequest req(request.url);
    req.setRawHeader("User-Agent", userAgent());
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    const auto timeout = m_timeoutOverride.count() > 0 ? m_timeoutOverride : request.timeout;
    req.setTransferTimeout(int(timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    LaterPtr<QNetworkReply> reply(m_manager->sendCustomRequest(req, request.method, request.body));
    QNetworkReply* raw = reply.get();
    bool cancelledByUs = false;
    QMetaObject::Connection abortOnCancel;
    if (token) {
        abortOnCancel = QObject::connect(token, &CancellationToken::cancelled, raw, [raw, &cancelledByUs] {
            cancelledByUs = true;
            raw->abort();
        });
    }

    // The declared length stops an answer early; the count stops one without it.
    bool tooLarge = false;
    auto abortIfTooLarge = [raw, &tooLarge](qint64 size) {
        if (size > maximumBodySize && !tooLarge) {
            tooLarge = true;
            raw->abort();
        }
    };
    const QMetaObject::Connection checkLength =
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, abortIfTooLarge] {
            abortIfTooLarge(raw->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
    const QMetaObject::Connection checkReceived =
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                         [abortIfTooLarge](qint64 received, qint64) { abortIfTooLarge(received); });

    // The transfer time-out counts only silence: a server that drips a byte now and then would
    // hold the request, and the monitor polling behind it, for ever.
    bool pastDeadline = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &pastDeadline] {
        pastDeadline = true;
        raw->abort();
    });
    deadline.start(m_deadlineOverride.count() > 0 ? m_deadlineOverride : request.deadline);

    // Shared: the task may resume after this session is gone.
    const std::shared_ptr<int> awaited = m_awaitedReplies;
    ++*awaited;
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    --*awaited;
    deadline.stop();
    QObject::disconnect(abortOnCancel);
    QObject::disconnect(checkLength);
    QObject::disconnect(checkReceived);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (cancelledByUs)
        throw CancellationError();
    if (tooLarge)
        throw TransportError(
            TransportError::Kind::failed, int(error),
            QCoreApplication::translate("Network", "The answer from %1 is larger than %2 MB.")
                .arg(request.url.host())
                .arg(maximumBodySize / (1024 * 1024)));
    // Qt also reports 4xx/5xx statuses as errors; those are answers like any other. Every other
    // error, even after a status line arrived (a body cut short), means the exchange broke; so
    // does a content error under 400, which is how Qt reports a body it could not decompress.
    const bool isAnswer = status.isValid() && status.toInt() >= 400 && isStatusError(error);
    if (error != QNetworkReply::NoError && !isAnswer) {
        // The transfer time-out aborts with OperationCanceledError; our own aborts were handled above.
        const bool timedOut = pastDeadline || error == QNetworkReply::OperationCanceledError ||
                              error == QNetworkReply::TimeoutError;
        throw TransportError(timedOut ? TransportError::Kind::timedOut : TransportError::Kind::failed,
                             int(error),
                             timedOut ? QCoreApplication::translate("Network", "The request timed out.")
                                      : reply->errorString());
    }
    if (!status.isValid()) {
        HttpResponse response;
        response.isHttp = false;
        response.body = reply->readAll();
        co_return response;
    }

    HttpResponse response;
    response.statusCode = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = reply->readAll();
    co_return response;
}
