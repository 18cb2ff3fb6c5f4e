#pragma once
// One shared timer for every relative time on screen, running only while some view that shows
// one is visible, every second while any of them is under a minute old and every 30 s otherwise.

#include <QHash>
#include <QObject>
#include <QTimer>

class RelativeTimeTicker : public QObject {
    Q_OBJECT
public:
    static RelativeTimeTicker& shared();

    // Adds or updates a subscriber; `intervalMs` is how often its texts need redrawing.
    void subscribe(QObject* subscriber, int intervalMs);
    void unsubscribe(QObject* subscriber);

    bool isRunning() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }

Q_SIGNALS:
    void ticked();

private:
    RelativeTimeTicker();
    void reschedule();

    QTimer m_timer;
    QHash<QObject*, int> m_subscribers;
};
