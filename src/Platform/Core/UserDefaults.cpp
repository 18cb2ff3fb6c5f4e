#include "Platform/Core/UserDefaults.h"

#include "Platform/Core/BackgroundWriter.h"
#include "Platform/Core/Logging.h"

#include "Platform/Core/BoundedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>

namespace {

// What a fresh process reads back from the INI text for a value written here. Within one
// process QSettings hands back the typed value it was given, which would let a reader that
// only ever ran in-process pass while it fails after a restart; normalising every read to the
// on-disk form makes both behave alike.
QVariant iniReadBack(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QVariantList:
        // A one-element QVariantList is written as a typed @Variant and keeps its type.
        if (value.toList().size() == 1)
            return value;
        Q_FALLTHROUGH();
    case QMetaType::QStringList: {
        // Written as "a, b": an empty list becomes @Invalid() and a single element a plain string.
        const QStringList list = value.toStringList();
        if (list.isEmpty())
            return {};
        if (list.size() == 1)
            return list.first();
        return list;
    }
    default:
        return value;
    }
}

// QSettings serialises writers through "<file>.lock" and takes a lock whose owner it cannot read
// for a live one during 30 s. A process killed between creating that file and writing its PID
// into it leaves it empty, and the first write here would then hold the main thread that long.
void clearAbandonedLock(const QString& filePath) {
    const QString lockPath = filePath + QStringLiteral(".lock");
    // Nearly always there is none; taking and dropping the lock (a file written, its owner's boot
    // id read, the file removed) would cost every launch a millisecond for nothing.
    if (!QFileInfo::exists(lockPath))
        return;
    QLockFile lock(lockPath);
    lock.setStaleLockTime(2000);
    if (lock.tryLock(3000))
        lock.unlock();
}

// Stores a value unless the file already reads back the same; true when something changed.
bool store(QSettings& settings, const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        if (!settings.contains(key))
            return false;
        settings.remove(key);
        return true;
    }
    if (settings.contains(key) && iniReadBack(settings.value(key)) == iniReadBack(value))
        return false;
    settings.setValue(key, value);
    return true;
}

// QSettings reads the whole file, and blocks on a FIFO for good. Anything but a regular file
// within the cap is moved aside (kept for the user to look at), so the preferences start empty as
// from a corrupt file and the next write puts a real file in its place. When it cannot be moved,
// nothing is read and the writes fail with a warning.
QString readableSettingsPath(const QString& filePath) {
    if (BoundedFile::isAbsentOrReadable(filePath))
        return filePath;
    const QString aside = filePath + QStringLiteral(".unreadable");
    if (::rename(QFile::encodeName(filePath).constData(), QFile::encodeName(aside).constData()) == 0) {
        qCWarning(lcUserDefaults) << "The preferences file" << filePath << "could not be read; moved to"
                                  << aside;
        return filePath;
    }
    qCWarning(lcUserDefaults) << "The preferences file" << filePath << "can neither be read nor moved aside";
    return QString();
}

void syncOrWarn(QSettings& settings, const QString& filePath) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcUserDefaults) << "Could not write the preferences file" << filePath;
}

} // namespace

// The values handed to the background writer and not yet in the file. Reads look here first;
// the writer moves them into the shared parsed file under the lock, so a read never falls
// between the pending value and the stored one.
struct UserDefaults::Pending {
    QMutex mutex;
    QHash<QString, QVariant> values;

    std::optional<QVariant> value(const QString& key) {
        QMutexLocker lock(&mutex);
        const auto it = values.constFind(key);
        if (it == values.cend())
            return std::nullopt;
        return *it;
    }
};

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath),
      m_settings(std::make_unique<QSettings>(readableSettingsPath(filePath), QSettings::IniFormat)),
      m_pending(std::make_shared<Pending>()) {
    // Sync through a temporary file and a rename, or not at all: a crash mid-write must not
    // leave half a preferences file.
    m_settings->setAtomicSyncRequired(true);
    // A new instance reads the file as every write already handed over in this process left it.
    BackgroundWriter::waitUntilIdle(filePath);
    clearAbandonedLock(filePath);
}

UserDefaults::~UserDefaults() {
    BackgroundWriter::waitUntilIdle(m_filePath);
}

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vantrel/Vantrel.conf");
}

QVariant UserDefaults::object(const QString& key) const {
    if (auto pending = m_pending->value(key))
        return iniReadBack(*pending);
    return iniReadBack(m_settings->value(key));
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.metaType().id() != QMetaType::QString)
        return false;
    const QString text = value.toString().trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    return isNumber && number != 0;
}

QStringList UserDefaults::stringArray(const QString& key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return {value.toString()};
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return value.toStringList();
    default:
        return {};
    }
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant value = m_pending->value(key).value_or(m_settings->value(key));
    if (value.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    BackgroundWriter::waitUntilIdle(m_filePath);
    if (store(*m_settings, key, value))
        syncOrWarn(*m_settings, m_filePath);
}

void UserDefaults::remove(const QString& key) {
    set(key, QVariant());
}

void UserDefaults::setInBackground(const QString& key, const QVariant& value) {
    {
        QMutexLocker lock(&m_pending->mutex);
        m_pending->values.insert(key, value); // a newer value for the key replaces one not yet stored
    }
    // To the file the preferences were read from: none when it could not be read or moved aside.
    BackgroundWriter::enqueue(m_filePath, this, [filePath = m_settings->fileName(), pending = m_pending] {
        // Its own QSettings on the same file: they share the parsed file within the process.
        QSettings settings(filePath, QSettings::IniFormat);
        settings.setAtomicSyncRequired(true);
        bool changed = false;
        {
            QMutexLocker lock(&pending->mutex);
            for (auto it = pending->values.cbegin(); it != pending->values.cend(); ++it)
                changed = store(settings, it.key(), it.value()) || changed;
            pending->values.clear();
        }
        if (changed)
            syncOrWarn(settings, filePath);
    });
}
