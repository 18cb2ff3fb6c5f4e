#include "Deployments/DeploymentCache.h"
#include "Support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

DeploymentSnapshot snapshot(int i) {
    DeploymentSnapshot s;
    s.id = QStringLiteral("DE_%1").arg(i);
    s.repositoryNodeID = QStringLiteral("R_%1").arg(i / 3);
    s.repositoryName = QStringLiteral("acme/site-%1").arg(i / 3);
    s.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/site-%1").arg(i / 3));
    s.environment = QStringLiteral("production");
    s.commitOID = QStringLiteral("0123456789abcdef0123456789abcdef0123456%1").arg(i);
    s.state = DeploymentState::success;
    s.createdAt = Date(795000000 + i);
    s.updatedAt = Date(795000060 + i);
    if (i % 2 == 0) {
        s.refName = QStringLiteral("main");
        s.creatorLogin = QStringLiteral("octocat");
        s.statusDescription = QStringLiteral("Deployed");
        s.logURL = QUrl(QStringLiteral("https://github.com/acme/site/actions/runs/%1#step:3:1").arg(i));
        s.environmentURL = QUrl(QStringLiteral("https://site-%1.example.com/").arg(i % 3));
    }
    return s;
}

QList<DeploymentSnapshot> snapshots() {
    QList<DeploymentSnapshot> list;
    for (int i = 0; i < 7; ++i)
        list.append(snapshot(i));
    return list;
}

QByteArray file(const QJsonArray& deployments) {
    return QJsonDocument(QJsonObject{{"deployments", deployments}, {"savedAt", 5}}).toJson();
}

// Neighbours share repository and environment URLs, which one decode remembers: what it
// remembers must not change a single value, and a bad text must fail wherever it appears.
TEST(DeploymentCacheDecode, RepeatedUrlsDecodeToEqualValues) {
    const DeploymentCachePayload payload{snapshots(), Date(5)};
    EXPECT_EQ(DeploymentCachePayload::decode(payload.encode()), payload);
}

// A list sorted by time interleaves repositories and environments: one decode reads each recurring
// text once and every snapshot that has it shares that string. Sharing must never mix up texts
// that only look alike: a prefix, a different case, the same text escaped or not.
TEST(DeploymentCacheDecode, RecurringTextsAreSharedAcrossTheListAndStayExact) {
    const QString descriptions[] = {QStringLiteral("Deployed"), QStringLiteral("Deployed "),
                                    QStringLiteral("deployed"), QStringLiteral("Dep\"loyed\" ü")};
    QList<DeploymentSnapshot> list;
    for (int i = 0; i < 12; ++i) {
        DeploymentSnapshot s = snapshot(i);
        s.repositoryNodeID = QStringLiteral("R_%1").arg(i % 3);
        s.repositoryName = QStringLiteral("acme/site-%1").arg(i % 3);
        s.environment = i % 2 ? QStringLiteral("staging") : QStringLiteral("staging-eu");
        s.statusDescription = descriptions[i % 4];
        list.append(s);
    }
    QByteArray text = DeploymentCachePayload{list, Date(5)}.encode();
    // The first of one description escaped, as another writer may have written it.
    const QByteArray raw = "\"Dep\\\"loyed\\\" \xc3\xbc\"";
    const qsizetype at = text.indexOf(raw);
    ASSERT_GE(at, 0);
    text.replace(at, raw.size(), "\"Dep\\\"loyed\\\" \\u00fc\"");
    const DeploymentCachePayload decoded = DeploymentCachePayload::decode(text);
    ASSERT_EQ(decoded.deployments, list);
    const auto& d = decoded.deployments;
    EXPECT_EQ(d[0].repositoryName.constData(), d[3].repositoryName.constData());
    EXPECT_EQ(d[1].repositoryNodeID.constData(), d[10].repositoryNodeID.constData());
    EXPECT_EQ(d[0].environment.constData(), d[4].environment.constData());
    EXPECT_NE(d[0].environment.constData(), d[1].environment.constData());
    EXPECT_EQ(d[2].statusDescription->constData(), d[6].statusDescription->constData());
    EXPECT_EQ(d[0].creatorLogin->constData(), d[2].creatorLogin->constData());
    // Unique per deployment: not shared.
    EXPECT_NE(d[0].commitOID.constData(), d[1].commitOID.constData());
}

TEST(DeploymentCacheDecode, EveryBadSnapshotFailsTheWholeFileWithItsPath) {
    QJsonArray good;
    for (const auto& s : snapshots())
        good.append(s.toJson());
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& o) { o[QLatin1String(key)] = value; };
    };
    const struct {
        const char* name;
        int index;
        std::function<void(QJsonObject&)> change;
        const char* path;
    } cases[] = {
        // the same text as the snapshot before, only broken
        {"repository URL with a space", 1, set("repositoryURL", "https://github.com/acme/site 0"),
         "deployments[1].repositoryURL"},
        {"environment URL that is relative", 4, set("environmentURL", "/site-1"),
         "deployments[4].environmentURL"},
        {"log URL with a bad escape", 6, set("logURL", "https://github.com/a%"), "deployments[6].logURL"},
        {"optional text as a number", 2, set("refName", 5), "deployments[2].refName"},
        {"optional text as a boolean", 3, set("creatorLogin", true), "deployments[3].creatorLogin"},
        {"optional text as an object", 0, set("statusDescription", QJsonObject{}),
         "deployments[0].statusDescription"},
        {"optional URL as a number", 2, set("environmentURL", 7), "deployments[2].environmentURL"},
        {"required URL missing", 5, [](QJsonObject& o) { o.remove("repositoryURL"); },
         "deployments[5].repositoryURL"},
        {"required URL null", 5, set("repositoryURL", QJsonValue::Null), "deployments[5].repositoryURL"},
    };
    for (const auto& c : cases) {
        QJsonArray deployments = good;
        QJsonObject changed = deployments.at(c.index).toObject();
        c.change(changed);
        deployments.replace(c.index, changed);
        try {
            DeploymentCachePayload::decode(file(deployments));
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.keyPath(), QLatin1String(c.path)) << c.name;
        }
    }
}

} // namespace
