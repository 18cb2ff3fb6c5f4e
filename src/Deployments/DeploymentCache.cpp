#include "Deployments/DeploymentCache.h"

#include "Platform/BoundedFile.h"

#include "Platform/Json.h"
#include "Platform/JsonReader.h"
#include "Platform/Url.h"
#include "Platform/UrlMemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The cache is written by hand rather than through QJsonObject: building a JSON object per
// snapshot made a large list take most of a second. The output is exactly what
// DeploymentSnapshot::toJson gives, written compactly (the tests hold the two together).
// Text goes straight into the buffer through a cursor: QByteArray::append checks, and may grow,
// the array for every piece, and a file is tens of thousands of short pieces.
class JsonWriter {
public:
    explicit JsonWriter(qsizetype expectedSize) {
        m_out.resize(std::max<qsizetype>(expectedSize, 256));
        m_p = m_out.data();
        m_end = m_p + m_out.size();
    }

    QByteArray finish() && {
        m_out.resize(m_p - m_out.constData());
        return std::move(m_out);
    }

    template <std::size_t N> void literal(const char (&text)[N]) {
        room(N - 1);
        std::memcpy(m_p, text, N - 1);
        m_p += N - 1;
    }

    void character(char c) {
        room(1);
        *m_p++ = c;
    }

    void string(QStringView text) {
        // At most six bytes per UTF-16 unit (\u00XX; UTF-8 needs three), plus the quotes.
        room(2 + text.size() * 6);
        char* p = m_p;
        *p++ = '"';
        const char16_t* it = text.utf16();
        const char16_t* const end = it + text.size();
        while (it < end) {
            // Most text is plain ASCII: copied four units at a time while none needs care.
            while (end - it >= 4) {
                std::uint64_t units;
                std::memcpy(&units, it, sizeof units);
                if (!plainAscii(units))
                    break;
                for (int i = 0; i < 4; ++i)
                    p[i] = char(it[i]);
                p += 4;
                it += 4;
            }
            while (it < end && *it >= 0x20 && *it < 0x80 && *it != u'"' && *it != u'\\')
                *p++ = char(*it++);
            if (it == end)
                break;
            if (*it < 0x80) {
                escape(p, *it++);
                continue;
            }
            // A run outside ASCII is converted in one go, so surrogate pairs stay together. An
            // unpaired surrogate (Qt reads GitHub's "\ud800" into one) has no UTF-8 form: it is
            // escaped as QJsonDocument does, or the conversion would write "?" in its place.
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
                const char16_t c = *it++;
                *p++ = '\\';
                *p++ = 'u';
                *p++ = hexDigits[c >> 12];
                *p++ = hexDigits[(c >> 8) & 0xf];
                *p++ = hexDigits[(c >> 4) & 0xf];
                *p++ = hexDigits[c & 0xf];
                continue;
            }
            const QByteArray utf8 = QStringView(it, runEnd).toUtf8();
            std::memcpy(p, utf8.constData(), size_t(utf8.size()));
            p += utf8.size();
            it = runEnd;
        }
        *p++ = '"';
        m_p = p;
    }

    void number(double value) {
        room(32);
        if (!std::isfinite(value)) {
            std::memcpy(m_p, "null", 4); // as QJsonDocument writes it
            m_p += 4;
            return;
        }
        // Whole seconds read better as integers than in the exponent form to_chars may pick.
        if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
            m_p = std::to_chars(m_p, m_end, qint64(value)).ptr;
        else
            m_p = std::to_chars(m_p, m_end, value).ptr;
    }

