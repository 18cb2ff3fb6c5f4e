#pragma once
// The real vantrel binary as a child process, in a sandbox of its own: private HOME and XDG
// folders, a unique application id, the private bus (keyring and notification server) of this
// test binary, and the in-process simulator as GitHub. Real time: the child polls on its own.

#include "GitHub/CredentialStore.h"
#include "GitHub/GitHubModels.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/PrivateSession.h"
#include "Support/RunTask.h"
#include "Support/TestNotificationServer.h"

#include "GitHubSimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace e2e {

inline QString vantrelBinary() {
    return QStringLiteral(VANTREL_BINARY);
}

class VantrelProcess {
public:
    VantrelProcess(test::PrivateSession& session, sim::GitHubSimulator& sim, const QString& clientID)
        : m_session(session), m_sim(sim), m_clientID(clientID) {
        QDir root(m_dir.path());
        for (const char* sub : {"home", "config", "data", "cache", "runtime"})
            root.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_appId = QStringLiteral("io.github.vantrel.P%1.p%2")
                      .arg(qHash(QByteArray(info->test_suite_name()) + '.' + info->name()), 0, 16)
                      .arg(::getpid());
    }

    ~VantrelProcess() { stop(); }

    QString path(const char* sub) const { return m_dir.filePath(QString::fromLatin1(sub)); }
    const QString& appId() const { return m_appId; }
    QString settingsPath() const { return path("config") + QStringLiteral("/Vantrel/Vantrel.conf"); }
    QString cachePath() const { return path("data") + QStringLiteral("/Vantrel/deployments.json"); }
    QString sandbox() const { return m_dir.path(); }

    // The account as a previous run left it: the list the store persists, and its keyring item
    // under this sandbox's application id.
    void seedAccount(qint64 id, const QString& login, const sim::IssuedTokens& tokens) {
        UserDefaults(settingsPath())
            .set(QStringLiteral("github.accounts"),
                 GitHubAccount::encodeList({GitHubAccount{id, login, {}}}, Url::origin(m_sim.apiURL())));
        GitHubCredential credential;
        credential.accessToken = tokens.accessToken;
        credential.expiresAt = Date::now() + 28800;
        credential.refreshToken = tokens.refreshToken;
        KeychainCredentialStore(m_appId + QStringLiteral(".github"), Url::origin(m_sim.apiURL()))
            .save(credential, id);
    }

    QProcessEnvironment environment(bool offscreen = true) const {
        QProcessEnvironment env = m_session.childEnvironment();
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("VANTREL_APP_ID"), m_appId);
        env.insert(QStringLiteral("VANTREL_GITHUB_API_URL"), m_sim.apiURL().toString());
        env.insert(QStringLiteral("VANTREL_GITHUB_WEB_URL"), m_sim.webURL().toString());
        env.insert(QStringLiteral("GITHUB_CLIENT_ID"), m_clientID);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    bool start(const QProcessEnvironment& env, const QStringList& arguments = {}) {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        // A crashed test must not leave the app running.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                         [this] { m_stdout += m_process->readAllStandardOutput(); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                         [this] { m_stderr += m_process->readAllStandardError(); });
        m_process->start(vantrelBinary(), arguments);
        return m_process->waitForStarted(10000);
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    // SIGTERM, then what the process answered; -1 when it had to be killed.
    int terminate(int timeoutMs = 15000) {
        if (!isRunning())
            return m_process ? m_process->exitCode() : -1;
        m_process->terminate();
        // The simulator lives in this thread: keep answering while the app shuts down.
        if (!test::waitUntil([&] { return !isRunning(); }, timeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(3000);
            return -1;
        }
        drain();
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }

    void stop() {
        if (isRunning()) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }

    void drain() {
        if (!m_process)
            return;
        m_stdout += m_process->readAllStandardOutput();
        m_stderr += m_process->readAllStandardError();
    }
    const QByteArray& standardOutput() const { return m_stdout; }
    const QByteArray& standardError() const { return m_stderr; }

private:
    test::PrivateSession& m_session;
    sim::GitHubSimulator& m_sim;
    QString m_clientID;
    QTemporaryDir m_dir;
    QString m_appId;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

// The private session, the simulator serving `scenario()`, and a notification server on the bus,
// as a desktop would have one: what every test of the binary without a display starts from.
class ProcessFixture : public ::testing::Test {
protected:
    virtual QJsonObject scenario() const = 0;

    void SetUp() override {
        QString error;
        session = test::processSession(&error);
        if (!session)
            GTEST_SKIP() << error.toStdString();
        QString loadError;
        ASSERT_TRUE(sim.loadScenario(scenario(), &loadError)) << loadError.toStdString();
        ASSERT_TRUE(sim.listen());
        notifications = std::make_unique<test::TestNotificationServer>(session->bus().connection());
        ASSERT_TRUE(notifications->registerOnBus());
    }

    test::PrivateSession* session = nullptr;
    sim::GitHubSimulator sim;
    std::unique_ptr<test::TestNotificationServer> notifications;
};

} // namespace e2e
