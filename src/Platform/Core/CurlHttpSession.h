#pragma once
// The app's URL session on libcurl's multi interface, driven by the main thread's event loop
// (socket notifiers and one timer): no HTTP thread of its own, so a request costs only the wakes
// its own sockets cause. Connections are kept alive between requests.

#include "Platform/Core/HttpSession.h"

#include <chrono>
#include <memory>

class CurlHttpSession final : public HttpSession {
public:
    // timeoutOverride, deadlineOverride: tests shorten the 60 s transfer time-out and the 120 s
    // deadline instead of waiting for them.
    explicit CurlHttpSession(std::chrono::milliseconds timeoutOverride = std::chrono::milliseconds(0),
                             std::chrono::milliseconds deadlineOverride = std::chrono::milliseconds(0));
    // Requests still in flight end with CancellationError, at once.
    ~CurlHttpSession() override;
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken* token = nullptr) override;

    class Driver;

private:
    std::shared_ptr<Driver> m_driver; // from the first request on
    bool m_closed = false;
    std::chrono::milliseconds m_timeoutOverride;
    std::chrono::milliseconds m_deadlineOverride;
};
