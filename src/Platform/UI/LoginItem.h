#pragma once
// Launch at login through an XDG autostart entry.

#include "Platform/Core/Errors.h"

#include <QString>

class LoginItemError : public AppError {
public:
    explicit LoginItemError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual void registerItem() = 0;   // throws LoginItemError
    virtual void unregisterItem() = 0; // throws LoginItemError
    virtual bool isEnabled() const = 0;
};

// $XDG_CONFIG_HOME/autostart/<appId>.desktop; enabled = present, not Hidden=true and not
// X-GNOME-Autostart-enabled=false.
class XdgAutostartLoginItem final : public LoginItem {
public:
    XdgAutostartLoginItem(QString appId, QString executablePath, QString autostartDirectory = {});
    void registerItem() override;
    void unregisterItem() override;
    bool isEnabled() const override;
    QString filePath() const;

private:
    QString m_appId;
    QString m_executablePath;
    QString m_directory;
};
