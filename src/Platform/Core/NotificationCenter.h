#pragma once
// The desktop's notification service as the notifier needs it.

#include <QCoro/QCoroTask>
#include <QString>

struct NotificationContent {
    QString identifier; // a repeated identifier replaces the earlier notification
    QString title;
    QString subtitle;
    QString body;
    QString url; // opened when the user clicks the notification
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Whether a notification server is there (or can be started). Linux asks no permission:
    // "denied" means nobody shows notifications.
    virtual QCoro::Task<bool> isAuthorized() = 0;
    // Throws AppError when the server refuses.
    virtual QCoro::Task<void> add(NotificationContent content) = 0;
};
