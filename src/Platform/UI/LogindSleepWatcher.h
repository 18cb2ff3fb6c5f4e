#pragma once
// logind's PrepareForSleep on the system bus. Without logind (or without a system bus) it never
// signals, and polling goes on as if the machine never slept.

#include "Platform/Core/SleepWatcher.h"

#include <QDBusConnection>

class QDBusServiceWatcher;

class LogindSleepWatcher final : public SleepWatcher {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.login1";

    explicit LogindSleepWatcher(QDBusConnection bus, QObject* parent = nullptr);
    bool isSleeping() const { return m_sleeping; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void setSleeping(bool sleeping);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_owner = nullptr;
    bool m_sleeping = false;
};
