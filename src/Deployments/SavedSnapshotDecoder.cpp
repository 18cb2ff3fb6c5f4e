// How saved snapshots are read: the cache file, and one snapshot object, through simdjson's
// On-Demand API. A list of 20,000 read through a QJsonDocument took twice the time a start may
// spend on it; this reads it in one pass, with the same rules (required keys present and not
// null, optional ones absent or null, unknown keys ignored) and the same wording of failures.

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentModels.h"
#include "Platform/Core/Json.h"
#include "Platform/Core/UrlMemo.h"

#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <simdjson.h>

#include <cmath>
#include <string_view>

using namespace Qt::Literals::StringLiterals;
namespace sj = simdjson::ondemand;

namespace {

[[noreturn]] void invalid(simdjson::error_code error) {
    throw DecodingError(QString(), u"invalid JSON: "_s + QLatin1StringView(simdjson::error_message(error)));
}

template <typename T, typename Result> T get(Result&& result) {
    T value;
    if (const auto error = std::forward<Result>(result).get(value))
        invalid(error);
    return value;
}

// Where a value sits; only turned into text when decoding fails.
struct Where {
    const QString& base;
    qsizetype index = -1;  // an element of base when >= 0
    QLatin1StringView key; // none: the element itself

    QString path() const {
        const QString prefix = index >= 0 ? Json::indexPath(base, index) : base;
        if (key.isEmpty())
            return prefix;
        return prefix.isEmpty() ? QString(key) : prefix + u'.' + key;
    }
};

QString typeName(sj::json_type type) {
    switch (type) {
    case sj::json_type::null:
        return u"null"_s;
    case sj::json_type::boolean:
        return u"a boolean"_s;
    case sj::json_type::number:
        return u"a number"_s;
    case sj::json_type::string:
        return u"a string"_s;
    case sj::json_type::array:
        return u"an array"_s;
    case sj::json_type::object:
        return u"an object"_s;
    }
    return u"nothing"_s;
}

// A value of the expected type, or the failure that names what is there instead.
void expect(sj::value& value, sj::json_type expected, const Where& at, QLatin1StringView expectedName) {
    const auto type = get<sj::json_type>(value.type());
    if (type == expected)
        return;
    if (type == sj::json_type::null)
        throw DecodingError(at.path(), u"required value is null"_s);
    throw DecodingError(at.path(), u"expected "_s + expectedName + u", found "_s + typeName(type));
}

bool isNull(sj::value& value) {
    return get<sj::json_type>(value.type()) == sj::json_type::null;
}

// Repositories, environments, authors and descriptions recur all over a list sorted by time: every
// snapshot that has one of these texts shares one string, read once. The parser keeps every text
// it hands out until it is done, so the table keys on the parser's own bytes.
class SharedTexts {
public:
    QString operator()(std::string_view text) {
        const QByteArrayView key(text.data(), qsizetype(text.size()));
        auto known = m_texts.constFind(key);
        if (known == m_texts.cend())
            known = m_texts.insert(key, QString::fromUtf8(key));
        return *known;
    }

private:
    QHash<QByteArrayView, QString> m_texts;
};

QString string(sj::value& value, const Where& at, SharedTexts* shared = nullptr) {
    expect(value, sj::json_type::string, at, "a string"_L1);
    const std::string_view token = value.raw_json_token();
    std::string_view text;
    if (!value.get_string().get(text))
        return shared ? (*shared)(text) : QString::fromUtf8(text.data(), qsizetype(text.size()));
    // simdjson refuses an escaped unpaired surrogate ("\ud800"), which GitHub may send and Qt
    // reads into the text; such a string is read by Qt, and so stays what it was.
    QJsonParseError error{};
    const QJsonDocument one =
        QJsonDocument::fromJson('[' + QByteArray(token.data(), qsizetype(token.size())) + ']', &error);
    if (error.error != QJsonParseError::NoError || !one.array().at(0).isString())
        throw DecodingError(at.path(), u"invalid string"_s);
    return one.array().at(0).toString();
}

Date date(sj::value& value, const Where& at) {
    expect(value, sj::json_type::number, at, "a number"_L1);
    const double seconds = get<double>(value.get_double());
    if (!std::isfinite(seconds))
        throw DecodingError(at.path(), u"invalid date"_s);
    return Date(seconds);
}

class SnapshotReader {
public:
    // base[index] when index >= 0, else base itself.
    DeploymentSnapshot read(sj::value& value, const QString& base, qsizetype index = -1) {
        expect(value, sj::json_type::object, Where{base, index, {}}, "an object"_L1);
        DeploymentSnapshot s;
        unsigned seen = 0;
        for (auto member : get<sj::object>(value.get_object())) {
            auto field = get<sj::field>(std::move(member));
            const auto key = get<std::string_view>(field.unescaped_key());
            sj::value& v = field.value();
            const int known = indexOf(key);
            if (known < 0)
                continue; // unknown: skipped
            const QLatin1StringView name = keyNames[known];
            const Where at{base, index, name};
            seen |= 1u << known;
            // Optional keys may hold null; required ones may not (checked by the readers).
            switch (Key(known)) {
            case Key::id:
                s.id = string(v, at);
                break;
            case Key::repositoryNodeID:
                s.repositoryNodeID = string(v, at, &m_shared);
                break;
            case Key::repositoryName:
                s.repositoryName = string(v, at, &m_shared);
                break;
            case Key::repositoryURL:
                s.repositoryURL = required(m_urls.parse(string(v, at, &m_shared)), at);
                break;
            case Key::environment:
                s.environment = string(v, at, &m_shared);
                break;
            case Key::refName:
                s.refName = isNull(v) ? std::nullopt : std::optional(string(v, at, &m_shared));
                break;
            case Key::commitOID:
                s.commitOID = CompactText(string(v, at));
                break;
            case Key::creatorLogin:
                s.creatorLogin = isNull(v) ? std::nullopt : std::optional(string(v, at, &m_shared));
                break;
            case Key::state: {
                const QString text = string(v, at, &m_shared);
                const auto state = DeploymentStates::fromRawValue(text);
                if (!state)
                    throw DecodingError(at.path(), QStringLiteral("unknown state “%1”").arg(text));
                s.state = *state;
                break;
            }
            case Key::createdAt:
                s.createdAt = date(v, at);
                break;
            case Key::updatedAt:
                s.updatedAt = date(v, at);
                break;
            case Key::statusDescription:
                s.statusDescription = isNull(v) ? std::nullopt : std::optional(string(v, at, &m_shared));
                break;
            case Key::logURL:
                // A log URL names one run's job: remembering it would only fill the memo.
                if (!isNull(v))
                    s.logURL = required(m_urls.parseUnique(string(v, at)), at);
                break;
            case Key::environmentURL:
                s.environmentURL = isNull(v)
                                       ? std::nullopt
                                       : std::optional(required(m_urls.parse(string(v, at, &m_shared)), at));
                break;
            }
        }
        for (const Key key : {Key::id, Key::repositoryNodeID, Key::repositoryName, Key::repositoryURL,
                              Key::environment, Key::commitOID, Key::state, Key::createdAt, Key::updatedAt}) {
            if (!(seen & (1u << int(key))))
                throw DecodingError(Where{base, index, keyNames[int(key)]}.path(),
                                    u"required key is missing"_s);
        }
        return s;
    }

private:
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
    };
    // In the order of Key.
    static constexpr QLatin1StringView keyNames[] = {
        "id"_L1,        "repositoryNodeID"_L1,  "repositoryName"_L1, "repositoryURL"_L1,  "environment"_L1,
        "refName"_L1,   "commitOID"_L1,         "creatorLogin"_L1,   "state"_L1,          "createdAt"_L1,
        "updatedAt"_L1, "statusDescription"_L1, "logURL"_L1,         "environmentURL"_L1,
    };

