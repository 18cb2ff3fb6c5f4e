// The app can be killed at any moment (logout, OOM killer, power button). Whatever it was
// writing, the next start must find the old file or the new one, never a broken one.

#include "Deployments/DeploymentCache.h"
#include "GitHub/GitHubModels.h"
#include "Platform/Core/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int kills = 20;

// Variants 0 and 1 differ in every id, in the saved time, the environment and the state, so a
// mixture of the two equals neither. The same arguments give an equal payload each time.
DeploymentCachePayload payload(int variant, int count) {
    DeploymentCachePayload p;
    p.savedAt = Date(800000000 + variant);
    for (int i = 0; i < count; ++i) {
        DeploymentSnapshot s;
        s.id = QStringLiteral("DE_v%1_%2").arg(variant).arg(i);
        s.repositoryNodeID = QStringLiteral("R_%1").arg(i % 97);
        s.repositoryName = QStringLiteral("acme/service-%1").arg(i % 97);
        s.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/service-%1").arg(i % 97));
        s.environment = variant ? QStringLiteral("staging") : QStringLiteral("production");
        // Hexadecimal, padded on the left with the letter a to 40 characters: 31 gives 38 a's and
        // then 1f. Values can repeat, as 10 and 170 both give forty a's; the id is what tells
        // entries apart.
        s.commitOID = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('a'));
        s.creatorLogin = QStringLiteral("ada");
        s.state = variant ? DeploymentState::failure : DeploymentState::success;
        s.createdAt = Date(799990000 + i);
        s.updatedAt = Date(799990060 + i);
        s.statusDescription = QStringLiteral("Deployed “build %1” ✓").arg(i);
        s.logURL =
            QUrl(QStringLiteral("https://github.com/acme/service-%1/actions/runs/%2").arg(i % 97).arg(i));
        p.deployments.append(s);
    }
    return p;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Starts the writer, lets it get going, then kills it without warning after a random few ms.
void killMidWrite(const QStringList& arguments, QRandomGenerator& random, int* delayMs) {
    // The ASSERTs need a void function, so the delay goes back through a pointer. They also leave
    // only this function, which is why callers check HasFatalFailure afterwards.
    QProcess writer;
    // The writer's error output goes straight to the test's own, while its standard output stays
    // readable for the wait below.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(VANTREL_CRASH_WRITER), arguments);
    ASSERT_TRUE(writer.waitForStarted(10000));
    // "ready" once both documents have been written: from here on any moment is mid-loop.
    ASSERT_TRUE(writer.waitForReadyRead(30000)) << "the writer never got going";
    *delayMs = int(random.bounded(1, 60));
    // The upper bound is exclusive, so the delay is 1 to 59 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(*delayMs));
    ASSERT_EQ(::kill(pid_t(writer.processId()), SIGKILL), 0);
    ASSERT_TRUE(writer.waitForFinished(10000));
    // Qt reports death by a signal as CrashExit. A normal exit would mean that the writer ended by
    // itself and nothing was interrupted.
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
}

// Includes hidden files, since temporary files may have dot names. The result is only printed:
// stray files do not fail a test, a broken target does.
QStringList leftovers(const QDir& dir, const QString& keep) {
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    names.removeAll(keep);
    return names;
}

TEST(CrashSafety, AKilledCacheWriteLeavesOneOfTheTwoDocuments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeploymentCachePayload a = payload(0, 2000);
    const DeploymentCachePayload b = payload(1, 2000);
    ASSERT_NE(a, b);
    const QString pathA = dir.filePath(QStringLiteral("a.json"));
    const QString pathB = dir.filePath(QStringLiteral("b.json"));
    ASSERT_TRUE(writeFile(pathA, a.encode()));
    ASSERT_TRUE(writeFile(pathB, b.encode()));
    const QString target = dir.filePath(QStringLiteral("Vantrel/deployments.json"));

    // The fixed seed repeats the same delays on every run, though where in a write each kill lands
    // still depends on scheduling.
    QRandomGenerator random(20260310);
    int sawA = 0, sawB = 0;
    // The target is not cleared between rounds, so each writer starts from whatever the previous
    // kill left behind, as the app would.
    for (int i = 0; i < kills; ++i) {
        int delayMs = 0;
        killMidWrite({QStringLiteral("cache"), target, pathA, pathB}, random, &delayMs);
        if (HasFatalFailure())
            return;
        // A new object each round, so nothing remembered from an earlier load can hide a damaged
        // file.
        JSONDeploymentCache cache(target);
        std::optional<DeploymentCachePayload> loaded;
        ASSERT_NO_THROW(loaded = cache.load())
            << "kill " << i << " after " << delayMs << " ms left a broken file";
        ASSERT_TRUE(loaded) << "kill " << i << ": the file is gone";
        // Compares the decoded payloads and not the bytes. Together with the check below, this
        // rules out a file that parses but lost or mixed entries.
        const bool isA = *loaded == a;
        ASSERT_TRUE(isA || *loaded == b) << "kill " << i << ": a valid file that is neither document";
        (isA ? sawA : sawB)++;
    }
    std::printf("[ crash ] cache: %d kills, %d left document A, %d document B; stray files: %s\n", kills,
                sawA, sawB,
                qPrintable(leftovers(QDir(dir.filePath(QStringLiteral("Vantrel"))),
                                     QStringLiteral("deployments.json"))
                               .join(u' ')));
}

