// What may sit at the path of a file of ours: a FIFO must not block the read, a device or a huge
// file must not fill memory; only a regular file up to the cap is read.

#include "Platform/Core/BoundedFile.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = BoundedFile::Result::Status;

// Runs the call on a thread of its own; a call stuck on a FIFO is released by opening the FIFO's
// other end, so that the test fails instead of hanging.
template <typename Call> bool finishesInTime(const QString& fifo, Call call) {
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    running.wait();
    return false;
}

class BoundedFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QString fifo(const char* name) const {
        const QString p = path(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        return p;
    }
    // Sparse: the size without the disk space.
    QString fileOfSize(const char* name, qint64 size) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }

    QTemporaryDir m_dir;
};

TEST_F(BoundedFileTest, OnlyARegularFileUpToTheCapIsRead) {
    QFile small(path("small"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("{\"a\":1}");
    small.close();
    const QString zero = path("zero");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    ASSERT_TRUE(QDir().mkpath(path("directory")));
    const struct {
        const char* name;
        QString path;
        Status status;
        qsizetype size;
    } cases[] = {
        {"regular", small.fileName(), Status::read, 7},
        {"at the cap", fileOfSize("cap", BoundedFile::maximumSize), Status::read, BoundedFile::maximumSize},
        {"one byte over the cap", fileOfSize("over", BoundedFile::maximumSize + 1), Status::unreadable, 0},
        {"a 1.5 GB file", fileOfSize("huge", 1536LL * 1024 * 1024), Status::unreadable, 0},
        {"a link to /dev/zero", zero, Status::unreadable, 0},
        {"a FIFO", fifo("fifo"), Status::unreadable, 0},
        {"a directory", path("directory"), Status::unreadable, 0},
        {"missing", path("missing"), Status::missing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundedFile::Result result;
        EXPECT_TRUE(finishesInTime(c.path, [&] { result = BoundedFile::read(c.path); }));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data.size(), c.size);
        EXPECT_EQ(result.problem.isEmpty(), c.status != Status::unreadable);
    }
}

TEST_F(BoundedFileTest, PreferencesOverAFifoStartEmptyAndTheNextWritePutsAFileThere) {
    const QString conf = fifo("Vantrel.conf");
    std::unique_ptr<UserDefaults> defaults;
    ASSERT_TRUE(finishesInTime(conf, [&] {
        defaults = std::make_unique<UserDefaults>(conf);
        defaults->object(QStringLiteral("github.accounts"));
    }));
    EXPECT_FALSE(defaults->data(QStringLiteral("github.accounts")));
    // Kept aside for the user to look at, not read.
    EXPECT_TRUE(QFileInfo(conf + QStringLiteral(".unreadable")).exists());

    defaults->set(QStringLiteral("general.notificationsEnabled"), true);
    EXPECT_TRUE(QFileInfo(conf).isFile());
    EXPECT_TRUE(UserDefaults(conf).boolValue(QStringLiteral("general.notificationsEnabled")));
}

TEST_F(BoundedFileTest, ALoginItemOverAFifoReadsAsNotEnabled) {
    XdgAutostartLoginItem item(QStringLiteral("io.github.vantrel.Vantrel"),
                               QStringLiteral("/usr/bin/vantrel"), path("autostart"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(item.filePath()).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(item.filePath()).constData(), 0600), 0);
    bool enabled = true;
    EXPECT_TRUE(finishesInTime(item.filePath(), [&] { enabled = item.isEnabled(); }));
    EXPECT_FALSE(enabled);
}

} // namespace
