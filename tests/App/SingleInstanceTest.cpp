// One instance per session, also when launches come at the same moment: every launch is a process
// of its own (the probe), as the desktop starts them.

#include "App/SingleInstance.h"

#include "Support/RunTask.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <utime.h>

namespace {

const QString appId = QStringLiteral("io.github.vantrel.InstanceTest");

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    }

    std::unique_ptr<QProcess> launch(const QString& message) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->start(QStringLiteral(VANTREL_TEST_HELPER), {appId, message});
        return process;
    }

    // The paths the probes use, as one of them would compute them.
    QString socketPath() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        const QString path = SingleInstance(appId).socketPath();
        qputenv("XDG_RUNTIME_DIR", saved);
        return path;
    }

    static bool ended(QProcess& process) { return process.state() == QProcess::NotRunning; }

    // Ends an owner through its own socket, as a last launch would.
    void quit(QProcess& owner) {
        auto last = launch(QStringLiteral("quit"));
        ASSERT_TRUE(test::waitUntil([&] { return ended(*last) && ended(owner); }, 30000));
        EXPECT_EQ(last->exitCode(), 0);
        EXPECT_EQ(owner.exitCode(), 0);
    }

    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
};

TEST_F(SingleInstanceTest, EightLaunchesAtOnceLeaveOneInstanceThatHandlesEveryRequest) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> launches;
        QSet<QByteArray> sent;
        for (int i = 0; i < 8; ++i) {
            const QString message = QStringLiteral("settings:r%1-%2").arg(round).arg(i);
            sent.insert(message.toUtf8());
            launches.push_back(launch(message));
        }
        const auto running = [&] {
            return std::count_if(launches.begin(), launches.end(), [](const auto& p) { return !ended(*p); });
        };
        ASSERT_TRUE(test::waitUntil([&] { return running() <= 1; }, 60000)) << running() << " still running";
        ASSERT_EQ(running(), 1) << "no instance runs";

        QProcess* owner = nullptr;
        for (const auto& process : launches) {
            if (!ended(*process)) {
                owner = process.get();
                continue;
            }
            EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
            EXPECT_EQ(process->readAllStandardOutput(), "handed over\n");
        }
        // The owner took the seven requests of the others; its own it keeps for itself.
        QByteArray printed;
        const auto received = [&] {
            printed += owner->readAllStandardOutput();
            QList<QByteArray> lines = printed.split('\n');
            lines.removeAll(QByteArray());
            return lines;
        };
        ASSERT_TRUE(test::waitUntil([&] { return received().size() >= 8; }, 30000)) << printed.toStdString();
        QList<QByteArray> lines = received();
        EXPECT_EQ(lines.takeFirst(), "owner");
        const QSet<QByteArray> handled(lines.begin(), lines.end());
        EXPECT_EQ(handled.size(), 7);
        EXPECT_TRUE(handled.size() == lines.size() && sent.contains(handled));
        quit(*owner);
    }
}

TEST_F(SingleInstanceTest, TheSocketOfAKilledOwnerIsTakenOverAndALiveOwnersNeverIs) {
    auto first = launch(QStringLiteral("show"));
    ASSERT_TRUE(test::waitUntil([&] { return first->canReadLine() || ended(*first); }, 30000));
    ASSERT_EQ(first->readLine(), "owner\n");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &before), 0);

    // A launch beside a live owner hands over and leaves the owner's socket where it was.
    auto second = launch(QStringLiteral("settings"));
    ASSERT_TRUE(test::waitUntil([&] { return ended(*second); }, 30000));
    EXPECT_EQ(second->exitCode(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Killed: its socket and lock file stay behind, and the next launch runs in its place.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(socketPath()));
    auto next = launch(QStringLiteral("show"));
    ASSERT_TRUE(test::waitUntil([&] { return next->canReadLine() || ended(*next); }, 30000));
    EXPECT_EQ(next->readLine(), "owner\n") << next->readAllStandardError().toStdString();
    quit(*next);
}

TEST_F(SingleInstanceTest, ALockFileALaunchLeftEmptyIsTakenOverOnceItIsOld) {
    // Killed between creating the lock and writing its process ID into it.
    const QByteArray lock = QFile::encodeName(socketPath() + QStringLiteral(".lock"));
    QFile empty(QString::fromLocal8Bit(lock));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const time_t minuteAgo = QDateTime::currentSecsSinceEpoch() - 60;
    const utimbuf times{minuteAgo, minuteAgo};
    ASSERT_EQ(::utime(lock.constData(), &times), 0);

    auto launched = launch(QStringLiteral("show"));
    ASSERT_TRUE(test::waitUntil([&] { return launched->canReadLine() || ended(*launched); }, 30000));
    EXPECT_EQ(launched->readLine(), "owner\n") << launched->readAllStandardError().toStdString();
    quit(*launched);
}

} // namespace