private:
    static constexpr char hexDigits[] = "0123456789abcdef";

    // Four UTF-16 units, each printable ASCII and neither '"' nor '\\'.
    static bool plainAscii(std::uint64_t units) {
        constexpr std::uint64_t ones = 0x0001000100010001ULL;
        constexpr std::uint64_t highs = 0x8000800080008000ULL;
        if (units & 0xff80ff80ff80ff80ULL)
            return false; // a unit of 0x80 or more
        // With every unit below 0x80, a borrow into a unit's top bit marks one below the bound,
        // and a zero after the xor marks the character.
        const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
        return !(below(units, 0x20) | below(units ^ (ones * '"'), 1) | below(units ^ (ones * '\\'), 1));
    }

    static void escape(char*& p, char16_t c) {
        static constexpr char shortForms[] = "btn\0fr"; // \b \t \n, no \v, \f \r
        switch (c) {
        case u'"':
        case u'\\':
            *p++ = '\\';
            *p++ = char(c);
            return;
        case u'\b':
        case u'\t':
        case u'\n':
        case u'\f':
        case u'\r':
            *p++ = '\\';
            *p++ = shortForms[c - u'\b'];
            return;
        default:
            break;
        }
        if (c < 0x20) {
            std::memcpy(p, "\\u00", 4);
            p[4] = hexDigits[c >> 4];
            p[5] = hexDigits[c & 0xf];
            p += 6;
            return;
        }
        *p++ = char(c);
    }

    void room(qsizetype bytes) {
        if (m_end - m_p >= bytes)
            return;
        const qsizetype used = m_p - m_out.constData();
        m_out.resize(std::max(m_out.size() * 2, used + bytes));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    QByteArray m_out;
    char* m_p = nullptr;
    char* m_end = nullptr;
};

// The snapshots of one repository share their URL values (the decoders hand out copies of one
// QUrl), and writing a URL out costs far more than recognising a copy: each shared value is
// written once. The payload keeps every value alive while it is encoded, so no address is reused.
class UrlText {
public:
    const QString& operator()(const QUrl& url) {
        const void* const identity = const_cast<QUrl&>(url).data_ptr();
        auto it = m_known.find(identity);
        if (it == m_known.end())
            it = m_known.insert(identity, Url::absoluteString(url));
        return *it;
    }

private:
    QHash<const void*, QString> m_known;
};

} // namespace

QByteArray DeploymentCachePayload::encode() const {
    // A saved snapshot takes 400 to 700 bytes.
    JsonWriter out(64 + deployments.size() * 640);
    UrlText urlText;
    out.literal("{\"deployments\":[");
    bool first = true;
    for (const DeploymentSnapshot& s : deployments) {
        if (!first)
            out.character(',');
        first = false;
        out.literal("{\"id\":");
        out.string(s.id);
        out.literal(",\"repositoryNodeID\":");
        out.string(s.repositoryNodeID);
        out.literal(",\"repositoryName\":");
        out.string(s.repositoryName);
        out.literal(",\"repositoryURL\":");
        out.string(urlText(s.repositoryURL));
        out.literal(",\"environment\":");
        out.string(s.environment);
        if (s.refName) {
            out.literal(",\"refName\":");
            out.string(*s.refName);
        }
        out.literal(",\"commitOID\":");
        out.string(s.commitOID);
        if (s.creatorLogin) {
            out.literal(",\"creatorLogin\":");
            out.string(*s.creatorLogin);
        }
        out.literal(",\"state\":");
        out.string(DeploymentStates::rawValue(s.state));
        out.literal(",\"createdAt\":");
        out.number(s.createdAt.timeIntervalSinceReferenceDate());
        out.literal(",\"updatedAt\":");
        out.number(s.updatedAt.timeIntervalSinceReferenceDate());
        if (s.statusDescription) {
            out.literal(",\"statusDescription\":");
            out.string(*s.statusDescription);
        }
        if (s.logURL) {
            // One job's log: no other snapshot has it.
            out.literal(",\"logURL\":");
            out.string(Url::absoluteString(*s.logURL));
        }
        if (s.environmentURL) {
            out.literal(",\"environmentURL\":");
            out.string(urlText(*s.environmentURL));
        }
        out.character('}');
    }
    out.literal("],\"savedAt\":");
    out.number(savedAt.timeIntervalSinceReferenceDate());
    out.character('}');
    return std::move(out).finish();
}

namespace {

// The cache is read straight into snapshots as well: parsing a large file into a QJsonDocument
// first took longer than everything else the load does. The rules are DeploymentSnapshot::fromJson's
// (required keys, optional = absent or null, unknown keys ignored), and so are the key paths and
// the wording of every failure.
class SnapshotListReader {
public:
    SnapshotListReader(Json::Reader& in, QByteArrayView text) : m_in(in), m_text(text) {}

