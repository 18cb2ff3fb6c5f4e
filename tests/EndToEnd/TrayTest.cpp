// The tray icon as a desktop sees it: vantrel on a real X server (Xvfb), registering its
// StatusNotifierItem with a watcher on the private bus, read back over D-Bus the way a tray
// host reads it.

#include "EndToEnd/VantrelProcess.h"

#include "StatusNotifierWatcher.h"
#include "TrayItemReader.h"

#include "Support/QtPrinters.h"
#include "Support/ScenarioWithTokens.h"
#include "Support/TestNotificationServer.h"
#include "Support/ViewTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr qint64 adaID = 1001;
const sim::IssuedTokens adaTokens{
    QStringLiteral("ghu_trayAda0000000000000000000000000000"),
    QStringLiteral("ghr_trayAda00000000000000000000000000000000000000000000000000000000000000000")};

QJsonObject world() {
    return test::scenarioWithTokens(R"({
        "clientId": "Iv1.tray",
        "users": [{"id": 1001, "login": "ada"}],
        "repositories": [{"id": 3001, "full_name": "ada/api"}],
        "installations": [{"id": 4001, "account": "ada"}],
        "deployments": [
          {"id": 5001, "repository": "ada/api", "createdAt": -60,
           "statuses": [{"state": "IN_PROGRESS", "createdAt": -50}]}
        ]})",
                                    QStringLiteral("ada"), adaTokens);
}

// An X server of the test's own; -displayfd lets it pick a free display number itself.
class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(3000);
        }
    }

    bool start(QString* error) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            *error = QStringLiteral("Xvfb is not installed (./x setup installs it)");
            return false;
        }
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.start(program,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24")});
        if (!m_server.waitForStarted(5000)) {
            *error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
            return false;
        }
        // It prints the display number once it accepts connections.
        if (!test::waitUntil(
                [&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 10000) ||
            !m_server.canReadLine()) {
            *error = QStringLiteral("Xvfb printed no display number");
            return false;
        }
        m_display = u':' + QString::fromLatin1(m_server.readLine().trimmed());
        return true;
    }

    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // The keyring is unlocked before the X server exists: a locked one would prompt on it.
        session = test::processSession(&error);
        if (!session)
            GTEST_SKIP() << error.toStdString();
        if (!display.start(&error)) {
            if (error.contains(QStringLiteral("not installed")))
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        watcher = std::make_unique<StatusNotifierWatcher>(session->bus().connection());
        ASSERT_TRUE(watcher->registerService());
        // A desktop has one; without it the app waits for a server to appear at start.
        notifications = std::make_unique<test::TestNotificationServer>(session->bus().connection());
        ASSERT_TRUE(notifications->registerOnBus());
        QString loadError;
        ASSERT_TRUE(sim.loadScenario(world(), &loadError)) << loadError.toStdString();
        ASSERT_TRUE(sim.listen());
    }

    // Starts vantrel on the virtual display and reads its tray item once the tooltip says `status`.
    TrayItemSnapshot trayOf(e2e::VantrelProcess& app, const QString& status) {
        QProcessEnvironment env = app.environment(false);
        env.insert(QStringLiteral("DISPLAY"), display.display());
        EXPECT_TRUE(app.start(env));
        TrayItemSnapshot item;
        const bool seen = test::waitUntil(
            [&] {
                if (!app.isRunning() || watcher->registeredItems().isEmpty())
                    return !app.isRunning();
                item = readTrayItem(session->bus().connection(), watcher->registeredItems().constLast());
                return (item.toolTipTitle + u'\n' + item.toolTipText).contains(status);
            },
            30000);
        app.drain();
        EXPECT_TRUE(seen && app.isRunning())
            << "tooltip: " << item.toolTipTitle.toStdString() << " / " << item.toolTipText.toStdString()
            << "\nstderr: " << app.standardError().toStdString();
        return item;
    }

    test::PrivateSession* session = nullptr;
    VirtualDisplay display;
    std::unique_ptr<StatusNotifierWatcher> watcher;
    std::unique_ptr<test::TestNotificationServer> notifications;
    sim::GitHubSimulator sim;
};

// What the X server says of the panel: its geometry while it is mapped, none when it is not.
std::optional<QRect> panelOnScreen(const QString& display) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^Vantrel$"), QStringLiteral("getwindowgeometry"), QStringLiteral("%@")});
    if (!xdotool.waitForFinished(5000))
        return std::nullopt;
    const QString out = QString::fromUtf8(xdotool.readAllStandardOutput());
    const auto position = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(out);
    const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(out);
    if (!position.hasMatch() || !size.hasMatch())
        return std::nullopt;
    return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
                 size.captured(2).toInt());
}

// A hand's click: pressed, held 120 ms, released.
bool click(const QString& display, QPoint at) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                   QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                   QStringLiteral("0.12"), QStringLiteral("mouseup"), QStringLiteral("1")});
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

class TrayClickTest : public TrayTest, public ::testing::WithParamInterface<const char*> {};

