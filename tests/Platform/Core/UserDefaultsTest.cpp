/*
 * Drives UserDefaults against a settings file in a temporary directory and judges the result from
 * three sides: through an object in this process, through a helper process that parses the file
 * from scratch, and as raw bytes with inode and modification time. One table of cases feeds both
 * the foreground and the background write tests, so the two paths are held to the same reading
 * rules. In those tests the writing object is destroyed before the helper looks, because its end
 * is the point by which pending writes must be on disk. The standard path test only computes a
 * path and puts the environment back afterwards.
 */
#include "Platform/Core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Readable failure messages for QString and QStringList.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What vantrel_defaults_reader saw: the file as a freshly started app reads it.
struct ReadBack {
    // These defaults equal what an absent key reads as, so a helper that prints nothing looks like
    // a missing key and the recorded process failure tells the two apart.
    bool present = false;
    bool boolValue = false;
    QStringList array;
    std::optional<QByteArray> data;
};

// Runs the helper with the file and key as arguments and parses the JSON object it prints. A
// timeout or bad exit code is recorded with EXPECT, so the function still returns a value and the
// calling test goes on to report its own mismatches.
ReadBack readInFreshProcess(const QString& file, const QString& key) {
    QProcess reader;
    reader.start(QStringLiteral(VANTREL_TEST_HELPER), {file, key});
    EXPECT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    ReadBack r;
    r.present = o.value(u"present").toBool();
    r.boolValue = o.value(u"bool").toBool();
    for (const auto& v : o.value(u"array").toArray())
        r.array << v.toString();
    // Only a JSON string sets the data. Null or a missing member leaves nullopt, which keeps "no
    // data" distinct from an empty byte array. Base64 carries bytes that a JSON string could not
    // hold unchanged.
    if (o.value(u"data").isString())
        r.data = QByteArray::fromBase64(o.value(u"data").toString().toLatin1());
    return r;
}

ReadBack readInProcess(const UserDefaults& defaults, const QString& key) {
    // Filled by position, so the order must follow the members of ReadBack. The first two are both
    // bool, and swapping them would still compile.
    return {defaults.object(key).isValid(), defaults.boolValue(key), defaults.stringArray(key),
            defaults.data(key)};
}

// Returns empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to callers.
QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Identity of a file at one moment. Replacing the file by a rename changes the inode, writing in
// place changes the modification time, so even a rewrite with identical text shows up as a
// difference.
struct FileStamp {
    ino_t inode = 0;
    timespec mtime{};
    QByteArray text;
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               text == o.text;
    }
};

FileStamp stamp(const QString& path) {
    struct stat st {};
    // A failed stat is recorded but not fatal: the zeroed struct then yields inode 0 and time 0.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return {st.st_ino, st.st_mtim, fileText(path)};
}

class UserDefaultsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a path
    // without a directory behind it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // A directory that does not exist yet, as on first launch.
    QString path() const { return m_dir.filePath(QStringLiteral("config/Vantrel/Vantrel.conf")); }
    // Each test gets its own fixture object and therefore its own directory, which is deleted with
    // it. No test sees a file left by another.
    QTemporaryDir m_dir;
};

// Mixes commas, quotes, backslashes, an equals sign and a trailing newline, characters a
// line-based settings file has to escape. It must be defined before the table below, which copies
// it during static initialization.
const QByteArray accountsJson =
    R"([{"avatarURL":"https://example.com/a.png?s=1&t=2","id":7,"login":"octo, cat"},{"id":-3,"login":"q\"uote\\n"}])"
    "\n";

// One value to write and what each reader must return for it afterwards. The expectations describe
// the value after a trip through the file, not the variant that went in.
struct Case {
    const char* key;
    QVariant written; // invalid: never written
    bool present;
    bool boolValue;
    QStringList array;
    std::optional<QByteArray> data;
};

// Types may change on the way through the file. A list holding just "42" reads as present, as true
// and as the array {"42"}, just as the number 1 reads as true and {"1"}, while a list with two
// entries reads as false. An empty list reads back like a key that was never written. Byte data
// comes back through data() alone and gives an empty array.
const Case cases[] = {
    {"general.notificationsEnabled", true, true, true, {QStringLiteral("true")}, std::nullopt},
    {"general.successNotificationsEnabled", false, true, false, {QStringLiteral("false")}, std::nullopt},
    {"github.disabledInstallations",
     QStringList{QStringLiteral("42")},
     true,
     true,
     {QStringLiteral("42")},
     std::nullopt},
    {"list.oneVariant", QVariantList{QStringLiteral("a")}, true, false, {QStringLiteral("a")}, std::nullopt},
    {"github.excludedRepositories",
     QStringList{QStringLiteral("a/b"), QStringLiteral("c/d, e")},
     true,
     false,
     {QStringLiteral("a/b"), QStringLiteral("c/d, e")},
     std::nullopt},
    {"deployments.notifiedFailures", QStringList{}, false, false, {}, std::nullopt},
    {"github.accounts", accountsJson, true, false, {}, accountsJson},
    {"never.written", QVariant(), false, false, {}, std::nullopt},
    {"list.plainString", QStringLiteral("only"), true, false, {QStringLiteral("only")}, std::nullopt},
    {"bool.fromNumber", 1, true, true, {QStringLiteral("1")}, std::nullopt},
};