    QList<DeploymentSnapshot> readList() {
        requireType(Json::Reader::Type::array, "deployments"_L1, "an array");
        m_in.beginArray();
        if (auto list = readInParts())
            return *std::move(list);
        return *readRun(-1);
    }

private:
    // The elements from here to the array's end, or to the element that starts at `stop` (then
    // nullopt if none starts exactly there).
    std::optional<QList<DeploymentSnapshot>> readRun(qsizetype stop) {
        QList<DeploymentSnapshot> list;
        // Room for about what the run holds (a saved snapshot takes 300 bytes or more), so the
        // list is not regrown and copied a dozen times on the way; room never written to costs
        // address space, not memory.
        list.reserve((stop < 0 ? m_in.remaining() : stop - m_in.offset()) / 300);
        for (qsizetype i = 0;; ++i) {
            if (!m_in.nextElement())
                return stop < 0 ? std::optional(std::move(list)) : std::nullopt;
            if (m_in.peek() != Json::Reader::Type::object)
                throw DecodingError(Json::indexPath(u"deployments"_s, i),
                                    QStringLiteral("expected an object"));
            if (stop >= 0 && m_in.offset() >= stop)
                return m_in.offset() == stop ? std::optional(std::move(list)) : std::nullopt;
            m_index = i;
            list.append(readSnapshot());
        }
    }

    // A large list is read in up to four parts side by side: a part starts where the compact
    // text has },{" and counts only if the one before it ended exactly there, which
    // proves the place an element boundary. Any failure, or a seam that does not hold, and the
    // list is read again in one go from the start, so what is returned or thrown is always what
    // reading in one go gives, key paths and all.
    std::optional<QList<DeploymentSnapshot>> readInParts() {
        static constexpr qsizetype partBytes = 128 * 1024;
        const qsizetype workers = std::max(1u, std::thread::hardware_concurrency());
        const qsizetype parts = std::min({qsizetype(4), workers, m_in.remaining() / partBytes});
        if (parts < 2)
            return std::nullopt;
        const qsizetype start = m_in.offset();
        std::vector<qsizetype> seams; // where parts 1... start
        for (qsizetype i = 1; i < parts; ++i) {
            const qsizetype from =
                std::max(start + m_in.remaining() * i / parts, seams.empty() ? start : seams.back() + 1);
            const qsizetype at = m_text.indexOf("},{\""_ba, from);
            if (at < 0)
                break;
            seams.push_back(at + 2);
        }
        if (seams.empty())
            return std::nullopt;

        const Json::Reader begin = m_in;
        std::vector<Json::Reader> readers;
        readers.push_back(begin);
        for (const qsizetype seam : seams)
            readers.push_back(begin.resumedAt(seam));
        std::vector<std::optional<QList<DeploymentSnapshot>>> runs(readers.size());
        const auto readPart = [&](size_t i) {
            SnapshotListReader part(readers[i], m_text);
            runs[i] = part.readRun(i + 1 < readers.size() ? seams[i] : -1);
        };
        std::vector<std::future<void>> others;
        bool failed = false;
        try {
            for (size_t i = 1; i < readers.size(); ++i) {
                try {
                    others.push_back(std::async(std::launch::async, readPart, i));
                } catch (const std::system_error&) {
                    readPart(i); // no thread to spare
                }
            }
            readPart(0);
        } catch (const DecodingError&) {
            failed = true;
        }
        for (auto& other : others) {
            try {
                other.get();
            } catch (const DecodingError&) {
                failed = true;
            }
        }
        if (failed || std::any_of(runs.begin(), runs.end(), [](const auto& run) { return !run; }))
            return std::nullopt; // reading in one go, from where this reader still is, says what is wrong
        m_in = readers.back();   // past the array
        QList<DeploymentSnapshot> list = *std::move(runs.front());
        qsizetype total = 0;
        for (const auto& run : runs)
            total += run->size();
        list.reserve(total);
        for (size_t i = 1; i < runs.size(); ++i)
            std::move(runs[i]->begin(), runs[i]->end(), std::back_inserter(list));
        return list;
    }

    QString pathOf(QLatin1StringView key) const {
        if (m_index < 0)
            return key;
        return Json::indexPath(u"deployments"_s, m_index) + u'.' + key;
    }

