#include "Deployments/DeploymentCache.h"
#include "Support/LogCapture.h"
#include "Support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DeploymentSnapshot minimalSnapshot(const QString& id = "DE_1") {
    DeploymentSnapshot s;
    s.id = id;
    s.repositoryNodeID = "R_1";
    s.repositoryName = "acme/site";
    s.repositoryURL = QUrl("https://github.com/acme/site");
    s.environment = "production";
    s.commitOID = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    s.state = DeploymentState::inProgress;
    s.createdAt = Date(795000000);
    s.updatedAt = Date(795000060.25);
    return s;
}

DeploymentSnapshot fullSnapshot(const QString& id = "DE_2") {
    DeploymentSnapshot s = minimalSnapshot(id);
    // Text that a writer must escape, and text outside ASCII.
    s.environment = QString::fromUtf8("prod \"eu\" \\ tab\t line\n ctrl\x01 é 🚀");
    s.refName = "main";
    s.creatorLogin = "octocat";
    s.state = DeploymentState::failure;
    s.statusDescription = QString::fromUtf8("Échec / “health check”");
    s.logURL = QUrl("https://github.com/acme/site/actions/runs/1?check_suite_focus=true#step:3");
    s.environmentURL = QUrl("https://site.example.com/caf%C3%A9");
    return s;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class DeploymentCacheTest : public ::testing::Test {
protected:
    QString path(const QString& relative = "Vantrel/deployments.json") const {
        return dir.filePath(relative);
    }

    QTemporaryDir dir;
};

TEST_F(DeploymentCacheTest, EmptyListRoundTrips) {
    JSONDeploymentCache cache(path());
    const DeploymentCachePayload payload{{}, Date(800000123.5)};
    cache.save(payload);
    const QJsonObject written = QJsonDocument::fromJson(readAll(path())).object();
    EXPECT_EQ(written.value("deployments"), QJsonArray());
    EXPECT_EQ(cache.load(), payload);
}

TEST_F(DeploymentCacheTest, SnapshotsRoundTripInOrder) {
    JSONDeploymentCache cache(path());
    const DeploymentCachePayload payload{
        {fullSnapshot("DE_b"), minimalSnapshot("DE_a"), fullSnapshot("DE_c")}, Date(-12.75)};
    cache.save(payload);
    const auto loaded = cache.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, payload);
    ASSERT_EQ(loaded->deployments.size(), 3);
    EXPECT_EQ(loaded->deployments[1].refName, std::nullopt);
    EXPECT_EQ(loaded->deployments[1], minimalSnapshot("DE_a")) << "no optional appears from nowhere";
}

// Qt reads a "\ud800" escape from GitHub into an unpaired surrogate, which UTF-8 cannot carry:
// the writer must escape it again, or the reloaded snapshot differs from the fetched one.
TEST_F(DeploymentCacheTest, UnpairedSurrogatesRoundTrip) {
    const QChar high(char16_t(0xd800)), low(char16_t(0xdc00));
    const QString texts[] = {
        QString(high),
        QString(low) + QStringLiteral("abc"),
        QStringLiteral("é") + high + QStringLiteral("é"),
        QString::fromUtf8("🚀") + low + QString::fromUtf8("🚀"),
        QString(low) + high,
        QStringLiteral("a") + high,
    };
    for (const QString& text : texts) {
        DeploymentSnapshot s = minimalSnapshot();
        s.repositoryName = text;
        s.creatorLogin = text;
        s.commitOID = text;
        const DeploymentCachePayload payload{{s}, Date(1)};
        const QByteArray bytes = payload.encode();
        EXPECT_EQ(DeploymentCachePayload::decode(bytes), payload) << bytes.toStdString();
        const QJsonArray deployments = QJsonDocument::fromJson(bytes).object().value("deployments").toArray();
        EXPECT_EQ(deployments.at(0).toObject(), s.toJson()) << bytes.toStdString();
    }
}