TEST_F(UserDefaultsTest, ValuesReadBackAlikeInThisProcessAndAFreshOne) {
    {
        // The inner scope destroys the writer before anything is read, so the second object and
        // the helper both start from the finished file.
        UserDefaults defaults(path());
        for (const auto& c : cases)
            if (c.written.isValid())
                defaults.set(QString::fromLatin1(c.key), c.written);
    }
    UserDefaults defaults(path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        const ReadBack inProcess = readInProcess(defaults, key);
        const ReadBack fresh = readInFreshProcess(path(), key);
        // Both readings go through the same four checks. Comparing the pointer with &fresh picks
        // the label that says which reader disagreed.
        for (const ReadBack* r : {&inProcess, &fresh}) {
            SCOPED_TRACE(r == &fresh ? "fresh process" : "same process");
            EXPECT_EQ(r->present, c.present);
            EXPECT_EQ(r->boolValue, c.boolValue);
            EXPECT_EQ(r->array, c.array);
            EXPECT_EQ(r->data, c.data);
        }
    }
}

// The background path keeps the same reading rules, is visible to reads before the worker has
// stored it, and never lands after a later write of the same key.
TEST_F(UserDefaultsTest, BackgroundWritesReadBackAlikeAndKeepTheirOrder) {
    // This key is not in the table, so the ordering check and the table checks cannot overwrite
    // each other.
    const QString ordered = QStringLiteral("deployments.notifiedSuccesses");
    {
        UserDefaults defaults(path());
        for (const auto& c : cases) {
            if (!c.written.isValid())
                continue;
            const QString key = QString::fromLatin1(c.key);
            defaults.setInBackground(key, c.written);
            SCOPED_TRACE(c.key);
            // Read straight after the call, with no wait for the worker: the new value has to be
            // visible whether or not it has reached the file.
            const ReadBack r = readInProcess(defaults, key);
            EXPECT_EQ(r.present, c.present);
            EXPECT_EQ(r.array, c.array);
            EXPECT_EQ(r.data, c.data);
        }
        // 5000 entries, D0:success to D4999:success, make the background writes long enough that a
        // late one would have time to land on top of the final short value.
        QStringList many;
        for (int i = 0; i < 5000; ++i)
            many << QStringLiteral("D%1:success").arg(i);
        defaults.setInBackground(ordered, many);
        defaults.setInBackground(ordered,
                                 QStringList{QStringLiteral("A:success"), QStringLiteral("B:success")});
        defaults.setInBackground(ordered, many);
        // A foreground write issued while three background writes of the same key may still be
        // queued. It has to win both in memory and in the file.
        defaults.set(ordered, QStringList{QStringLiteral("last:success")});
        EXPECT_EQ(defaults.stringArray(ordered), QStringList{QStringLiteral("last:success")});
    } // destroyed with writes possibly in flight: they must still reach the file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const ReadBack fresh = readInFreshProcess(path(), QString::fromLatin1(c.key));
        EXPECT_EQ(fresh.present, c.present);
        EXPECT_EQ(fresh.boolValue, c.boolValue);
        EXPECT_EQ(fresh.array, c.array);
        EXPECT_EQ(fresh.data, c.data);
    }
    // Any queued list that landed after the foreground write would show up here as 5000 entries or
    // as the A and B pair.
    EXPECT_EQ(readInFreshProcess(path(), ordered).array, QStringList{QStringLiteral("last:success")});
}

// A second instance on the file, made while the first still writes in the background, reads the
// file as those writes leave it.
TEST_F(UserDefaultsTest, AnotherInstanceSeesWhatTheFirstHandedToItsWorker) {
    const QString key = QStringLiteral("deployments.notifiedFailures");
    // The writer stays alive through all rounds, so nothing but the second instance's own opening
    // can make the pending write visible.
    UserDefaults writer(path());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QStringList keys;
        // The round number is part of each entry, R0-5:failure against R1-5:failure, so a stale
        // read of the previous round cannot pass as the current one.
        for (int i = 0; i < 2000; ++i)
            keys << QStringLiteral("R%1-%2:failure").arg(round).arg(i);
        writer.setInBackground(key, keys);
        // The temporary is built, read and destroyed within this statement, so each round opens
        // the file anew.
        EXPECT_EQ(UserDefaults(path()).stringArray(key), keys);
    }
}

TEST_F(UserDefaultsTest, KeysAppearInTheFileExactlyAsNamed) {
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("github.accounts"), accountsJson);
    defaults.set(QStringLiteral("general.notificationsEnabled"), true);
    defaults.set(QStringLiteral("deployments.notified-Failures_2"), QStringList{QStringLiteral("x")});

    const QList<QByteArray> lines = fileText(path()).split('\n');
    // Keys without a slash have no group in Qt's INI format and fall under the General section.
    // The dots are part of the name and must not split it.
    EXPECT_EQ(lines.value(0), "[General]");
    // Matches only the start of a line, which pins the key and the kind of value without depending
    // on how the rest of the value is escaped.
    auto hasLine = [&](const QByteArray& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QByteArray& l) { return l.startsWith(prefix); });
    };
    // Byte data uses Qt's @ByteArray notation, quoted here because the value contains special
    // characters.
    EXPECT_TRUE(hasLine("github.accounts=\"@ByteArray("));
    EXPECT_TRUE(hasLine("general.notificationsEnabled=true"));
    EXPECT_TRUE(hasLine("deployments.notified-Failures_2=x"));
}

