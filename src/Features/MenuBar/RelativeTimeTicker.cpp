/*
 * Keeps one timer running for its subscribers, each with its own interval. Subscribing and
 * unsubscribing both end in reschedule(), which picks the pace or stops the timer; ticked() then
 * reaches every listener at that shared pace.
 */
#include "Features/MenuBar/RelativeTimeTicker.h"

#include <algorithm>

RelativeTimeTicker& RelativeTimeTicker::shared() {
    static RelativeTimeTicker* ticker = new RelativeTimeTicker;
    return *ticker;
}

RelativeTimeTicker::RelativeTimeTicker() {
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RelativeTimeTicker::ticked);
}

void RelativeTimeTicker::subscribe(QObject* subscriber, int intervalMs) {
    if (!m_subscribers.contains(subscriber))
        connect(subscriber, &QObject::destroyed, this, [this, subscriber] { unsubscribe(subscriber); });
    m_subscribers.insert(subscriber, intervalMs);
    reschedule();
}

void RelativeTimeTicker::unsubscribe(QObject* subscriber) {
    if (m_subscribers.remove(subscriber) == 0)
        return;
    disconnect(subscriber, &QObject::destroyed, this, nullptr);
    reschedule();
}

void RelativeTimeTicker::reschedule() {
    if (m_subscribers.isEmpty()) {
        m_timer.stop();
        return;
    }
    const int interval = *std::min_element(m_subscribers.cbegin(), m_subscribers.cend());
    // A restart would begin the wait anew, so a repeated subscribe at an unchanged pace leaves the
    // running countdown alone.
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
}
