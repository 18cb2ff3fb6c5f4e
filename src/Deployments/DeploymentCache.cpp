#include "Deployments/DeploymentCache.h"

#include "Platform/Json.h"
#include "Platform/Url.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWaitCondition>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The cache is written by hand rather than through QJsonObject: building a JSON object per
// snapshot made a large list take most of a second. The output is exactly what
// DeploymentSnapshot::toJson gives, written compactly (the tests hold the two together).

void appendEscaped(char*& p, char16_t c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case u'"':
        *p++ = '\\';
        *p++ = '"';
        return;
    case u'\\':
        *p++ = '\\';
        *p++ = '\\';
        return;
    case u'\b':
        *p++ = '\\';
        *p++ = 'b';
        return;
    case u'\f':
        *p++ = '\\';
        *p++ = 'f';
        return;
    case u'\n':
        *p++ = '\\';
        *p++ = 'n';
        return;
    case u'\r':
        *p++ = '\\';
        *p++ = 'r';
        return;
    case u'\t':
        *p++ = '\\';
        *p++ = 't';
        return;
    default:
        break;
    }
    if (c < 0x20) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = hex[c >> 4];
        *p++ = hex[c & 0xf];
        return;
    }
    *p++ = char(c);
}

void appendString(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    // At most six bytes per UTF-16 unit (\u00XX; UTF-8 needs three), plus the quotes.
    out.resize(start + 2 + text.size() * 6);
    char* p = out.data() + start;
    *p++ = '"';
    const char16_t* it = text.utf16();
    const char16_t* const end = it + text.size();
    while (it < end) {
        if (*it < 0x80) {
            appendEscaped(p, *it++);
            continue;
        }
        // A run outside ASCII is converted in one go, so surrogate pairs stay together. An
        // unpaired surrogate (Qt reads GitHub's "\ud800" into one) has no UTF-8 form: it is
        // escaped as QJsonDocument does, or toUtf8 would write "?" in its place.
        const char16_t* runEnd = it;
        while (runEnd < end && *runEnd >= 0x80) {
            if (QChar::isHighSurrogate(*runEnd) && runEnd + 1 < end && QChar::isLowSurrogate(runEnd[1]))
                runEnd += 2;
            else if (QChar::isSurrogate(*runEnd))
                break;
            else
                ++runEnd;
        }
        if (runEnd == it) {
            static constexpr char hex[] = "0123456789abcdef";
            const char16_t c = *it++;
            *p++ = '\\';
            *p++ = 'u';
            *p++ = hex[c >> 12];
            *p++ = hex[(c >> 8) & 0xf];
            *p++ = hex[(c >> 4) & 0xf];
            *p++ = hex[c & 0xf];
            continue;
        }
        const QByteArray utf8 = QStringView(it, runEnd).toUtf8();
        std::memcpy(p, utf8.constData(), size_t(utf8.size()));
        p += utf8.size();
        it = runEnd;
    }
    *p++ = '"';
    out.resize(p - out.constData());
}

void appendNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null"); // as QJsonDocument writes it
        return;
    }
    char buffer[32];
    std::to_chars_result result;
    // Whole seconds read better as integers than in the exponent form to_chars may pick.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        result = std::to_chars(buffer, buffer + sizeof buffer, qint64(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// Neighbouring snapshots mostly share their URLs; encoding a URL costs far more than comparing.
class UrlText {
public:
    const QString& operator()(const QUrl& url) {
        if (!m_valid || url != m_url) {
            m_url = url;
            m_text = Url::absoluteString(url);
            m_valid = true;
        }
        return m_text;
    }

private:
    QUrl m_url;
    QString m_text;
    bool m_valid = false;
};

} // namespace

QByteArray DeploymentCachePayload::encode() const {
    QByteArray out;
    out.reserve(64 + deployments.size() * 600);
    UrlText repositoryURL, logURL, environmentURL;
    out.append("{\"deployments\":[");
    bool first = true;
    for (const DeploymentSnapshot& s : deployments) {
        if (!first)
            out.append(',');
        first = false;
        out.append("{\"id\":");
        appendString(out, s.id);
        out.append(",\"repositoryNodeID\":");
        appendString(out, s.repositoryNodeID);
        out.append(",\"repositoryName\":");
        appendString(out, s.repositoryName);
        out.append(",\"repositoryURL\":");
        appendString(out, repositoryURL(s.repositoryURL));
        out.append(",\"environment\":");
        appendString(out, s.environment);
        if (s.refName) {
            out.append(",\"refName\":");
            appendString(out, *s.refName);
        }
        out.append(",\"commitOID\":");
        appendString(out, s.commitOID);
        if (s.creatorLogin) {
            out.append(",\"creatorLogin\":");
            appendString(out, *s.creatorLogin);
        }
        out.append(",\"state\":");
        appendString(out, DeploymentStates::rawValue(s.state));
        out.append(",\"createdAt\":");
        appendNumber(out, s.createdAt.timeIntervalSinceReferenceDate());
        out.append(",\"updatedAt\":");
        appendNumber(out, s.updatedAt.timeIntervalSinceReferenceDate());
        if (s.statusDescription) {
            out.append(",\"statusDescription\":");
            appendString(out, *s.statusDescription);
        }
        if (s.logURL) {
            out.append(",\"logURL\":");
            appendString(out, logURL(*s.logURL));
        }
        if (s.environmentURL) {
            out.append(",\"environmentURL\":");
            appendString(out, environmentURL(*s.environmentURL));
        }
        out.append('}');
    }
    out.append("],\"savedAt\":");
    appendNumber(out, savedAt.timeIntervalSinceReferenceDate());
    out.append('}');
    return out;
}