TEST_F(UserDefaultsTest, SettingTheStoredValueAgainWritesNothing) {
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("general.notificationsEnabled"), true);
    defaults.set(QStringLiteral("github.excludedRepositories"), QStringList{QStringLiteral("a/b")});
    defaults.set(QStringLiteral("github.accounts"), accountsJson);
    // Taken after all three keys are stored, so a write by any of the repeated calls below would
    // change the stamp.
    const FileStamp before = stamp(path());

    defaults.set(QStringLiteral("general.notificationsEnabled"), true);
    // Equality is judged by what the file would hold: the string "true" matches a stored bool
    // true, and the plain string "a/b" matches the one-entry list.
    defaults.set(QStringLiteral("general.notificationsEnabled"), QStringLiteral("true"));
    defaults.set(QStringLiteral("github.excludedRepositories"), QStringList{QStringLiteral("a/b")});
    defaults.set(QStringLiteral("github.excludedRepositories"), QStringLiteral("a/b"));
    defaults.set(QStringLiteral("github.accounts"), accountsJson);
    // Removing a key that does not exist counts as no change too.
    defaults.remove(QStringLiteral("never.written"));
    EXPECT_TRUE(stamp(path()) == before);

    // The counter-check: a real change must alter the stamp, which shows that the equality above
    // was not trivially true.
    defaults.set(QStringLiteral("general.notificationsEnabled"), false);
    EXPECT_FALSE(stamp(path()) == before);
}

TEST_F(UserDefaultsTest, TextWrittenByAnEarlierRunCountsAsEqual) {
    // A file this process has never parsed holds only text, as after a restart.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    {
        // The scope closes the file, and so flushes it, before the stamp is taken and before
        // UserDefaults opens it.
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\ngeneral.notificationsEnabled=true\ngithub.disabledInstallations=5\n");
    }
    const FileStamp before = stamp(path());
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("general.notificationsEnabled"), true);
    // The file holds the bare text 5, which has to compare equal to a list whose only entry is
    // "5".
    defaults.set(QStringLiteral("github.disabledInstallations"), QStringList{QStringLiteral("5")});
    EXPECT_TRUE(stamp(path()) == before);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("general.notificationsEnabled")));
}

TEST_F(UserDefaultsTest, AbsentKeyGetsWrittenEvenWhenItWouldReadBackEmpty) {
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("other"), 1);
    // An absent key and an empty list read the same, so comparing values alone would skip this
    // write. The key has to be checked for existence first, and the file then shows it with an
    // @Invalid() value.
    defaults.set(QStringLiteral("deployments.notifiedFailures"), QStringList{});
    EXPECT_TRUE(fileText(path()).contains("deployments.notifiedFailures=@Invalid()"));
}

TEST_F(UserDefaultsTest, WritesReplaceTheFileAndRemoveDeletesTheKey) {
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("general.notificationsEnabled"), true);
    defaults.set(QStringLiteral("github.accounts"), accountsJson);
    const FileStamp before = stamp(path());

    defaults.set(QStringLiteral("general.notificationsEnabled"), false);
    // A new inode: written beside and renamed over, never truncated in place.
    EXPECT_NE(stamp(path()).inode, before.inode);
    EXPECT_FALSE(readInFreshProcess(path(), QStringLiteral("general.notificationsEnabled")).boolValue);

    // The removal is confirmed in the raw text, in a fresh process and in the object that made it,
    // so neither a leftover line nor a stale value in memory goes unnoticed.
    defaults.remove(QStringLiteral("github.accounts"));
    EXPECT_FALSE(fileText(path()).contains("github.accounts"));
    EXPECT_FALSE(readInFreshProcess(path(), QStringLiteral("github.accounts")).data.has_value());
    EXPECT_FALSE(defaults.data(QStringLiteral("github.accounts")).has_value());

    // Setting an invalid variant makes the key read as not present, although it held a value
    // before.
    defaults.set(QStringLiteral("general.notificationsEnabled"), QVariant());
    EXPECT_FALSE(readInFreshProcess(path(), QStringLiteral("general.notificationsEnabled")).present);
}

TEST(UserDefaultsStandardPath, LivesInTheConfigHome) {
    // A null result means the variable was unset, while an empty one means it was set to nothing.
    // The restore below relies on that difference. The check in between is an EXPECT, so the
    // environment is restored even when it fails.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/vantrel-config-home");
    EXPECT_EQ(UserDefaults::standardFilePath(),
              QStringLiteral("/tmp/vantrel-config-home/Vantrel/Vantrel.conf"));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
