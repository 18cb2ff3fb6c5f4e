/*
 * Checks XdgAutostartLoginItem by the desktop file it leaves on disk. The fixture points
 * XDG_CONFIG_HOME at a temporary directory, so the tests do not touch the user's own autostart
 * folder. The tests register an item, read the file back with the small parsers below and compare
 * the result with what isEnabled reports. Two of them also run the desktop-file-validate program,
 * which must be installed for them to pass. The failure tests block the path and expect a
 * LoginItemError that names it.
 */
#include "Platform/UI/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

// Readable failure messages for QString and QStringList.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString appId = QStringLiteral("io.github.vantrel.Vantrel");

// Reads an Exec value back as a launcher does: string escapes first, then the quoting rules,
// then the %% field code. Written from the Desktop Entry Specification, not from our writer.
QStringList parseExec(const QString& value) {
    // An unknown escape yields the character after the backslash, and a lone backslash at the end
    // is kept. This pass must come first because a backslash inside quotes is escaped twice: four
    // in the file become two here and one in the argument.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u'n'   ? QChar(u'\n')
                         : next == u't' ? QChar(u'\t')
                         : next == u'r' ? QChar(u'\r')
                         : next == u's' ? QChar(u' ')
                                        : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString current;
    // Kept apart from current.isEmpty(), so that a quoted empty string still counts as an argument
    // while a run of spaces adds none.
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == u'"') {
            inArgument = true;
            // Stops on the closing quote, which the outer ++i then steps over. A backslash makes
            // the next character literal, so \" does not end the quoted part. Text right after the
            // quote still belongs to the same argument.
            for (++i; i < unescaped.size() && unescaped[i] != u'"'; ++i) {
                if (unescaped[i] == u'\\' && i + 1 < unescaped.size())
                    ++i;
                current += unescaped[i];
            }
        } else if (c == u' ') {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        args << current;
    // Pairs are replaced from left to right without overlap, so %%%% becomes %% and not a single
    // %.
    for (QString& arg : args)
        arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Takes the first line that starts with exactly key=, whatever group it is in. A file that cannot
// be opened and a missing key both give an empty string. Keys must be ASCII, since key.size()
// serves as a byte offset.
QString entryValue(const QString& path, const QString& key) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

// The ASSERT needs a void function and leaves only this helper, not the calling test. The file is
// closed on return, so the text is on disk before isEnabled looks.
void append(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(text);
}

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void TearDown() override {
        // qgetenv gives a null array for a variable that was not set, so that case is restored by
        // unsetting it and not by setting it to an empty value.
        if (m_savedConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }
    QString autostartDir() const { return m_config.filePath(QStringLiteral("autostart")); }

    // gtest builds a new fixture for each test, so each one starts with an empty configuration
    // folder that is deleted afterwards.
    QTemporaryDir m_config;
    QByteArray m_savedConfigHome;
};

TEST_F(LoginItemTest, RegisterWritesAValidEntryAndUnregisterRemovesIt) {
    XdgAutostartLoginItem item(appId, QStringLiteral("/usr/bin/vantrel"));
    EXPECT_EQ(item.filePath(), autostartDir() + QStringLiteral("/io.github.vantrel.Vantrel.desktop"));
    EXPECT_FALSE(item.isEnabled());

    item.registerItem();
    ASSERT_TRUE(QFileInfo::exists(item.filePath()));
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(entryValue(item.filePath(), QStringLiteral("Exec")), QStringLiteral("/usr/bin/vantrel"));
    EXPECT_EQ(entryValue(item.filePath(), QStringLiteral("Icon")), appId);
    EXPECT_EQ(entryValue(item.filePath(), QStringLiteral("X-GNOME-Autostart-enabled")),
              QStringLiteral("true"));

    QProcess validate;
    // Both output streams are read as one, and the output must be empty, so a warning fails the
    // test even when the exit code is 0.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {item.filePath()});
    ASSERT_TRUE(validate.waitForFinished(30000)) << "desktop-file-validate did not run";
    const QByteArray output = validate.readAll();
    EXPECT_EQ(validate.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(validate.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();

    item.registerItem(); // again: replaced, still one valid file
    EXPECT_TRUE(item.isEnabled());

    item.unregisterItem();
    EXPECT_FALSE(QFileInfo::exists(item.filePath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_NO_THROW(item.unregisterItem());
    // Hidden files are listed too, so a temporary file left behind under a dot name would also
    // show.
    EXPECT_TRUE(QDir(autostartDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(LoginItemTest, DesktopSwitchesReadAsDisabled) {
    struct Case {
        const char* appended;
        bool enabled;
    };
    // The registered entry already says X-GNOME-Autostart-enabled=true, so appending false makes a
    // duplicate key, and the later line is expected to win.
    const Case cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden = true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        // Another group's keys do not switch the entry off.
        {"\n[Desktop Action other]\nHidden=true\n", true},
    };
    XdgAutostartLoginItem item(appId, QStringLiteral("/usr/bin/vantrel"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appended);
        // Registering again replaces the file, so the line appended in the previous round does not
        // carry over into this one.
        item.registerItem();
        append(item.filePath(), c.appended);
        EXPECT_EQ(item.isEnabled(), c.enabled);
    }
}

TEST_F(LoginItemTest, ExecutablePathSurvivesQuoting) {
    // An unescaped %f would be a field code to a launcher. With every % doubled, the third path is
    // stored with %%f%%%% and parseExec turns that back into %f%%.
    const QString paths[] = {
        QStringLiteral("/opt/My Apps/vantrel 100%/bin/$HOME/vantrel"),
        QStringLiteral("/tmp/a\"b\\c`d'e;f&g(h)/van trel"),
        QStringLiteral("/srv/%f%%/vantrel"),
        QStringLiteral("/home/u/t\tab/vantrel"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        XdgAutostartLoginItem item(appId, path);
        item.registerItem();
        const QString exec = entryValue(item.filePath(), QStringLiteral("Exec"));
        // Comparing with a list of one also proves that no space in the path split it into several
        // arguments.
        EXPECT_EQ(parseExec(exec), QStringList{path}) << exec.toStdString();

        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {item.filePath()});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }
}

TEST_F(LoginItemTest, FailuresNameThePath) {
    // A plain file where the autostart folder should be.
    {
        QFile blocker(autostartDir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    XdgAutostartLoginItem blocked(appId, QStringLiteral("/usr/bin/vantrel"));
    try {
        blocked.registerItem();
        ADD_FAILURE() << "registered through a file in the way";
    } catch (const LoginItemError& error) {
        EXPECT_TRUE(error.description().contains(autostartDir())) << error.description().toStdString();
    }
    EXPECT_FALSE(blocked.isEnabled());
    // The plain file has to go first, or mkpath below could not create a folder of the same name.
    ASSERT_TRUE(QFile::remove(autostartDir()));

    // A folder where the entry itself should be.
    XdgAutostartLoginItem item(appId, QStringLiteral("/usr/bin/vantrel"));
    ASSERT_TRUE(QDir().mkpath(item.filePath()));
    try {
        item.registerItem();
        ADD_FAILURE() << "registered over a folder";
    } catch (const LoginItemError& error) {
        EXPECT_TRUE(error.description().contains(item.filePath())) << error.description().toStdString();
    }
    EXPECT_FALSE(item.isEnabled());
    // Unlike a missing entry, which unregisterItem accepts quietly, something that is there but
    // cannot be removed must be reported.
    EXPECT_THROW(item.unregisterItem(), LoginItemError);
}

TEST_F(LoginItemTest, UnwritableFolderGivesAnError) {
    // /proc refuses new files even to root; a read-only folder only to everyone else.
    QStringList folders{QStringLiteral("/proc")};
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir().mkpath(autostartDir()));
        ASSERT_TRUE(QFile::setPermissions(autostartDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        folders << autostartDir();
    }
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        // The third argument names the folder directly, in place of the one derived from
        // XDG_CONFIG_HOME.
        XdgAutostartLoginItem item(appId, QStringLiteral("/usr/bin/vantrel"), folder);
        try {
            item.registerItem();
            ADD_FAILURE() << "registered into an unwritable folder";
        } catch (const LoginItemError& error) {
            EXPECT_TRUE(error.description().contains(item.filePath())) << error.description().toStdString();
        }
        EXPECT_FALSE(item.isEnabled());
    }
    // Gives write permission back so the temporary directory can be removed whatever the folder
    // holds. As root the folder was never made; the call then fails and its result is ignored.
    QFile::setPermissions(autostartDir(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