// Plain ASCII is copied several units at a time: a character that needs care must be caught
// wherever it falls in such a run, including the last unit and the ones after a run.
TEST_F(DeploymentCacheTest, CharactersThatNeedCareAreWrittenAsQJsonDocumentWritesThemAtAnyPosition) {
    const char16_t specials[] = {u'"', u'\\', u'\n', u'\x01', u'\x1f', u'\x7f', u'\x80', u'é', 0xd800, u'/'};
    for (const char16_t special : specials) {
        for (int at = 0; at < 19; ++at) {
            QString text = QStringLiteral("0123456789abcdefghi");
            text[at] = QChar(special);
            DeploymentSnapshot s = minimalSnapshot();
            s.environment = text;
            const DeploymentCachePayload payload{{s}, Date(1)};
            const QByteArray bytes = payload.encode();
            const QJsonArray deployments =
                QJsonDocument::fromJson(bytes).object().value("deployments").toArray();
            EXPECT_EQ(deployments.at(0).toObject(), s.toJson())
                << "unit " << int(special) << " at " << at << ": " << bytes.toStdString();
            EXPECT_EQ(DeploymentCachePayload::decode(bytes), payload) << bytes.toStdString();
        }
    }
}

TEST_F(DeploymentCacheTest, FileIsCompactWithTheTwoKeys) {
    const DeploymentCachePayload payload{{fullSnapshot(), minimalSnapshot()}, Date(1234.5)};
    JSONDeploymentCache(path()).save(payload);
    const QByteArray bytes = readAll(path());
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("\": ")) << "no space after a colon";
    EXPECT_FALSE(bytes.contains(", \"")) << "no space after a comma";
    EXPECT_TRUE(bytes.endsWith('}'));

    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(root.keys(), (QStringList{"deployments", "savedAt"}));
    EXPECT_EQ(root.value("savedAt").toDouble(), 1234.5);
    // Each element is exactly the snapshot's own encoded form.
    const QJsonArray deployments = root.value("deployments").toArray();
    ASSERT_EQ(deployments.size(), 2);
    EXPECT_EQ(deployments[0].toObject(), fullSnapshot().toJson());
    EXPECT_EQ(deployments[1].toObject(), minimalSnapshot().toJson());
    EXPECT_EQ(deployments[1].toObject().size(), 9);
}

TEST_F(DeploymentCacheTest, DatesAreSecondsSince2001) {
    DeploymentSnapshot s = minimalSnapshot();
    s.createdAt = Date::fromUnix(978307200); // 2001-01-01T00:00:00Z
    s.updatedAt = Date::fromUnix(978307200 + 90.5);
    JSONDeploymentCache(path()).save({{s}, Date::fromUnix(978307200 - 60)});
    const QByteArray bytes = readAll(path());
    EXPECT_TRUE(bytes.contains("\"createdAt\":0")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"updatedAt\":90.5")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"savedAt\":-60")) << bytes.toStdString();
}

TEST_F(DeploymentCacheTest, SaveCreatesTheDirectoryAndTheConstructorTouchesNothing) {
    const QString nested = path("a/b/Vantrel/deployments.json");
    JSONDeploymentCache cache(nested);
    EXPECT_EQ(cache.filePath(), nested);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a")));
    EXPECT_FALSE(cache.load().has_value());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a"))) << "loading a missing file creates nothing";

    cache.save({{minimalSnapshot()}, Date(1)});
    EXPECT_TRUE(QFileInfo(nested).isFile());
}

TEST_F(DeploymentCacheTest, SecondSaveWins) {
    JSONDeploymentCache cache(path());
    cache.save({{fullSnapshot("DE_old"), minimalSnapshot("DE_old2")}, Date(1)});
    const DeploymentCachePayload second{{minimalSnapshot("DE_new")}, Date(2)};
    cache.save(second);
    EXPECT_EQ(readAll(path()), second.encode());
    EXPECT_EQ(JSONDeploymentCache(path()).load(), second);
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files), QStringList{"deployments.json"});
    // It names private repositories: nobody else on the machine reads it.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                 QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());
}

