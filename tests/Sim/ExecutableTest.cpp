/*
 * Runs the simulator program as a child process and checks it from outside, through its output,
 * its HTTP port and its exit status. One test starts it, reads the printed URLs, sends requests to
 * them and stops it with a signal. The other passes arguments it must refuse and expects it to
 * quit without printing URLs.
 */
#include "SimTestClient.h"
#include "Support/RunTask.h"

#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

const QString Executable = QStringLiteral(GITHUB_SIM_EXECUTABLE);
const QString Scenarios = QStringLiteral(GITHUB_SIM_SCENARIOS);

// Reads lines of the form "name: url" until all three are in.
QHash<QString, QString> readUrls(QProcess& process) {
    // The first ": " is the separator, since the colons inside a URL have no space after them. A
    // timeout or an early exit returns fewer than three entries without failing here, so the
    // caller sees an empty value for the missing name.
    QHash<QString, QString> urls;
    test::waitUntil(
        [&] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                const qsizetype colon = line.indexOf(": ");
                if (colon > 0)
                    urls.insert(line.left(colon), line.mid(colon + 2));
            }
            return urls.size() == 3 || process.state() == QProcess::NotRunning;
        },
        10000);
    return urls;
}

TEST(SimExecutable, PrintsItsUrlsServesAndStopsOnSigterm) {
    QProcess process;
    process.start(Executable, {"--scenario", Scenarios + "/basic.json", "--port", "0"});
    ASSERT_TRUE(process.waitForStarted(5000));
    const QHash<QString, QString> urls = readUrls(process);
    const QRegularExpression api("^http://127\\.0\\.0\\.1:(\\d+)/api/$");
    const QRegularExpressionMatch match = api.match(urls.value("api"));
    ASSERT_TRUE(match.hasMatch()) << urls.value("api").toStdString();
    const QString port = match.captured(1);
    // Port 0 asks the system for a free port, so the printed number must be the one really bound.
    EXPECT_NE(port.toInt(), 0);
    EXPECT_EQ(urls.value("web"), "http://127.0.0.1:" + port + "/");
    EXPECT_EQ(urls.value("control"), "http://127.0.0.1:" + port + "/_sim/");

    Client web{QUrl(urls.value("web"))};
    const QJsonObject code = web.postForm("login/device/code", {{"client_id", "Iv1.simulator"}}).json();
    ASSERT_FALSE(code.value("user_code").toString().isEmpty());
    Client control{QUrl(urls.value("control"))};
    EXPECT_EQ(control.get("pending").json().value("pending").toArray(), QJsonArray{code.value("user_code")});
    EXPECT_EQ(Client(QUrl(urls.value("api"))).get("user").status, 401);

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(5000));
    // QProcess reports CrashExit for a process killed by an unhandled signal, so NormalExit with
    // code 0 shows that SIGTERM was caught.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(SimExecutable, RefusesBadArguments) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"--host", "0.0.0.0"}, 2, "loopback"},
        {{"--host", "192.168.1.10"}, 2, "loopback"},
        {{"--port", "70000"}, 2, "--port"},
        {{"--scenario", "/nonexistent.json"}, 1, "/nonexistent.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        process.start(Executable, c.arguments);
        // An argument accepted by mistake would leave the server running, and this wait would fail
        // after five seconds.
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_TRUE(process.readAllStandardError().contains(c.message));
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "no URLs for a server that does not run";
    }
}

} // namespace
