#pragma once
// The user's preferences: an INI file at $XDG_CONFIG_HOME/Vantrel/Vantrel.conf. INI keeps no
// types across processes, so the reading rules for booleans and lists live here.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

class UserDefaults {
public:
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    static QString standardFilePath();

    // Keys are dotted names ("github.accounts"); letters, digits, '.', '_' and '-' appear in the
    // file verbatim, '/' would open a group.

    // Invalid when the key is absent. Always the form a fresh process reads back: booleans and
    // numbers as text, a one-element list as a plain string.
    QVariant object(const QString& key) const;
    // "true"/"false" text as written by another process; absent or unreadable → false.
    bool boolValue(const QString& key) const;
    // A plain string reads as a one-element array; absent or anything else → empty.
    QStringList stringArray(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Writes at once (atomically); setting the value already stored writes nothing, and an
    // invalid value removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // The same as set, with the file written on the background writer: for values whose write
    // would hold the caller too long (an INI file is rewritten whole). Reads see the value at
    // once; set, remove and a new instance on the file wait for it first, so no write overtakes
    // another.
    void setInBackground(const QString& key, const QVariant& value);

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};