TEST(CrashSafety, AKilledPreferencesWriteLeavesOneOfTheTwoValuesPerKey) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<GitHubAccount> many;
    for (int i = 0; i < 40; ++i)
        many.append({1000 + i, QStringLiteral("user-%1").arg(i),
                     QUrl(QStringLiteral("https://avatars.githubusercontent.com/u/%1?v=4").arg(1000 + i))});
    // The two values of each key differ greatly in size, 40 accounts against one and 500 ids
    // against two, so a cut or mixed value matches neither.
    const QByteArray accountsA = GitHubAccount::encodeList(many);
    const QByteArray accountsB = GitHubAccount::encodeList({{7, QStringLiteral("ada"), std::nullopt}});
    QStringList listA;
    for (int i = 0; i < 500; ++i)
        listA.append(QStringLiteral("R_kgDOExcluded%1").arg(i, 6, 10, QLatin1Char('0')));
    // The lists are passed to the writer joined with commas, so no id may contain one.
    const QStringList listB{QStringLiteral("R_kgDOOnlyOne"), QStringLiteral("R_kgDOAndTwo")};
    const QString file = dir.filePath(QStringLiteral("Vantrel.conf"));

    // What a freshly started app reads for a key.
    const auto read = [&](const char* key) {
        // A separate process has no preferences in memory, so it can only report what the file
        // holds. Output that is not a JSON object gives an empty object here, and the comparisons
        // below then fail.
        QProcess reader;
        reader.start(QStringLiteral(VANTREL_DEFAULTS_READER), {file, QString::fromLatin1(key)});
        EXPECT_TRUE(reader.waitForFinished(30000));
        EXPECT_EQ(reader.exitCode(), 0);
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    };

    QRandomGenerator random(20260311);
    for (int i = 0; i < kills; ++i) {
        int delayMs = 0;
        // The encoded accounts travel as base64, which keeps their bytes intact on the command
        // line.
        killMidWrite({QStringLiteral("defaults"), file, QString::fromLatin1(accountsA.toBase64()),
                      QString::fromLatin1(accountsB.toBase64()), listA.join(u','), listB.join(u',')},
                     random, &delayMs);
        if (HasFatalFailure())
            return;
        // Each key is judged by itself: accounts from A next to exclusions from B are accepted,
        // since the two are separate values. These checks do not stop the loop, so one bad round
        // does not hide the others.
        const QJsonObject accounts = read("github.accounts");
        const QByteArray data = QByteArray::fromBase64(accounts.value(u"data").toString().toLatin1());
        EXPECT_TRUE(data == accountsA || data == accountsB)
            << "kill " << i << " after " << delayMs << " ms: github.accounts reads as "
            << QJsonDocument(accounts).toJson(QJsonDocument::Compact).toStdString();
        QStringList excluded;
        for (const auto& value : read("github.excludedRepositories").value(u"array").toArray())
            excluded.append(value.toString());
        EXPECT_TRUE(excluded == listA || excluded == listB)
            << "kill " << i << " after " << delayMs << " ms: github.excludedRepositories has "
            << excluded.size() << " entries";
    }
    std::printf("[ crash ] preferences: %d kills; stray files: %s\n", kills,
                qPrintable(leftovers(QDir(dir.path()), QStringLiteral("Vantrel.conf")).join(u' ')));
}

// A kill between the creation of the preferences lock and the write of its owner leaves an
// empty lock file (the run above hits it now and then); the next start must not stall on it.
TEST(CrashSafety, AnEmptyLockLeftByAKilledWriterDoesNotStallTheNextStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Vantrel.conf"));
    // Opening for writing creates the file, and nothing is ever written to it, which gives the
    // empty lock.
    QFile lock(file + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Killed ten seconds ago: Qt alone would wait another twenty.
    ASSERT_TRUE(
        lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-10), QFileDevice::FileModificationTime));
    // Closed only now because setFileTime needs an open file.
    lock.close();

    QElapsedTimer elapsed;
    elapsed.start();
    {
        // The inner block ends this object before the time is read, so work done in its destructor
        // counts as well.
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("github.excludedRepositories"), QStringList{"R_a", "R_b"});
    }
    EXPECT_LT(elapsed.elapsed(), 5000);
    // Reads through a second object, to show that the value was really stored and not given up on
    // because of the lock.
    EXPECT_EQ(UserDefaults(file).stringArray(QStringLiteral("github.excludedRepositories")),
              (QStringList{"R_a", "R_b"}));
}

} // namespace
