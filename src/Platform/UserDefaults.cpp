#include "Platform/UserDefaults.h"

#include "Platform/BoundedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWaitCondition>
#include <cstdio>

Q_LOGGING_CATEGORY(lcUserDefaults, "vantrel.userdefaults")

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

// Its own QSettings on the same file, used only on its one worker thread: QSettings objects on
// one file may be used from different threads, and they share the parsed file within the process.
class UserDefaults::BackgroundWriter {
public:
    explicit BackgroundWriter(QString filePath)
        : m_filePath(std::move(filePath)), m_key(QFileInfo(m_filePath).absoluteFilePath()) {
        m_pool.setMaxThreadCount(1);
        QMutexLocker lock(&registryMutex());
        registry().insert(m_key, this);
    }
    ~BackgroundWriter() {
        waitUntilIdle();
        QMutexLocker lock(&registryMutex());
        registry().remove(m_key, this);
    }

    // A new instance reads the file as every write already handed over in this process left it.
    static void waitForWritesTo(const QString& filePath) {
        const QString key = QFileInfo(filePath).absoluteFilePath();
        QMutexLocker lock(&registryMutex());
        for (auto it = registry().constFind(key); it != registry().cend() && it.key() == key; ++it)
            it.value()->waitUntilIdle();
    }

    void enqueue(const QString& key, const QVariant& value) {
        QMutexLocker lock(&m_mutex);
        m_pending.insert(key, value); // a newer value for the key replaces one not yet stored
        if (m_busy)
            return;
        m_busy = true;
        m_pool.start([this] { drain(); });
    }

    std::optional<QVariant> pending(const QString& key) {
        QMutexLocker lock(&m_mutex);
        const auto it = m_pending.constFind(key);
        if (it == m_pending.cend())
            return std::nullopt;
        return *it;
    }

    void waitUntilIdle() {
        QMutexLocker lock(&m_mutex);
        while (m_busy)
            m_idle.wait(&m_mutex);
    }

private:
    void drain() {
        QSettings settings(m_filePath, QSettings::IniFormat);
        settings.setAtomicSyncRequired(true);
        QMutexLocker lock(&m_mutex);
        while (!m_pending.isEmpty()) {
            // Handed to the shared parsed file under the lock, so a read never falls between the
            // pending value and the stored one.
            bool changed = false;
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
                changed = store(settings, it.key(), it.value()) || changed;
            m_pending.clear();
            lock.unlock();
            if (changed)
                syncOrWarn(settings, m_filePath);
            lock.relock();
        }
        m_busy = false;
        m_idle.wakeAll();
    }

    static QMutex& registryMutex() {
        static QMutex mutex;
        return mutex;
    }
    static QMultiHash<QString, BackgroundWriter*>& registry() {
        static auto* const writers = new QMultiHash<QString, BackgroundWriter*>; // outlives every instance
        return *writers;
    }

    const QString m_filePath;
    const QString m_key;
    QMutex m_mutex;
    QWaitCondition m_idle;
    QHash<QString, QVariant> m_pending;
    bool m_busy = false;
    QThreadPool m_pool; // last: its destructor joins the worker before the rest goes
};

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath),
      m_settings(std::make_unique<QSettings>(readableSettingsPath(filePath), QSettings::IniFormat)),
      m_background(std::make_unique<BackgroundWriter>(m_settings->fileName())) {
    // Sync through a temporary file and a rename, or not at all: a crash mid-write must not
    // leave half a preferences file.
    m_settings->setAtomicSyncRequired(true);
    BackgroundWriter::waitForWritesTo(filePath);
    clearAbandonedLock(filePath);
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vantrel/Vantrel.conf");
}

QVariant UserDefaults::object(const QString& key) const {
    if (auto pending = m_background->pending(key))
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
    const QVariant value = m_background->pending(key).value_or(m_settings->value(key));
    if (value.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    m_background->waitUntilIdle();
    if (store(*m_settings, key, value))
        syncOrWarn(*m_settings, m_filePath);
}

void UserDefaults::remove(const QString& key) {
    set(key, QVariant());
}

void UserDefaults::setInBackground(const QString& key, const QVariant& value) {
    m_background->enqueue(key, value);
}

void UserDefaults::waitForBackgroundWrites() const {
    m_background->waitUntilIdle();
}
