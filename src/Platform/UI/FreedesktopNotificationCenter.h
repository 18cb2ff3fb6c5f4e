#pragma once
// Desktop notifications over D-Bus org.freedesktop.Notifications. Every call is asynchronous:
// a blocking call would stall for the whole D-Bus time-out when the server lives in our thread.

#include "Platform/Core/Errors.h"
#include "Platform/Core/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class Workspace;

// The notification server refused a notification; carries its D-Bus error message.
class NotificationError : public AppError {
public:
    explicit NotificationError(QString message) : m_message(std::move(message)) {}
    QString description() const override;
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// QDBusContext tells who sent a signal, so a click from any other peer is ignored.
class FreedesktopNotificationCenter final : public QObject,
                                            public NotificationCenter,
                                            protected QDBusContext {
    Q_OBJECT
public:
    // iconName: the app id (its icon in the theme); desktopEntry: the .desktop file's base name.
    // authorizationTimeout: how long isAuthorized() waits for a server to appear.
    FreedesktopNotificationCenter(QDBusConnection connection, Workspace& workspace, QString iconName,
                                  QString desktopEntry,
                                  std::chrono::milliseconds authorizationTimeout = std::chrono::seconds(10),
                                  QObject* parent = nullptr);
    // Connects through connect() when first asked something, not while the app starts.
    FreedesktopNotificationCenter(std::function<QDBusConnection()> connect, Workspace& workspace,
                                  QString iconName, QString desktopEntry,
                                  std::chrono::milliseconds authorizationTimeout = std::chrono::seconds(10),
                                  QObject* parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<bool> isAuthorized() override;
    QCoro::Task<void> add(NotificationContent content) override;

    // The body-markup subset is XML: these five characters must not reach it raw.
    static QString markupEscaped(const QString& text);

Q_SIGNALS:
    // A notification server took org.freedesktop.Notifications.
    void serverAppeared();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Posted {
        QUrl url;
        QString server; // unique bus name that issued the id; only it may report a click
    };

    QCoro::Task<QStringList> capabilities();
    QCoro::Task<bool> nameHasOwner();
    QCoro::Task<bool> nameIsActivatable();
    QDBusConnection& connection();

    std::function<QDBusConnection()> m_connect;
    QDBusConnection m_connection{QString()};
    Workspace& m_workspace;
    QString m_iconName;
    QString m_desktopEntry;
    std::chrono::milliseconds m_authorizationTimeout;
    std::optional<QStringList> m_capabilities;
    QHash<QString, uint> m_idsByIdentifier;
    QHash<uint, Posted> m_posted;
    quint64 m_serverGeneration = 0;
};