    [[noreturn]] void mismatch(QLatin1StringView key, const char* expected, Json::Reader::Type found) const {
        throw DecodingError(pathOf(key),
                            QStringLiteral("expected %1, found %2")
                                .arg(QLatin1StringView(expected), Json::Reader::typeName(found)));
    }

    // A required value: present, not null, of the type.
    void requireType(Json::Reader::Type type, QLatin1StringView key, const char* expected) {
        const auto found = m_in.peek();
        if (found == Json::Reader::Type::null)
            throw DecodingError(pathOf(key), QStringLiteral("required value is null"));
        if (found != type)
            mismatch(key, expected, found);
    }

    QString requiredString(QLatin1StringView key, Json::Reader::StringMemo& memo) {
        requireType(Json::Reader::Type::string, key, "a string");
        return m_in.string(memo);
    }

    QString requiredString(QLatin1StringView key) {
        requireType(Json::Reader::Type::string, key, "a string");
        return m_in.string();
    }

    std::optional<QString> optionalString(QLatin1StringView key, Json::Reader::StringMemo* memo = nullptr) {
        const auto found = m_in.peek();
        if (found == Json::Reader::Type::null) {
            m_in.skipNull();
            return std::nullopt;
        }
        if (found != Json::Reader::Type::string)
            mismatch(key, "a string", found);
        return memo ? m_in.string(*memo) : m_in.string();
    }

    QUrl checkedUrl(QLatin1StringView key, std::optional<QUrl> url) const {
        if (!url)
            throw DecodingError(pathOf(key), QStringLiteral("invalid URL"));
        return *std::move(url);
    }

    Date date(QLatin1StringView key) {
        requireType(Json::Reader::Type::number, key, "a number");
        return Date(m_in.number());
    }

    DeploymentState readState() {
        requireType(Json::Reader::Type::string, "state"_L1, "a string");
        // The nine raw words, compared as they stand in the file; anything with an escape is
        // decoded first.
        static const auto words = [] {
            std::array<QByteArray, DeploymentStates::allCases.size()> list;
            for (size_t i = 0; i < list.size(); ++i)
                list[i] = DeploymentStates::rawValue(DeploymentStates::allCases[i]).toLatin1();
            return list;
        }();
        const QByteArrayView raw = m_in.rawString();
        for (size_t i = 0; i < words.size(); ++i)
            if (raw == words[i])
                return DeploymentStates::allCases[i];
        const QString text = Json::Reader::decodeRaw(raw);
        if (const auto state = DeploymentStates::fromRawValue(text))
            return *state;
        throw DecodingError(pathOf("state"_L1), QStringLiteral("unknown state “%1”").arg(text));
    }

    enum class Key {
        id,
        repositoryNodeID,
        repositoryName,
        repositoryURL,
        environment,
        refName,
        commitOID,
        creatorLogin,
        state,
        createdAt,
        updatedAt,
        statusDescription,
        logURL,
        environmentURL,
        other
    };

    // In the order of Key.
    static constexpr std::string_view keyNames[] = {
        "id",        "repositoryNodeID",  "repositoryName", "repositoryURL",  "environment",
        "refName",   "commitOID",         "creatorLogin",   "state",          "createdAt",
        "updatedAt", "statusDescription", "logURL",         "environmentURL",
    };

    static Key keyOf(QByteArrayView key) {
        // The length rules out nearly every other key before a byte is compared.
        const std::string_view name(key.data(), size_t(key.size()));
        for (size_t i = 0; i < std::size(keyNames); ++i)
            if (keyNames[i] == name)
                return Key(i);
        return Key::other;
    }

