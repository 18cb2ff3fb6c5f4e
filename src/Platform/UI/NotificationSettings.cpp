/*
 * Picks a settings program from the desktop's name and the programs installed, then starts it
 * detached. The choice depends only on the arguments of command; currentCommand supplies the real
 * environment and PATH lookup. Both isAvailable and open make that lookup afresh, so neither
 * relies on the other having been called.
 */
#include "Platform/UI/NotificationSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

bool desktopIs(const QStringList& desktops, std::initializer_list<const char*> names) {
    for (const QString& desktop : desktops) {
        for (const char* name : names) {
            if (desktop.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<NotificationSettingsCommand>
DesktopNotificationSettingsOpener::command(const QString& currentDesktop,
                                           const std::function<bool(const QString&)>& isInstalled) {
    // "ubuntu:GNOME" gives two names to match; an unset variable gives an empty list and so no
    // command.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList kcm{QStringLiteral("kcm_notifications")};
    if (desktopIs(desktops, {"KDE"})) {
        for (const char* program : {"systemsettings", "kcmshell6", "kcmshell5"}) {
            if (isInstalled(QString::fromLatin1(program)))
                return NotificationSettingsCommand{QString::fromLatin1(program), kcm};
        }
        // A KDE match ends the search: "KDE:GNOME" with none of these tools yields nothing, even
        // where gnome-control-center is installed.
        return std::nullopt;
    }
    // Unity and Budgie ship GNOME's settings app and usually also list GNOME; accept them alone too.
    if (desktopIs(desktops, {"GNOME", "Unity", "Budgie"})) {
        const QString program = QStringLiteral("gnome-control-center");
        if (isInstalled(program))
            return NotificationSettingsCommand{program, {QStringLiteral("notifications")}};
    }
    return std::nullopt;
}

namespace {

std::optional<NotificationSettingsCommand> currentCommand() {
    return DesktopNotificationSettingsOpener::command(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); });
}

} // namespace

bool DesktopNotificationSettingsOpener::isAvailable() const {
    return currentCommand().has_value();
}

bool DesktopNotificationSettingsOpener::open() {
    const auto found = currentCommand();
    if (!found)
        return false;
    // Detached, so the settings window outlives this application; true only means that the program
    // started.
    return QProcess::startDetached(found->program, found->arguments);
}
