#pragma once
// Opening the desktop's own notification settings, where the desktop is one we know.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class NotificationSettingsOpener {
public:
    virtual ~NotificationSettingsOpener() = default;
    // False when no settings app is known for this desktop or it could not be started.
    virtual bool open() = 0;
    // Whether this desktop has a notification settings tool to offer at all.
    virtual bool isAvailable() const = 0;
};

struct NotificationSettingsCommand {
    QString program;
    QStringList arguments;
    bool operator==(const NotificationSettingsCommand&) const = default;
};

// GNOME-family desktops: gnome-control-center; KDE: systemsettings, else kcmshell6/kcmshell5.
// Always a fixed program and argument list, started without a shell.
class DesktopNotificationSettingsOpener final : public NotificationSettingsOpener {
public:
    bool open() override;
    bool isAvailable() const override;

    // currentDesktop is an XDG_CURRENT_DESKTOP value ("ubuntu:GNOME", "KDE", ...); isInstalled
    // tells whether a program is on PATH.
    static std::optional<NotificationSettingsCommand>
    command(const QString& currentDesktop, const std::function<bool(const QString&)>& isInstalled);
};