    DeploymentSnapshot readSnapshot() {
        DeploymentSnapshot s;
        unsigned seen = 0;
        m_in.beginObject();
        QByteArrayView key;
        while (m_in.nextKey(key)) {
            const Key known = keyOf(key);
            seen |= 1u << unsigned(known);
            switch (known) {
            case Key::id:
                s.id = requiredString("id"_L1);
                break;
            case Key::repositoryNodeID:
                s.repositoryNodeID = requiredString("repositoryNodeID"_L1, m_repositoryNodeID);
                break;
            case Key::repositoryName:
                s.repositoryName = requiredString("repositoryName"_L1, m_repositoryName);
                break;
            case Key::repositoryURL:
                s.repositoryURL = checkedUrl(
                    "repositoryURL"_L1, m_urls.parse(requiredString("repositoryURL"_L1, m_repositoryURL)));
                break;
            case Key::environment:
                s.environment = requiredString("environment"_L1, m_environment);
                break;
            case Key::refName:
                s.refName = optionalString("refName"_L1, &m_refName);
                break;
            case Key::commitOID:
                s.commitOID = requiredString("commitOID"_L1);
                break;
            case Key::creatorLogin:
                s.creatorLogin = optionalString("creatorLogin"_L1, &m_creatorLogin);
                break;
            case Key::state:
                s.state = readState();
                break;
            case Key::createdAt:
                s.createdAt = date("createdAt"_L1);
                break;
            case Key::updatedAt:
                s.updatedAt = date("updatedAt"_L1);
                break;
            case Key::statusDescription:
                s.statusDescription = optionalString("statusDescription"_L1, &m_statusDescription);
                break;
            case Key::logURL:
                // A log URL names one run's job: remembering it would only fill the memo.
                if (auto text = optionalString("logURL"_L1))
                    s.logURL = checkedUrl("logURL"_L1, m_urls.parseUnique(*text));
                else
                    s.logURL.reset();
                break;
            case Key::environmentURL:
                if (auto text = optionalString("environmentURL"_L1, &m_environmentURL))
                    s.environmentURL = checkedUrl("environmentURL"_L1, m_urls.parse(*text));
                else
                    s.environmentURL.reset();
                break;
            case Key::other:
                m_in.skip();
                break;
            }
        }
        static constexpr Key required[] = {
            Key::id,          Key::repositoryNodeID, Key::repositoryName, Key::repositoryURL,
            Key::environment, Key::commitOID,        Key::state,          Key::createdAt,
            Key::updatedAt};
        for (const Key field : required) {
            if (!(seen & (1u << unsigned(field)))) {
                const std::string_view name = keyNames[size_t(field)];
                throw DecodingError(pathOf(QLatin1StringView(name.data(), qsizetype(name.size()))),
                                    QStringLiteral("required key is missing"));
            }
        }
        return s;
    }

    Json::Reader& m_in;
    const QByteArrayView m_text; // the whole document
    qsizetype m_index = -1;
    UrlMemo m_urls;
    Json::Reader::StringMemo m_repositoryNodeID, m_repositoryName, m_repositoryURL, m_environment, m_refName,
        m_creatorLogin, m_statusDescription, m_environmentURL;
};

} // namespace

DeploymentCachePayload DeploymentCachePayload::decode(const QByteArray& data) {
    Json::Reader in(data);
    if (in.peek() != Json::Reader::Type::object)
        throw DecodingError(QString(), QStringLiteral("expected an object at the top level"));
    in.beginObject();
    std::optional<QList<DeploymentSnapshot>> deployments;
    std::optional<Date> savedAt;
    QByteArrayView key;
    while (in.nextKey(key)) {
        if (key == "deployments") {
            deployments = SnapshotListReader(in, data).readList();
        } else if (key == "savedAt") {
            const auto type = in.peek();
            if (type == Json::Reader::Type::null)
                throw DecodingError(u"savedAt"_s, QStringLiteral("required value is null"));
            if (type != Json::Reader::Type::number)
                throw DecodingError(
                    u"savedAt"_s,
                    QStringLiteral("expected a number, found %1").arg(Json::Reader::typeName(type)));
            savedAt = Date(in.number());
        } else {
            in.skip();
        }
    }
    in.finish();
    if (!deployments)
        throw DecodingError(u"deployments"_s, QStringLiteral("required key is missing"));
    if (!savedAt)
        throw DecodingError(u"savedAt"_s, QStringLiteral("required key is missing"));
    return {std::move(*deployments), *savedAt};
}