    static int indexOf(std::string_view key) {
        for (size_t i = 0; i < std::size(keyNames); ++i)
            if (std::string_view(keyNames[i].data(), size_t(keyNames[i].size())) == key)
                return int(i);
        return -1;
    }

    template <typename T> static T required(std::optional<T> url, const Where& at) {
        if (!url)
            throw DecodingError(at.path(), u"invalid URL"_s);
        return *std::move(url);
    }

    SharedTexts m_shared;
    // The snapshots of a repository or an environment share its URL: each is parsed once.
    UrlMemo m_urls;
};

// The document's one value; what follows it may only be whitespace.
template <typename Read> auto readDocument(QByteArrayView text, Read read) {
    const simdjson::padded_string padded(text.data(), size_t(text.size()));
    sj::parser parser;
    auto document = get<sj::document>(parser.iterate(padded));
    auto root = get<sj::value>(document.get_value());
    auto result = read(root);
    // Past the last token there is no location to report.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        invalid(simdjson::TRAILING_CONTENT);
    return result;
}

} // namespace

DeploymentCachePayload DeploymentCachePayload::decode(const QByteArray& data) {
    return readDocument(data, [&data](sj::value& root) {
        if (get<sj::json_type>(root.type()) != sj::json_type::object)
            throw DecodingError(QString(), u"expected an object at the top level"_s);
        std::optional<QList<DeploymentSnapshot>> deployments;
        std::optional<Date> savedAt;
        for (auto member : get<sj::object>(root.get_object())) {
            auto field = get<sj::field>(std::move(member));
            const auto key = get<std::string_view>(field.unescaped_key());
            sj::value& value = field.value();
            if (key == "deployments") {
                const QString name = u"deployments"_s;
                expect(value, sj::json_type::array, Where{name, -1, {}}, "an array"_L1);
                QList<DeploymentSnapshot> list;
                // Room for about what the file holds (a saved snapshot takes 300 bytes or more).
                list.reserve(data.size() / 300);
                SnapshotReader reader;
                qsizetype index = 0;
                for (auto element : get<sj::array>(value.get_array())) {
                    auto snapshot = get<sj::value>(std::move(element));
                    list.append(reader.read(snapshot, name, index++));
                }
                deployments = std::move(list);
            } else if (key == "savedAt") {
                const QString name = u"savedAt"_s;
                savedAt = date(value, Where{name, -1, {}});
            }
        }
        if (!deployments)
            throw DecodingError(u"deployments"_s, u"required key is missing"_s);
        if (!savedAt)
            throw DecodingError(u"savedAt"_s, u"required key is missing"_s);
        return DeploymentCachePayload{std::move(*deployments), *savedAt};
    });
}

// The record's own decoder is the file's: the object is read back from its compact text.
DeploymentSnapshot DeploymentSnapshot::fromJson(const QJsonObject& object, const QString& path) {
    return readDocument(Json::compact(object),
                        [&](sj::value& root) { return SnapshotReader().read(root, path); });
}
