// What `vantrel status` prints, from values: the link each deployment gets, the order, the
// counts, the saved list as the app would start from it, and waybar's markup kept inert.

#include "App/StatusReport.h"
#include "App/StatusCommand.h"

#include "Support/QtPrinters.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

const Date now = Date::fromUnix(1'790'000'000);

DeploymentSnapshot snapshot(const QString& id, DeploymentState state, double age) {
    DeploymentSnapshot d;
    d.id = id;
    d.repositoryNodeID = QStringLiteral("R_") + id;
    d.repositoryName = QStringLiteral("org042/") + id;
    d.repositoryURL = QUrl(QStringLiteral("https://github.com/org042/") + id);
    d.environment = QStringLiteral("production");
    d.commitOID = QStringLiteral("0123456789abcdef");
    d.state = state;
    d.createdAt = now - age;
    d.updatedAt = now - age + 5;
    return d;
}

} // namespace

TEST(StatusReport, EachDeploymentLinksToItsLogElseItsEnvironmentElseTheDeploymentsPage) {
    struct Case {
        std::optional<QUrl> log, environment;
        const char* expected;
    } cases[] = {
        {QUrl("https://ci.example/log"), QUrl("https://web.example"), "https://ci.example/log"},
        {std::nullopt, QUrl("https://web.example"), "https://web.example"},
        {std::nullopt, std::nullopt, "https://github.com/org042/web/deployments"},
    };
    for (const Case& c : cases) {
        DeploymentSnapshot d = snapshot(QStringLiteral("web"), DeploymentState::success, 60);
        d.logURL = c.log;
        d.environmentURL = c.environment;
        EXPECT_EQ(StatusReport::url(d).toString(), QString::fromLatin1(c.expected));
    }
}

TEST(StatusReport, LiveReportListsNewestFirstAndCountsRunningAndFailed) {
    const QList<DeploymentSnapshot> list{snapshot("old", DeploymentState::inProgress, 900),
                                         snapshot("new", DeploymentState::failure, 10),
                                         snapshot("mid", DeploymentState::error, 300)};
    const StatusReport report = StatusReport::live(DeploymentMonitorState::ready(now), list);
    EXPECT_EQ(report.state, QStringLiteral("ready"));
    EXPECT_EQ(report.line(), QStringLiteral("Deployment in progress: 1 active, 2 failed"));
    const QJsonObject json = report.toJson();
    EXPECT_EQ(json.value("source").toString(), QStringLiteral("live"));
    EXPECT_FALSE(json.contains("savedAt"));
    const QJsonArray deployments = json.value("deployments").toArray();
    ASSERT_EQ(deployments.size(), 3);
    EXPECT_EQ(deployments.at(0).toObject().value("repository").toString(), QStringLiteral("org042/new"));
    EXPECT_EQ(deployments.at(2).toObject().value("repository").toString(), QStringLiteral("org042/old"));
    const QJsonObject newest = deployments.at(0).toObject();
    EXPECT_EQ(newest.value("state").toString(), QStringLiteral("failure"));
    EXPECT_EQ(newest.value("commit").toString(), QStringLiteral("0123456"));
    EXPECT_EQ(newest.value("createdAt").toString(), QStringLiteral("2026-09-21T14:13:10Z"));
    EXPECT_EQ(newest.value("updatedAt").toString(), QStringLiteral("2026-09-21T14:13:15Z"));

    // Nothing running or failed: the status text alone.
    EXPECT_EQ(StatusReport::live(DeploymentMonitorState::ready(now), {}).line(),
              QStringLiteral("GitHub deployments"));
    EXPECT_EQ(StatusReport::live(DeploymentMonitorState::disconnected(), {}).state,
              QStringLiteral("disconnected"));
}

TEST(StatusReport, SavedListIsWhatTheAppWouldShowFromIt) {
    DeploymentCachePayload payload;
    payload.savedAt = now - 120;
    // A completed deployment two days old is no longer shown.
    payload.deployments = {snapshot("gone", DeploymentState::success, 2 * 86400),
                           snapshot("web", DeploymentState::failure, 600)};
    const StatusReport report = StatusReport::saved(payload, now);
    const QJsonObject json = report.toJson();
    EXPECT_EQ(json.value("state").toString(), QStringLiteral("stale"));
    EXPECT_EQ(json.value("statusText").toString(), QStringLiteral("Showing saved data"));
    EXPECT_EQ(json.value("source").toString(), QStringLiteral("saved"));
    EXPECT_EQ(json.value("savedAt").toString(), QStringLiteral("2026-09-21T14:11:20Z"));
    EXPECT_EQ(json.value("failedCount").toInt(), 1);
    ASSERT_EQ(json.value("deployments").toArray().size(), 1);
}

TEST(StatusReport, WaybarModuleEscapesTextFromGitHubAndPicksWhatNeedsAttention) {
    DeploymentSnapshot d = snapshot("web", DeploymentState::failure, 60);
    d.environment = QStringLiteral("<span color='red'>prod</span> & co");
    const QJsonObject module = StatusReport::live(DeploymentMonitorState::ready(now), {d}).waybar();
    EXPECT_EQ(module.value("class").toString(), QStringLiteral("ready"));
    EXPECT_EQ(module.value("alt").toString(), QStringLiteral("failed"));
    EXPECT_EQ(module.value("text").toString(), QStringLiteral("GitHub deployments: 1 failed"));
    const QString tooltip = module.value("tooltip").toString();
    EXPECT_TRUE(
        tooltip.contains(QStringLiteral("&lt;span color=&#x27;red&#x27;&gt;prod&lt;/span&gt; &amp; co")) ||
        tooltip.contains(QStringLiteral("&lt;span color='red'&gt;prod&lt;/span&gt; &amp; co")))
        << tooltip.toStdString();
    EXPECT_FALSE(tooltip.contains(QStringLiteral("<span")));

    // Running wins over failed, as on the tray icon; other states are their own.
    const QList<DeploymentSnapshot> both{snapshot("a", DeploymentState::queued, 10), d};
    EXPECT_EQ(StatusReport::live(DeploymentMonitorState::ready(now), both).waybar().value("alt").toString(),
              QStringLiteral("active"));
    EXPECT_EQ(
        StatusReport::live(DeploymentMonitorState::loading(true), both).waybar().value("alt").toString(),
        QStringLiteral("loading"));
}

TEST(StatusCommandOptions, KnownOptionsCombineAndAnythingElseIsRefused) {
    struct Case {
        QStringList arguments;
        bool accepted;
        StatusCommand::Format format;
        bool watch;
        const char* error;
    } cases[] = {
        {{}, true, StatusCommand::Format::line, false, ""},
        {{"--json"}, true, StatusCommand::Format::json, false, ""},
        {{"--watch", "--waybar"}, true, StatusCommand::Format::waybar, true, ""},
        {{"--json", "--waybar"}, false, {}, false, "--json and --waybar cannot be combined"},
        {{"--jsn"}, false, {}, false, "unknown option \"--jsn\""},
        {{"now"}, false, {}, false, "unexpected argument \"now\""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto options = StatusCommand::parse(c.arguments, &error);
        ASSERT_EQ(options.has_value(), c.accepted) << c.arguments.join(' ').toStdString();
        if (options) {
            EXPECT_EQ(options->format, c.format);
            EXPECT_EQ(options->watch, c.watch);
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
        }
    }
}