namespace {

void writeFile(const QString& filePath, const DeploymentCachePayload& payload) {
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(directory))
        throw DeploymentCacheError(
            QCoreApplication::translate("DeploymentCache", "The folder “%1” could not be created.")
                .arg(directory));
    const QByteArray data = payload.encode();
    // A reader sees the old file or the new one, never a part: the text goes to a temporary file
    // beside it (owner-only: it names private repositories) that is renamed over it once complete.
    // Nothing is forced to disk: the file is rewritten after every full refresh and rebuilt from
    // GitHub when lost, and a sync of megabytes every 30 s would only keep the disk awake.
    QTemporaryFile file(filePath + ".XXXXXX"_L1);
    if (!file.open())
        throw DeploymentCacheError(file.errorString());
    if (file.write(data) != data.size() || !file.flush())
        throw DeploymentCacheError(file.errorString());
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(filePath).constData()) !=
        0)
        throw DeploymentCacheError(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false); // it is the cache now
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

struct JSONDeploymentCache::Prefetch::State {
    QString filePath; // absolute
    std::future<std::optional<DeploymentCachePayload>> payload;
};

namespace {

// At most one read ahead in the process; it is taken by the first load or save of its file.
QMutex prefetchMutex;
std::shared_ptr<JSONDeploymentCache::Prefetch::State> pendingPrefetch;

// The read ahead of this file, if one is waiting; it is no longer anyone else's.
std::shared_ptr<JSONDeploymentCache::Prefetch::State> takePrefetch(const QString& filePath) {
    QMutexLocker lock(&prefetchMutex);
    if (!pendingPrefetch || pendingPrefetch->filePath != QFileInfo(filePath).absoluteFilePath())
        return nullptr;
    return std::exchange(pendingPrefetch, nullptr);
}

// The worker may run before the application object exists, so it keeps to plain system calls
// and the decoder: a failure is no result, and load() meets it again with Qt's own wording.
std::optional<DeploymentCachePayload> readAhead(const QByteArray& encodedPath) {
    BoundedFile::Result file = BoundedFile::read(encodedPath);
    if (file.status != BoundedFile::Result::Status::read)
        return std::nullopt;
    try {
        return DeploymentCachePayload::decode(file.data);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

JSONDeploymentCache::Prefetch::Prefetch(const QString& filePath) {
    auto state = std::make_shared<State>();
    state->filePath = QFileInfo(filePath).absoluteFilePath();
    try {
        state->payload = std::async(std::launch::async, readAhead, QFile::encodeName(state->filePath));
    } catch (const std::system_error&) {
        return; // no thread to spare: load() reads the file as it always does
    }
    m_state = state;
    QMutexLocker lock(&prefetchMutex);
    pendingPrefetch = std::move(state);
}

JSONDeploymentCache::Prefetch::~Prefetch() {
    QMutexLocker lock(&prefetchMutex);
    if (m_state && pendingPrefetch == m_state)
        pendingPrefetch.reset();
    // The last reference waits for the worker and drops what it read.
}

void JSONDeploymentCache::Prefetch::waitUntilRead() const {
    if (m_state)
        m_state->payload.wait();
}

std::optional<DeploymentCachePayload> JSONDeploymentCache::load() {
    m_writer->waitUntilIdle();
    if (const auto prefetched = takePrefetch(m_filePath)) {
        if (std::optional<DeploymentCachePayload> payload = prefetched->payload.get())
            return payload;
    }
    // A FIFO, a device or a huge file at the path is an unreadable cache, as a corrupt one is.
    const BoundedFile::Result file = BoundedFile::read(m_filePath);
    switch (file.status) {
    case BoundedFile::Result::Status::missing:
        return std::nullopt;
    case BoundedFile::Result::Status::unreadable:
        throw DeploymentCacheError(QCoreApplication::translate(
                                       "DeploymentCache", "The saved deployments in “%1” cannot be read: %2.")
                                       .arg(m_filePath, file.problem));
    case BoundedFile::Result::Status::read:
        break;
    }
    return DeploymentCachePayload::decode(file.data);
}

void JSONDeploymentCache::save(const DeploymentCachePayload& payload) {
    takePrefetch(m_filePath); // older than what comes now
    m_writer->waitUntilIdle();
    writeFile(m_filePath, payload);
}

void JSONDeploymentCache::saveInBackground(const DeploymentCachePayload& payload) {
    takePrefetch(m_filePath);
    m_writer->enqueue(m_writer, payload);
}

void JSONDeploymentCache::waitForBackgroundWrites() const {
    m_writer->waitUntilIdle();
}

std::optional<QString> JSONDeploymentCache::lastBackgroundError() const {
    return m_writer->lastError();
}