DeploymentCachePayload DeploymentCachePayload::decode(const QByteArray& data) {
    const Json::ObjectReader root(Json::parseObject(data));
    DeploymentCachePayload payload;
    const QJsonArray array = root.array("deployments"_L1);
    payload.deployments.reserve(array.size());
    UrlMemo urls;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            throw DecodingError(root.pathOf(i, "deployments"_L1), QStringLiteral("expected an object"));
        // The element's path is only built when it fails: thousands of snapshots load at start.
        try {
            payload.deployments.append(DeploymentSnapshot::fromJson(element.toObject(), {}, urls));
        } catch (const DecodingError& error) {
            throw DecodingError(root.pathOf(i, "deployments"_L1) + u'.' + error.keyPath(), error.reason());
        }
    }
    payload.savedAt = root.date("savedAt"_L1);
    return payload;
}

namespace {

void writeFile(const QString& filePath, const DeploymentCachePayload& payload) {
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(directory))
        throw DeploymentCacheError(
            QCoreApplication::translate("DeploymentCache", "The folder “%1” could not be created.")
                .arg(directory));
    const QByteArray data = payload.encode();
    // A reader sees the old file or the new one, never a part: QSaveFile renames on commit and
    // drops its temporary file when anything fails.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw DeploymentCacheError(file.errorString());
    if (file.write(data) != data.size())
        throw DeploymentCacheError(file.errorString());
    if (!file.commit())
        throw DeploymentCacheError(file.errorString());
}

// One thread for every cache write in the process: writes to one file must not overtake each
// other, and a second thread would only compete for the same disk.
QThreadPool& writerPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }(); // never destroyed: every cache waits for its own writes before it goes
    return *pool;
}

} // namespace

// The payload waiting to be written and whether the worker is busy with this file. The payload
// is a value whose Qt containers are implicitly shared: the main thread detaches on its next
// write, so the worker reads a list nobody changes under it.
class JSONDeploymentCache::Writer {
public:
    explicit Writer(QString filePath) : m_filePath(std::move(filePath)) {}

    static std::shared_ptr<Writer> forFile(const QString& filePath) {
        static QMutex mutex;
        static QHash<QString, std::weak_ptr<Writer>> writers;
        const QString key = QFileInfo(filePath).absoluteFilePath();
        QMutexLocker lock(&mutex);
        auto it = writers.find(key);
        if (it != writers.end()) {
            if (auto writer = it->lock())
                return writer;
        }
        // Entries of files nobody writes any more are dropped as they are met.
        for (auto dead = writers.begin(); dead != writers.end();)
            dead = dead->expired() ? writers.erase(dead) : std::next(dead);
        auto writer = std::make_shared<Writer>(filePath);
        writers.insert(key, writer);
        return writer;
    }

    void enqueue(const std::shared_ptr<Writer>& self, const DeploymentCachePayload& payload) {
        QMutexLocker lock(&m_mutex);
        m_pending = payload;
        if (m_busy)
            return; // the running worker picks it up
        m_busy = true;
        writerPool().start([self] { self->drain(); });
    }

    void waitUntilIdle() {
        QMutexLocker lock(&m_mutex);
        while (m_busy)
            m_idle.wait(&m_mutex);
    }

    std::optional<QString> lastError() {
        QMutexLocker lock(&m_mutex);
        return m_lastError;
    }

private:
    void drain() {
        QMutexLocker lock(&m_mutex);
        while (m_pending) {
            std::optional<DeploymentCachePayload> payload = std::move(m_pending);
            m_pending.reset();
            lock.unlock();
            std::optional<QString> error;
            try {
                writeFile(m_filePath, *payload);
            } catch (...) {
                error = errorDescription(std::current_exception());
            }
            payload.reset(); // the last reference may be ours: free it here, not under the lock
            lock.relock();
            m_lastError = std::move(error);
        }
        m_busy = false;
        m_idle.wakeAll();
    }

    const QString m_filePath;
    QMutex m_mutex;
    QWaitCondition m_idle;
    std::optional<DeploymentCachePayload> m_pending;
    bool m_busy = false;
    std::optional<QString> m_lastError;
};

JSONDeploymentCache::JSONDeploymentCache(std::optional<QString> filePath)
    : m_filePath(filePath ? std::move(*filePath) : defaultFilePath()), m_writer(Writer::forFile(m_filePath)) {
}

JSONDeploymentCache::~JSONDeploymentCache() {
    m_writer->waitUntilIdle();
}

QString JSONDeploymentCache::defaultFilePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without HOME Qt has no answer; the XDG default keeps the cache out of the working directory.
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share"_L1;
    return base + "/Vantrel/deployments.json"_L1;
}

std::optional<DeploymentCachePayload> JSONDeploymentCache::load() {
    m_writer->waitUntilIdle();
    if (!QFileInfo::exists(m_filePath))
        return std::nullopt;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw DeploymentCacheError(file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DeploymentCacheError(file.errorString());
    return DeploymentCachePayload::decode(data);
}

void JSONDeploymentCache::save(const DeploymentCachePayload& payload) {
    m_writer->waitUntilIdle();
    writeFile(m_filePath, payload);
}

void JSONDeploymentCache::saveInBackground(const DeploymentCachePayload& payload) {
    m_writer->enqueue(m_writer, payload);
}

void JSONDeploymentCache::waitForBackgroundWrites() const {
    m_writer->waitUntilIdle();
}

std::optional<QString> JSONDeploymentCache::lastBackgroundError() const {
    return m_writer->lastError();
}
