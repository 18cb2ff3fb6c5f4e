// The sleep watcher against a logind of the test's own on a private bus.

#include "Platform/UI/LogindSleepWatcher.h"

#include "Support/PrivateBus.h"
#include "Support/RunTask.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The single boolean follows logind's convention: true just before the machine sleeps, false once
// it has woken.
QDBusMessage prepareForSleep(bool sleeping) {
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                      QStringLiteral("org.freedesktop.login1.Manager"),
                                                      QStringLiteral("PrepareForSleep"));
    message << sleeping;
    return message;
}

// Returns once everything `connection` sent before has reached the bus and been routed.
void flush(const QDBusConnection& connection) {
    // This blocks until the bus itself replies. The bus handles one connection's messages in
    // order, so the reply proves that the earlier signals were routed; its content is not used.
    connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

QList<bool> reported(const QSignalSpy& spy) {
    QList<bool> values;
    for (const auto& arguments : spy)
        values.append(arguments.at(0).toBool());
    return values;
}

class LogindSleepWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on a
        // working bus.
        if (!bus.start())
            GTEST_SKIP() << "no private D-Bus for the sleep watcher: " << bus.errorText().toStdString();
        logind = bus.connectAnother(QStringLiteral("logind"));
        ASSERT_TRUE(logind.registerService(QString::fromLatin1(LogindSleepWatcher::service)));
    }

    test::PrivateBus bus;
    // QDBusConnection has no default constructor, so this holds an unconnected placeholder until
    // SetUp replaces it.
    QDBusConnection logind{QStringLiteral("unset")};
};

TEST_F(LogindSleepWatcherTest, ReportsSleepAndWakeOnceEach) {
    LogindSleepWatcher watcher(bus.connection());
    QSignalSpy spy(&watcher, &SleepWatcher::sleepingChanged);
    for (bool sleeping : {true, true, false, false, true})
        logind.send(prepareForSleep(sleeping));
    // Repeats are no change, so five signals give three reports. The third comes from the last
    // signal, which means the repeats have been handled by the time the wait ends.
    ASSERT_TRUE(test::waitUntil([&] { return spy.count() >= 3; }));
    EXPECT_EQ(reported(spy), (QList<bool>{true, false, true}));
    EXPECT_TRUE(watcher.isSleeping());

    // Without a bus there is nothing to hear: it never reports sleep.
    LogindSleepWatcher unconnected(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_FALSE(unconnected.isSleeping());
}

TEST_F(LogindSleepWatcherTest, OnlyTheOwnerOfLogindsNameIsHeard) {
    LogindSleepWatcher watcher(bus.connection());
    QSignalSpy spy(&watcher, &SleepWatcher::sleepingChanged);
    QDBusConnection stranger = bus.connectAnother(QStringLiteral("stranger"));
    stranger.send(prepareForSleep(true));
    // The bus promises no order between two senders, so the stranger's signal must be routed
    // before logind sends anything.
    flush(stranger);
    // Heard, the stranger's would make these four changes; unheard, logind's false is no change.
    for (bool sleeping : {false, true, false})
        logind.send(prepareForSleep(sleeping));
    flush(logind);
    ASSERT_TRUE(test::waitUntil([&] { return spy.count() >= 2; }));
    // A round trip on the watcher's own connection brings in whatever was routed to it before, and
    // the event loop turns below deliver it. Without them a surplus report could arrive after the
    // check.
    flush(bus.connection());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reported(spy), (QList<bool>{true, false}));
}

TEST_F(LogindSleepWatcherTest, LogindLeavingWhileAsleepCountsAsAwake) {
    LogindSleepWatcher watcher(bus.connection());
    QSignalSpy spy(&watcher, &SleepWatcher::sleepingChanged);
    logind.send(prepareForSleep(true));
    ASSERT_TRUE(test::waitUntil([&] { return watcher.isSleeping(); }));
    // It would never say that the machine woke up.
    ASSERT_TRUE(logind.unregisterService(QString::fromLatin1(LogindSleepWatcher::service)));
    ASSERT_TRUE(test::waitUntil([&] { return !watcher.isSleeping(); }));
    // The lost name must also be announced through the signal, exactly once, and not just show in
    // isSleeping.
    EXPECT_EQ(reported(spy), (QList<bool>{true, false}));
}

} // namespace
