#include "Platform/HttpSession.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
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

} // namespace

NetworkHttpSession::NetworkHttpSession(std::chrono::milliseconds timeoutOverride)
    : m_manager(new QNetworkAccessManager), m_timeoutOverride(timeoutOverride) {
    // API answers are never followed to another place: a redirect is an answer of its own.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkHttpSession::~NetworkHttpSession() {
    m_manager->deleteLater();
}

QCoro::Task<HttpResponse> NetworkHttpSession::send(HttpRequest request, CancellationToken* token) {
    if (token)
        token->throwIfCancelled();

    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    const auto timeout = m_timeoutOverride.count() > 0 ? m_timeoutOverride : request.timeout;
    req.setTransferTimeout(int(timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    LaterPtr<QNetworkReply> reply(m_manager->sendCustomRequest(req, request.method, request.body));
    bool cancelledByUs = false;
    QMetaObject::Connection abortOnCancel;
    if (token) {
        QNetworkReply* raw = reply.get();
        abortOnCancel = QObject::connect(token, &CancellationToken::cancelled, raw, [raw, &cancelledByUs] {
            cancelledByUs = true;
            raw->abort();
        });
    }

    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    QObject::disconnect(abortOnCancel);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (cancelledByUs)
        throw CancellationError();
    // Qt also reports 4xx/5xx statuses as errors; those are answers like any other. Every other
    // error, even after a status line arrived (a body cut short), means the exchange broke.
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error))) {
        // The transfer time-out aborts with OperationCanceledError; our own aborts were handled above.
        const bool timedOut =
            error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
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
