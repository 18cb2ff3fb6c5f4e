// The hand-over socket between two launches: a server of another user gets nothing and does not
// make a launch exit, and the running instance drops what no launch would send.

#include "App/SingleInstance.h"

#include "Support/QtPrinters.h"
#include "Support/RunTask.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString appId = QStringLiteral("io.github.vantrel.SecurityTest");

// Points the runtime directory at a private folder for one test.
class SingleInstanceSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        m_hadValue = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override {
        if (m_hadValue)
            qputenv("XDG_RUNTIME_DIR", m_saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    QTemporaryDir runtime;

private:
    QByteArray m_saved;
    bool m_hadValue = false;
};

// A server bound at path that listens as the user "nobody"; each connection's received byte
// count (at most 255) is reported on the returned pipe.
struct ForeignServer {
    pid_t pid = -1;
    int report = -1;

    ~ForeignServer() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (report >= 0)
            ::close(report);
    }

    bool start(const QByteArray& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.constData(), 0777) != 0)
            return false;
        int pipe[2];
        if (::pipe(pipe) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here on.
            ::close(pipe[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
                ::_exit(1);
            const char ready = 'r';
            [[maybe_unused]] auto w = ::write(pipe[1], &ready, 1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    ::_exit(0);
                char buffer[256];
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                const unsigned char count = n < 0 ? 0 : (n > 255 ? 255 : (unsigned char)n);
                [[maybe_unused]] auto reported = ::write(pipe[1], &count, 1);
                // The launch may have hung up already.
                [[maybe_unused]] auto answered = ::send(client, "ok\n", 3, MSG_NOSIGNAL);
                ::close(client);
            }
        }
        ::close(fd);
        ::close(pipe[1]);
        report = pipe[0];
        char ready = 0;
        return pid > 0 && ::read(report, &ready, 1) == 1 && ready == 'r';
    }

    // The byte count of the next connection, or -1 when none came within the time.
    int nextCount(int timeoutMs) const {
        pollfd p{report, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        unsigned char count = 0;
        return ::read(report, &count, 1) == 1 ? count : -1;
    }
};

TEST_F(SingleInstanceSecurityTest, ALaunchHandsNothingToAnotherUsersServer) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    SingleInstance launch(appId);
    ForeignServer foreign;
    ASSERT_TRUE(foreign.start(QFile::encodeName(launch.socketPath())));

    EXPECT_FALSE(launch.sendToRunning("settings:general"))
        << "the launch would exit and leave the user nothing";
    EXPECT_EQ(foreign.nextCount(5000), 0) << "the foreign server read the request";
}

TEST_F(SingleInstanceSecurityTest, RunningInstanceDropsOverlongMessagesAndStillServes) {
    SingleInstance running(appId);
    ASSERT_TRUE(running.listen()) << running.socketPath().toStdString();
    QList<QByteArray> received;
    QObject::connect(&running, &SingleInstance::messageReceived,
                     [&received](const QByteArray& message) { received.append(message); });

    const struct {
        const char* name;
        QByteArray bytes;
    } hostile[] = {
        {"an endless line", QByteArray(256 * 1024, 'x')},
        {"an overlong line", QByteArray(2000, 'x') + '\n'},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
        ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(c.bytes);
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << "the running instance kept the connection";
        EXPECT_FALSE(socket.readAll().contains("ok"));
        EXPECT_TRUE(received.isEmpty());
    }

    // A real launch blocks until it is answered: on a thread of its own.
    bool delivered = false;
    std::unique_ptr<QThread> launch(QThread::create([&delivered] {
        SingleInstance second(appId);
        delivered = second.sendToRunning("settings:repositories");
    }));
    launch->start();
    ASSERT_TRUE(test::waitUntil([&] { return launch->isFinished(); }));
    EXPECT_TRUE(delivered);
    EXPECT_EQ(received, QList<QByteArray>{"settings:repositories"});
}

} // namespace