// The test host's icon sits in a bar's corner and, like real panels, activates the item when the
// click is released, passing only where it happened: the panel opens by the cursor.
TEST_P(TrayClickTest, TheIconOpensThePanelWhollyOnScreenAndASecondClickClosesIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (./x setup installs it)";
    const QString corner = QString::fromLatin1(GetParam());
    // The host plays the whole desktop's tray here.
    watcher.reset();
    QProcess host;
    QProcessEnvironment hostEnv = session->childEnvironment();
    hostEnv.insert(QStringLiteral("DISPLAY"), display.display());
    hostEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    host.setProcessEnvironment(hostEnv);
    host.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    host.start(QStringLiteral(VANTREL_DESKTOP_HOST), {QStringLiteral("--tray-slot"), corner});
    QByteArray hostOutput;
    const auto hostSaid = [&](const char* word) {
        hostOutput += host.readAllStandardOutput();
        return hostOutput.contains(word);
    };
    ASSERT_TRUE(test::waitUntil([&] { return hostSaid("ready\n"); }, 10000)) << hostOutput.toStdString();
    const auto slot = QRegularExpression(QStringLiteral("tray-slot (\\d+) (\\d+) (\\d+) (\\d+)"))
                          .match(QString::fromUtf8(hostOutput));
    ASSERT_TRUE(slot.hasMatch()) << hostOutput.toStdString();
    const QRect icon(slot.captured(1).toInt(), slot.captured(2).toInt(), slot.captured(3).toInt(),
                     slot.captured(4).toInt());

    e2e::VantrelProcess app(*session, sim, QStringLiteral("Iv1.tray"));
    QProcessEnvironment env = app.environment(false);
    env.insert(QStringLiteral("DISPLAY"), display.display());
    ASSERT_TRUE(app.start(env));
    ASSERT_TRUE(test::waitUntil([&] { return hostSaid("tray-item "); }, 30000)) << hostOutput.toStdString();

    const QRect screen(0, 0, 1280, 800);
    std::optional<QRect> panel;
    ASSERT_TRUE(click(display.display(), icon.center()));
    ASSERT_TRUE(
        test::waitUntil([&] { return (panel = panelOnScreen(display.display())).has_value(); }, 10000))
        << app.standardError().toStdString();
    EXPECT_EQ(panel->width(), 410);
    EXPECT_TRUE(screen.contains(*panel)) << *panel;
    if (corner == QLatin1String("top-right"))
        EXPECT_GT(panel->top(), icon.bottom()) << *panel;
    else
        EXPECT_LT(panel->bottom(), icon.top()) << *panel;
    EXPECT_LE(std::abs(panel->right() - icon.right()), 40) << "by the icon: " << *panel;

    // The press closes the popup; the release then reaches the icon: closed, and only closed.
    ASSERT_TRUE(click(display.display(), icon.center()));
    EXPECT_TRUE(test::waitUntil([&] { return !panelOnScreen(display.display()); }, 5000));
    QTest::qWait(800);
    EXPECT_FALSE(panelOnScreen(display.display()).has_value()) << "opened again by the closing click";

    // A later click opens it again.
    ASSERT_TRUE(click(display.display(), icon.center()));
    EXPECT_TRUE(test::waitUntil([&] { return panelOnScreen(display.display()).has_value(); }, 10000));
    EXPECT_EQ(app.terminate(), 0) << app.standardError().toStdString();
    host.kill();
    host.waitForFinished(3000);
}

INSTANTIATE_TEST_SUITE_P(Corners, TrayClickTest, ::testing::Values("top-right", "bottom-right"),
                         [](const auto& info) {
                             return std::string(info.param) == "top-right" ? "TopRight" : "BottomRight";
                         });

TEST_F(TrayTest, TooltipAndIconFollowTheState) {
    QImage disconnectedIcon;
    {
        SCOPED_TRACE("nothing connected");
        e2e::VantrelProcess app(*session, sim, QStringLiteral("Iv1.tray"));
        const TrayItemSnapshot item = trayOf(app, QStringLiteral("Connect GitHub"));
        EXPECT_TRUE((item.toolTipTitle + item.toolTipText).contains(QStringLiteral("Vantrel")));
        ASSERT_FALSE(item.icon.isNull());
        disconnectedIcon = item.icon.convertToFormat(QImage::Format_ARGB32);
        test::saveImage(item.icon, QStringLiteral("tray-disconnected"));
        EXPECT_EQ(app.terminate(), 0) << app.standardError().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return watcher->registeredItems().isEmpty(); }, 10000));
    }
    {
        SCOPED_TRACE("a deployment running");
        e2e::VantrelProcess app(*session, sim, QStringLiteral("Iv1.tray"));
        app.seedAccount(adaID, QStringLiteral("ada"), adaTokens);
        const TrayItemSnapshot item = trayOf(app, QStringLiteral("Deployment in progress"));
        EXPECT_TRUE((item.toolTipTitle + item.toolTipText).contains(QStringLiteral("Vantrel")));
        ASSERT_FALSE(item.icon.isNull());
        test::saveImage(item.icon, QStringLiteral("tray-in-progress"));
        const QImage running = item.icon.convertToFormat(QImage::Format_ARGB32);
        EXPECT_NE(running, disconnectedIcon) << "the icon shows the state, not only the tooltip";
        EXPECT_EQ(app.terminate(), 0) << app.standardError().toStdString();
    }
}

} // namespace
