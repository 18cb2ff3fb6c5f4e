/*
 * Plays the network for code that sends through HttpSession. A request passes a cancellation
 * check, is recorded, waits one event-loop turn, passes a second check and only then gets its
 * answer. Queued answers are used first, in order, and the handler serves once the queue is empty.
 */
#pragma once
// An in-memory HTTP session: records every request and answers from a handler or a queue,
// always asynchronously (from the event loop), like the real one.

#include "Platform/Core/HttpSession.h"

#include <QCoro/QCoroTimer>
#include <QList>
#include <QTimer>
#include <deque>
#include <functional>
#include <stdexcept>
#include <variant>

namespace test {

// What a fake answer can be: a response, or an error to throw.
using FakeAnswer = std::variant<HttpResponse, TransportError>;

inline HttpResponse jsonResponse(int status, const QByteArray& body) {
    HttpResponse r;
    r.statusCode = status;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    r.body = body;
    return r;
}

class FakeHttpSession final : public HttpSession {
public:
    using Handler = std::function<FakeAnswer(const HttpRequest&)>;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void enqueue(FakeAnswer answer) { m_queue.push_back(std::move(answer)); }
    void enqueueJson(int status, const QByteArray& body) { enqueue(jsonResponse(status, body)); }

    const QList<HttpRequest>& requests() const { return m_requests; }
    // Forgets only the recorded requests; queued answers and the handler stay in place.
    void clear() { m_requests.clear(); }

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override {
        if (token)
            token->throwIfCancelled();
        // Comes after the first check, so a request cancelled beforehand leaves no record, while
        // one cancelled during the wait does.
        m_requests.append(request);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        // Throwing before next is called leaves the queued answer for the following request.
        if (token && token->isCancelled())
            throw CancellationError();
        FakeAnswer answer = next(request);
        if (auto* error = std::get_if<TransportError>(&answer))
            throw *error;
        co_return std::get<HttpResponse>(answer);
    }

private:
    FakeAnswer next(const HttpRequest& request) {
        if (!m_queue.empty()) {
            FakeAnswer a = std::move(m_queue.front());
            m_queue.pop_front();
            return a;
        }
        if (m_handler)
            return m_handler(request);
        // With no queued answer and no handler, the send fails with an error that is not a
        // TransportError and names the URL.
        throw std::logic_error("FakeHttpSession: unexpected request to " +
                               request.url.toString().toStdString());
    }

    Handler m_handler;
    std::deque<FakeAnswer> m_queue;
    QList<HttpRequest> m_requests;
};

} // namespace test
