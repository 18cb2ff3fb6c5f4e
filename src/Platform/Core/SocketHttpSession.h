#pragma once
// The app's URL session: HTTP/1.1 on Qt's own sockets (TLS through QSslSocket, verified against
// the system's authorities), driven by the main thread's event loop. No HTTP thread of its own,
// so a request costs only the wakes its own socket causes, and nothing beyond Qt is loaded. One
// idle connection per origin is kept for the next request.

#include "Platform/Core/HttpSession.h"

#include <chrono>
#include <memory>

class SocketHttpSession final : public HttpSession {
public:
    // timeoutOverride, deadlineOverride: tests shorten the 60 s transfer time-out and the 120 s
    // deadline instead of waiting for them.
    explicit SocketHttpSession(std::chrono::milliseconds timeoutOverride = std::chrono::milliseconds(0),
                               std::chrono::milliseconds deadlineOverride = std::chrono::milliseconds(0));
    // Requests still in flight end with CancellationError, at once.
    ~SocketHttpSession() override;
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override;

    class Driver;

private:
    std::shared_ptr<Driver> m_driver;
    bool m_closed = false;
    std::chrono::milliseconds m_timeoutOverride;
    std::chrono::milliseconds m_deadlineOverride;
};