TEST_F(DeploymentCacheTest, DefaultLocationIsBelowXdgDataHome) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const QString expected = dir.filePath("data/Vantrel/deployments.json");
    EXPECT_EQ(JSONDeploymentCache::defaultFilePath(), expected);
    JSONDeploymentCache cache;
    EXPECT_EQ(cache.filePath(), expected);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("data")));
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(DeploymentCacheTest, UnreadableFilesAreRejectedWhole) {
    const QJsonObject good = minimalSnapshot().toJson();
    QJsonObject badState = good;
    badState.insert("state", "IN_PROGRESS");
    QJsonObject badURL = good;
    badURL.insert("repositoryURL", "not a url");
    QJsonObject missingKey = good;
    missingKey.remove("commitOID");
    const auto file = [](const QJsonValue& deployments, const QJsonValue& savedAt) {
        QJsonObject root;
        if (!deployments.isUndefined())
            root.insert("deployments", deployments);
        if (!savedAt.isUndefined())
            root.insert("savedAt", savedAt);
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    };
    const QJsonValue none(QJsonValue::Undefined);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty object", "{}"},
        {"no savedAt", file(QJsonArray{good}, none)},
        {"no deployments", file(none, 5)},
        {"savedAt null", file(QJsonArray{good}, QJsonValue::Null)},
        {"savedAt text", file(QJsonArray{good}, "2026-03-10T12:00:00Z")},
        {"deployments not a list", file(good, 5)},
        {"a null element", file(QJsonArray{good, QJsonValue::Null}, 5)},
        {"a state that is no raw value", file(QJsonArray{good, badState}, 5)},
        {"a URL that is not one", file(QJsonArray{badURL, good}, 5)},
        {"a missing snapshot key", file(QJsonArray{good, missingKey}, 5)},
        {"truncated", file(QJsonArray{good}, 5).chopped(3)},
        {"not JSON", "deployments"},
        {"a list at the top", "[]"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        QDir().mkpath(dir.filePath("Vantrel"));
        writeAll(path(), c.bytes);
        EXPECT_THROW(JSONDeploymentCache(path()).load(), DecodingError) << c.name;
        EXPECT_EQ(readAll(path()), c.bytes) << "the bad file stays: " << c.name;
    }

    writeAll(path(), file(QJsonArray{good}, 5));
    EXPECT_EQ(JSONDeploymentCache(path()).load(), (DeploymentCachePayload{{minimalSnapshot()}, Date(5)}));
}

