/*
 * Keeps launch at login as one .desktop file: registering writes it, unregistering deletes it, and
 * the enabled state is read back from it on each call, so no copy in memory can go stale. The
 * three operations share one path helper and therefore agree on the location. Writing and removing
 * throw LoginItemError on failure, while the query just answers false when the file can't be read.
 */
#include "Platform/UI/LoginItem.h"

#include "Platform/Core/BoundedFile.h"
#include <QCoreApplication>
#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// One argument of an Exec line, quoted as the Desktop Entry Specification asks, then with its
// field-code and string-value escapes, in that order.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to become "", or it would vanish from the Exec line.
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    if (needsQuotes) {
        quoted += u'"';
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    // A single % starts a field code in an Exec line, so /opt/50%/app is written as /opt/50%%/app.
    quoted.replace(u'%', QStringLiteral("%%"));

    // The reader undoes the string escapes first and the quoting second, so backslashes added
    // above must be doubled here: a$b becomes "a\$b" after quoting and "a\\$b" in the file.
    QString escaped;
    for (QChar c : quoted) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString appId, QString executablePath,
                                             QString autostartDirectory)
    : m_appId(std::move(appId)), m_executablePath(std::move(executablePath)),
      m_directory(std::move(autostartDirectory)) {
    if (m_directory.isEmpty())
        m_directory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::filePath() const {
    return m_directory + u'/' + m_appId + QStringLiteral(".desktop");
}

void XdgAutostartLoginItem::registerItem() {
    if (!QDir().mkpath(m_directory))
        throw LoginItemError(
            QCoreApplication::translate("LoginItem", "Could not create the autostart folder “%1”.")
                .arg(m_directory));

    // One arg call with all three values substitutes them in a single pass; chained calls could
    // replace a "%1" that came in with the executable path.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vantrel\n"
                                         "Comment=%1\n"
                                         "Exec=%2\n"
                                         "Icon=%3\n"
                                         "Terminal=false\n"
                                         "Categories=Development;\n"
                                         "X-GNOME-Autostart-enabled=true\n"
                                         "StartupNotify=false\n")
                              .arg(QCoreApplication::translate("LoginItem", "Watch GitHub deployments"),
                                   execArgument(m_executablePath), m_appId);

    const QString path = filePath();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit renames it into place, so a failure at any
    // of these steps leaves an earlier entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
        throw LoginItemError(
            QCoreApplication::translate("LoginItem", "Could not write the login item “%1”: %2")
                .arg(path, file.errorString()));
}

void XdgAutostartLoginItem::unregisterItem() {
    const QString path = filePath();
    QFile file(path);
    // exists follows links and reports a dangling one as absent, hence the second test, which lets
    // the link itself be removed. With nothing there the call succeeds quietly, so it may be
    // repeated.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    if (!file.remove())
        throw LoginItemError(
            QCoreApplication::translate("LoginItem", "Could not remove the login item “%1”: %2")
                .arg(path, file.errorString()));
}

bool XdgAutostartLoginItem::isEnabled() const {
    // Not a regular file of a sane size (a FIFO would block the read): nothing a session manager
    // would start either.
    const BoundedFile::Result file = BoundedFile::read(filePath());
    if (file.status != BoundedFile::Result::Status::read)
        return false;
    bool inEntry = false;
    bool sawEntry = false;
    bool enabled = true;
    for (const QByteArray& rawLine : file.data.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            // Each group header switches the flag on or off, so a Hidden key under another group,
            // such as a desktop action, has no effect.
            inEntry = line == u"[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Values are compared exactly, in lower case. Nothing sets enabled back to true, so one
        // disabling key wins whatever follows it.
        if (key == u"Hidden" && value == u"true")
            enabled = false;
        if (key == u"X-GNOME-Autostart-enabled" && value == u"false")
            enabled = false;
    }
    // Session managers skip a file without the main group, so it starts nothing.
    return sawEntry && enabled;
}
