#include "Platform/UserDefaults.h"

#include <QLockFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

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
    QLockFile lock(filePath + QStringLiteral(".lock"));
    lock.setStaleLockTime(2000);
    if (lock.tryLock(3000))
        lock.unlock();
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    // Sync through a temporary file and a rename, or not at all: a crash mid-write must not
    // leave half a preferences file.
    m_settings->setAtomicSyncRequired(true);
    clearAbandonedLock(filePath);
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vantrel/Vantrel.conf");
}

QVariant UserDefaults::object(const QString& key) const {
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
    const QVariant value = m_settings->value(key);
    if (value.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    if (m_settings->contains(key) && iniReadBack(m_settings->value(key)) == iniReadBack(value))
        return;
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcUserDefaults) << "Could not write the preferences file" << m_filePath;
}

void UserDefaults::remove(const QString& key) {
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcUserDefaults) << "Could not write the preferences file" << m_filePath;
}