// The read ahead runs on Qt's global pool.
void waitUntilRead() {
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(DeploymentCacheTest, AListReadAheadIsWhatTheFirstLoadReturns) {
    const DeploymentCachePayload saved{{fullSnapshot(), minimalSnapshot()}, Date(7)};
    JSONDeploymentCache(path()).save(saved);
    {
        const JSONDeploymentCache::Prefetch prefetch(path());
        waitUntilRead();
        // Gone from disk: only the list read ahead can answer.
        ASSERT_TRUE(QFile::remove(path()));
        JSONDeploymentCache cache(dir.filePath("Vantrel/../Vantrel/deployments.json"));
        const auto loaded = cache.load();
        EXPECT_EQ(loaded, saved) << "the same file, under another spelling";
        // Handed over, not copied: the read ahead lives as long as the app and keeps nothing.
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(loaded->deployments.isDetached());
        EXPECT_FALSE(cache.load().has_value()) << "handed over once; the next load reads the disk";
    }

    const DeploymentCachePayload newer{{minimalSnapshot("DE_new")}, Date(8)};
    const struct {
        const char* name;
        std::function<void(JSONDeploymentCache&)> between;
        std::optional<DeploymentCachePayload> expected;
    } cases[] = {
        {"a save after the read", [&](JSONDeploymentCache& c) { c.save(newer); }, newer},
        {"a background save after the read", [&](JSONDeploymentCache& c) { c.saveInBackground(newer); },
         newer},
    };
    for (const auto& c : cases) {
        JSONDeploymentCache(path()).save(saved);
        const JSONDeploymentCache::Prefetch prefetch(path());
        waitUntilRead();
        JSONDeploymentCache cache(path());
        c.between(cache);
        EXPECT_EQ(cache.load(), c.expected) << c.name;
    }

    // Another file's read ahead is not this one's; one nobody took is dropped when it goes.
    JSONDeploymentCache(path()).save(saved);
    {
        const JSONDeploymentCache::Prefetch other(path("Other/deployments.json"));
        const JSONDeploymentCache::Prefetch unclaimed(path());
        waitUntilRead();
    }
    JSONDeploymentCache(path()).save(newer);
    EXPECT_EQ(JSONDeploymentCache(path()).load(), newer);
}

// Only a clean read is handed over: whatever fails reaches the loader as it would without it.
TEST_F(DeploymentCacheTest, AFailedReadAheadLeavesTheLoadItsOwnError) {
    QDir().mkpath(dir.filePath("Vantrel"));
    writeAll(path(), "{\"deployments\":[],\"savedAt\":null}");
    {
        const JSONDeploymentCache::Prefetch prefetch(path());
        waitUntilRead();
        try {
            JSONDeploymentCache(path()).load();
            ADD_FAILURE() << "a bad file loads";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.keyPath(), "savedAt");
            EXPECT_EQ(error.reason(), "required value is null");
        }
    }
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkpath(path())); // a directory where the file should be
    {
        const JSONDeploymentCache::Prefetch prefetch(path());
        waitUntilRead();
        EXPECT_THROW(JSONDeploymentCache(path()).load(), DeploymentCacheError);
    }
    const JSONDeploymentCache::Prefetch missing(path("Missing/deployments.json"));
    waitUntilRead();
    EXPECT_FALSE(JSONDeploymentCache(path("Missing/deployments.json")).load().has_value());
}

// A FIFO would hold the start for good, /dev/zero or a huge file would fill memory: each is an
// unreadable cache, as a corrupt one is, also for the read ahead at launch.
TEST_F(DeploymentCacheTest, AFifoADeviceOrAnOversizedFileAtThePathIsAnUnreadableCache) {
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
        {"a link to /dev/zero",
         [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); }},
        {"a 1.5 GB file",
         [](const QString& p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(1536LL * 1024 * 1024)); // sparse
         }},
    };
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        c.make(path());
        for (const bool readAhead : {false, true}) {
            SCOPED_TRACE(readAhead ? "read ahead" : "plain load");
            auto loading = std::async(std::launch::async, [this, readAhead] {
                std::optional<JSONDeploymentCache::Prefetch> prefetch;
                if (readAhead)
                    prefetch.emplace(path());
                EXPECT_THROW(JSONDeploymentCache(path()).load(), DeploymentCacheError);
            });
            if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "the load blocked";
                const int writer = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            loading.wait();
        }
        // The next save puts a real file in its place.
        JSONDeploymentCache(path()).save({{minimalSnapshot()}, Date(7)});
        EXPECT_TRUE(QFileInfo(path()).isFile() && !QFileInfo(path()).isSymLink());
        EXPECT_EQ(JSONDeploymentCache(path()).load()->savedAt, Date(7));
    }
}

TEST_F(DeploymentCacheTest, ReadFailureThrows) {
    ASSERT_TRUE(QDir().mkpath(path())); // a directory where the file should be
    EXPECT_THROW(JSONDeploymentCache(path()).load(), AppError);
}

