#pragma once
// The start-up benchmark's probe: with VANTREL_EXIT_AFTER_FIRST_PAINT=1 the first complete paint
// of the watched window prints "first-paint <Unix time in ns>" and ends the process. Built into
// the benchmark's own copy of vantrel (vantrel_first_paint) and the bare baseline window, never
// into the shipped binary.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace FirstPaintProbe {

class Filter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued: the window's paint event comes before its children's; by the next turn
            // of the loop the whole frame is painted.
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                std::printf("first-paint %lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

inline void installIfRequested(QWidget* window) {
    if (window && qEnvironmentVariableIntValue("VANTREL_EXIT_AFTER_FIRST_PAINT") == 1)
        window->installEventFilter(new Filter(window));
}

} // namespace FirstPaintProbe
