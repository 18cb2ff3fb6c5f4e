/*
 * Pins down how deployment states, snapshots and monitor states convert, compare and condense into
 * a presentation. GitHub's words and the stored raw strings are mapped to states by table.
 * Snapshot tests start from minimalSnapshot, send it through toJson and fromJson, and change
 * single fields or JSON keys, so that a failure points at one difference. The last tests compare
 * monitor states case by case and turn each kind, together with one list, into an AppPresentation.
 * No test leaves state behind for another, so they can run in any order.
 */
#include "Deployments/DeploymentModels.h"
#include "Platform/Core/Json.h"

#include <gtest/gtest.h>

namespace {

using S = DeploymentState;

// Leaves the optional fields unset, which the nine-key count below relies on. The half second in
// updatedAt would show any rounding of times on the way through JSON.
DeploymentSnapshot minimalSnapshot(QString id = QStringLiteral("D_1"), S state = S::success) {
    DeploymentSnapshot s;
    s.id = id;
    s.repositoryNodeID = QStringLiteral("R_1");
    s.repositoryName = QStringLiteral("acme/site");
    s.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/site"));
    s.environment = QStringLiteral("production");
    s.commitOID = QStringLiteral("0123456789abcdef");
    s.state = state;
    s.createdAt = Date(100);
    s.updatedAt = Date(200.5);
    return s;
}

// Case is ignored but spaces are not: "Waiting" maps to waiting, while " SUCCESS" falls to
// unknown, as do a missing word, an empty one and a word not in the mapping. Several words may
// share a state, such as abandoned and FAILURE.
TEST(DeploymentState, MapsGitHubWordsInAnyCase) {
    const struct {
        std::optional<QString> word;
        S expected;
    } cases[] = {
        {std::nullopt, S::unknown},
        {QString(), S::unknown},
        {QStringLiteral("QUEUED"), S::queued},
        {QStringLiteral("pending"), S::pending},
        {QStringLiteral("Waiting"), S::waiting},
        {QStringLiteral("IN_PROGRESS"), S::inProgress},
        {QStringLiteral("in_progress"), S::inProgress},
        {QStringLiteral("SUCCESS"), S::success},
        {QStringLiteral("active"), S::success},
        {QStringLiteral("FAILURE"), S::failure},
        {QStringLiteral("abandoned"), S::failure},
        {QStringLiteral("ERROR"), S::error},
        {QStringLiteral("INACTIVE"), S::inactive},
        {QStringLiteral("destroyed"), S::inactive},
        {QStringLiteral(" SUCCESS"), S::unknown},
        {QStringLiteral("SUCCESS "), S::unknown},
        {QStringLiteral("NEW_STATE"), S::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeploymentStates::fromGitHubState(c.word), c.expected)
            << c.word.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(DeploymentState, RawValuesAreExactAndRoundTrip) {
    // In the same order as allCases, because the loop below pairs the two by index; a state added
    // to one must be added at the same place in the other.
    const char* raws[] = {"queued",  "pending", "waiting",  "inProgress", "success",
                          "failure", "error",   "inactive", "unknown"};
    // An assertion that stops the test, since the loop indexes nine entries of both arrays and
    // must not run past a shorter allCases.
    ASSERT_EQ(DeploymentStates::allCases.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(DeploymentStates::rawValue(DeploymentStates::allCases[i]), QLatin1String(raws[i]));
        EXPECT_EQ(DeploymentStates::fromRawValue(QString::fromLatin1(raws[i])),
                  DeploymentStates::allCases[i]);
    }
    // Raw values match exactly, unlike GitHub's words: IN_PROGRESS is understood by
    // fromGitHubState but is no raw value. Unrecognised text gives no value here instead of
    // unknown.
    for (const char* bad : {"IN_PROGRESS", "in_progress", "InProgress", "Success", ""})
        EXPECT_FALSE(DeploymentStates::fromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(DeploymentState, GroupsCoverEveryStateOnce) {
    for (S s : DeploymentStates::allCases) {
        // Adding the three booleans counts the groups that claim a state: an overlap would show as
        // 2 and a gap as 0. For queued the sum is 1 + 0 + 0.
        const int groups =
            DeploymentStates::isActive(s) + DeploymentStates::isFailed(s) + DeploymentStates::isSucceeded(s);
        EXPECT_EQ(groups, (s == S::inactive || s == S::unknown) ? 0 : 1);
    }
}

TEST(DeploymentSnapshot, MinimalSnapshotEncodesNineKeysAndRoundTrips) {
    const DeploymentSnapshot s = minimalSnapshot();
    const QJsonObject json = s.toJson();
    // Unset optionals are left out rather than written as null, so the five names checked next are
    // missing altogether.
    EXPECT_EQ(json.size(), 9);
    for (const char* absent : {"refName", "creatorLogin", "statusDescription", "logURL", "environmentURL"})
        EXPECT_FALSE(json.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(json.value(QLatin1String("state")).toString(), QStringLiteral("success"));
    EXPECT_EQ(json.value(QLatin1String("updatedAt")).toDouble(), 200.5);
    EXPECT_EQ(DeploymentSnapshot::fromJson(json), s);
}

TEST(DeploymentSnapshot, FullSnapshotRoundTripsThroughBytes) {
    DeploymentSnapshot s = minimalSnapshot();
    s.refName = QStringLiteral("main");
    s.creatorLogin = QStringLiteral("octo");
    s.statusDescription = QString(); // present but empty stays present
    s.logURL = QUrl(QStringLiteral("https://github.com/acme/site/actions/runs/1?check=a%20b"));
    s.environmentURL = QUrl(QStringLiteral("https://site.example/"));
    s.state = S::inProgress;
    // Going through serialised bytes, not the QJsonObject in memory, also covers how numbers and
    // strings are written and parsed.
    const QByteArray bytes = Json::compact(s.toJson());
    EXPECT_EQ(DeploymentSnapshot::fromJson(Json::parseObject(bytes)), s);
    EXPECT_EQ(s.toJson().value(QLatin1String("state")).toString(), QStringLiteral("inProgress"));
}

TEST(DeploymentSnapshot, ReferenceDateEncodesAsZero) {
    DeploymentSnapshot s = minimalSnapshot();
    // This Unix time is the zero point of Date, so it is written as 0.0, just as Date(200.5) above
    // is written as 200.5.
    s.createdAt = Date::fromUnix(978307200);
    EXPECT_EQ(s.toJson().value(QLatin1String("createdAt")).toDouble(), 0.0);
}

// Each case damages one key of a valid object, so the key path in the error can be checked against
// exactly that key. An optional field may be missing but not malformed: a bad logURL fails just as
// a bad repositoryURL does.
TEST(DeploymentSnapshot, DecodeFailures) {
    const QJsonObject good = minimalSnapshot().toJson();
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> change;
        const char* path;
    } cases[] = {
        {"GitHub word as state",
         [](QJsonObject& o) { o[QLatin1String("state")] = QStringLiteral("IN_PROGRESS"); }, "state"},
        {"missing id", [](QJsonObject& o) { o.remove(QLatin1String("id")); }, "id"},
        {"null environment", [](QJsonObject& o) { o[QLatin1String("environment")] = QJsonValue::Null; },
         "environment"},
        {"date as text",
         [](QJsonObject& o) { o[QLatin1String("createdAt")] = QStringLiteral("2024-01-01T00:00:00Z"); },
         "createdAt"},
        {"invalid URL",
         [](QJsonObject& o) { o[QLatin1String("repositoryURL")] = QStringLiteral("not a url"); },
         "repositoryURL"},
        {"invalid optional URL",
         [](QJsonObject& o) { o[QLatin1String("logURL")] = QStringLiteral("http://exa mple.com"); },
         "logURL"},
        {"number as text field", [](QJsonObject& o) { o[QLatin1String("commitOID")] = 7; }, "commitOID"},
    };
    for (const auto& c : cases) {
        QJsonObject o = good;
        c.change(o);
        try {
            DeploymentSnapshot::fromJson(o);
            // Reached only when fromJson accepted the damaged object; without this line a case
            // that throws nothing would pass unnoticed.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.keyPath(), QLatin1String(c.path)) << c.name;
        }
    }
}

// Null means absent for an optional field, whereas the null environment above is refused because
// that field is required.
TEST(DeploymentSnapshot, NullOptionalsAndUnknownKeysAreAccepted) {
    QJsonObject o = minimalSnapshot().toJson();
    o[QLatin1String("refName")] = QJsonValue::Null;
    o[QLatin1String("logURL")] = QJsonValue::Null;
    o[QLatin1String("somethingNew")] = 42;
    EXPECT_EQ(DeploymentSnapshot::fromJson(o), minimalSnapshot());
}

TEST(DeploymentSnapshot, EqualityIsFieldByFieldIdentityIsID) {
    DeploymentSnapshot a = minimalSnapshot();
    DeploymentSnapshot b = a;
    b.statusDescription = QStringLiteral("changed");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
}

TEST(DeploymentMonitorState, EqualityComparesCaseAndPayload) {
    using M = DeploymentMonitorState;
    EXPECT_EQ(M::loading(true), M::loading(true));
    EXPECT_NE(M::loading(true), M::loading(false));
    EXPECT_EQ(M::ready(Date(5)), M::ready(Date(5)));
    EXPECT_NE(M::ready(Date(5)), M::ready(Date(6)));
    EXPECT_NE(M::stale(Date(5), QStringLiteral("a")), M::stale(Date(5), QStringLiteral("b")));
    // A missing date is a value of its own here and does not match a present one.
    EXPECT_NE(M::stale(std::nullopt, QStringLiteral("a")), M::stale(Date(5), QStringLiteral("a")));
    EXPECT_EQ(M::rateLimited(std::nullopt, Date(9)), M::rateLimited(std::nullopt, Date(9)));
    // Neither side has a refresh date, yet the differing case is enough to make them unequal.
    EXPECT_NE(M::rateLimited(std::nullopt, Date(9)), M::stale(std::nullopt, QString()));
    EXPECT_EQ(M::disconnected(), M());
}

TEST(AppPresentation, CountsActiveAndFailedOnlyWhenReady) {
    const QList<DeploymentSnapshot> list = {
        minimalSnapshot("1", S::queued),  minimalSnapshot("2", S::inProgress),
        minimalSnapshot("3", S::error),   minimalSnapshot("4", S::success),
        minimalSnapshot("5", S::unknown), minimalSnapshot("6", S::inactive)};
    const AppPresentation ready = AppPresentation::make(DeploymentMonitorState::ready(Date(1)), list);
    // queued and inProgress give 2 active, error gives 1 failed; success, unknown and inactive add
    // to neither count.
    EXPECT_EQ(ready, (AppPresentation{AppPresentation::Kind::ready, 2, 1}));

    // Each of these states gets the same list as the ready one, so the zero counts come from the
    // state and not from a lack of deployments.
    const struct {
        DeploymentMonitorState state;
        AppPresentation::Kind kind;
    } others[] = {
        {DeploymentMonitorState::stale(Date(1), QStringLiteral("x")), AppPresentation::Kind::stale},
        {DeploymentMonitorState::loading(true), AppPresentation::Kind::loading},
        {DeploymentMonitorState::loading(false), AppPresentation::Kind::loading},
        {DeploymentMonitorState::rateLimited(std::nullopt, Date(3)), AppPresentation::Kind::rateLimited},
        {DeploymentMonitorState::disconnected(), AppPresentation::Kind::disconnected},
    };
    for (const auto& c : others)
        EXPECT_EQ(AppPresentation::make(c.state, list), (AppPresentation{c.kind, 0, 0}));
}

} // namespace