TEST_F(DeploymentCacheTest, SaveIntoAFileThatIsNoDirectoryThrows) {
    writeAll(dir.filePath("blocker"), "x");
    JSONDeploymentCache cache(dir.filePath("blocker/deployments.json"));
    EXPECT_THROW(cache.save({{}, Date(1)}), DeploymentCacheError);
    EXPECT_EQ(readAll(dir.filePath("blocker")), "x");

    // A directory in the file's place: the rename cannot replace it.
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_THROW(JSONDeploymentCache(path()).save({{}, Date(1)}), DeploymentCacheError);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// The write itself fails half-way (the file size limit stands in for a full disk, and works for
// root too): the previous file must survive untouched and no temporary file may be left.
TEST_F(DeploymentCacheTest, FailedWriteLeavesThePreviousFileIntact) {
    JSONDeploymentCache cache(path());
    const DeploymentCachePayload previous{{minimalSnapshot()}, Date(1)};
    cache.save(previous);
    const QByteArray before = readAll(path());

    DeploymentCachePayload big;
    for (int i = 0; i < 200; ++i)
        big.deployments.append(fullSnapshot(QStringLiteral("DE_%1").arg(i)));
    ASSERT_GT(big.encode().size(), 4096);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        cache.save(big);
    } catch (const DeploymentCacheError& error) {
        threw = true;
        EXPECT_FALSE(error.description().isEmpty());
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(cache.load(), previous);
    EXPECT_EQ(QDir(dir.filePath("Vantrel")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"deployments.json"});
}

DeploymentCachePayload numbered(int count, double savedAt) {
    DeploymentCachePayload payload;
    for (int i = 0; i < count; ++i)
        payload.deployments.append(fullSnapshot(QStringLiteral("DE_%1").arg(i)));
    payload.savedAt = Date(savedAt);
    return payload;
}

// Writes handed over in a burst: whatever was skipped, the file ends with the newest, and every
// reader of the file (this instance or another) waits for it instead of reading an older one.
TEST_F(DeploymentCacheTest, BackgroundWritesEndWithTheNewestPayloadForEveryReader) {
    JSONDeploymentCache cache(path());
    DeploymentCachePayload last;
    for (int round = 1; round <= 20; ++round) {
        last = numbered(round * 50, round);
        cache.saveInBackground(last);
    }
    EXPECT_EQ(JSONDeploymentCache(path()).load(), last);
    EXPECT_EQ(cache.load(), last);

    // A synchronous save after a background one is not overtaken by it.
    cache.saveInBackground(numbered(2000, 30));
    const DeploymentCachePayload direct = numbered(1, 31);
    cache.save(direct);
    EXPECT_EQ(DeploymentCachePayload::decode(readAll(path())), direct);
}

TEST_F(DeploymentCacheTest, DestroyingTheCacheFinishesItsBackgroundWrite) {
    const DeploymentCachePayload payload = numbered(3000, 5);
    JSONDeploymentCache(path()).saveInBackground(payload);
    // Read the file's text, not through a cache, which would wait by itself.
    ASSERT_TRUE(QFileInfo::exists(path()));
    EXPECT_EQ(DeploymentCachePayload::decode(readAll(path())), payload);
}

// Nobody waits for a background write, so its failure goes to the log.
TEST_F(DeploymentCacheTest, ABackgroundFailureIsLogged) {
    writeAll(dir.filePath("blocker"), "x");
    const QString target = dir.filePath("blocker/deployments.json");
    {
        const test::LogCapture log("vantrel.cache");
        JSONDeploymentCache(target).saveInBackground({{minimalSnapshot()}, Date(1)}); // going away waits
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().first().contains(dir.filePath("blocker")))
            << log.messages().first().toStdString();
    }
    EXPECT_EQ(readAll(dir.filePath("blocker")), "x");

    ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    const test::LogCapture log("vantrel.cache");
    JSONDeploymentCache cache(target);
    cache.saveInBackground({{minimalSnapshot()}, Date(2)});
    EXPECT_EQ(cache.load(), (DeploymentCachePayload{{minimalSnapshot()}, Date(2)}));
    EXPECT_TRUE(log.messages().isEmpty());
}

} // namespace
