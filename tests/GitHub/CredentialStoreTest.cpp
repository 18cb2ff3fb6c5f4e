#include "GitHub/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

// Readable failure messages for QString.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolResult secretTool(const QStringList& args, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    if (!tool.waitForStarted(10000))
        return {};
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

// Items under one service, as another Secret Service client sees them.
int itemCount(const QString& service) {
    const ToolResult r =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service});
    return int(r.out.count("\n[/") + (r.out.startsWith("[/") ? 1 : 0));
}

// "--" so that a negative account ID is not taken for an option.
ToolResult lookup(const QString& service, const QString& account) {
    return secretTool({QStringLiteral("lookup"), QStringLiteral("--"), QStringLiteral("service"), service,
                       QStringLiteral("account"), account});
}

const GitHubCredential first{QStringLiteral("ghu_first"), Date(800000000), QStringLiteral("ghr_first"),
                             Date(815000000)};
const GitHubCredential second{QStringLiteral("ghu_second"), Date(800028800), QStringLiteral("ghr_second"),
                              Date(815897600)};
const GitHubCredential tokenOnly{QStringLiteral("gho_plain"), std::nullopt, std::nullopt, std::nullopt};

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run under ./x test, or dbus-run-session with an unlocked "
                            "gnome-keyring";
        // Each test its own service, so leftovers of one never reach another.
        m_service = QStringLiteral("io.github.vantrel.Vantrel.test.") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_store.emplace(m_service);
    }
    void TearDown() override {
        if (!m_service.isEmpty())
            secretTool({QStringLiteral("clear"), QStringLiteral("service"), m_service});
    }
    KeychainCredentialStore& store() { return *m_store; }

    QString m_service;
    std::optional<KeychainCredentialStore> m_store;
};

TEST_F(CredentialStoreTest, DefaultServiceIsTheApplicationIdentifier) {
    EXPECT_TRUE(KeychainCredentialStore().service().endsWith(QStringLiteral(".github")));
    EXPECT_EQ(store().service(), m_service);
}

TEST_F(CredentialStoreTest, SavingTwiceKeepsOneItemWithTheSecondCredential) {
    store().save(first, 42);
    store().save(second, 42);
    EXPECT_EQ(itemCount(m_service), 1);
    EXPECT_EQ(store().load(42), second);

    const ToolResult stored = lookup(m_service, QStringLiteral("42"));
    EXPECT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    EXPECT_EQ(stored.out, second.toStoredData());
}

TEST_F(CredentialStoreTest, TheItemCarriesServiceAccountOriginAndALabel) {
    store().save(tokenOnly, 42);
    // secret-tool lists the item on stdout and its attributes on stderr. Its "schema = ..." line
    // comes and goes with the keyring's item type, which is not an attribute; an xdg:schema
    // attribute would be listed as "attribute.xdg:schema".
    const ToolResult search =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), m_service});
    QList<QByteArray> attributes;
    for (const QByteArray& line : (search.out + search.err).split('\n'))
        if (line.startsWith("attribute."))
            attributes << line;
    std::sort(attributes.begin(), attributes.end());
    // Exactly these three, so that saving replaces an item another client wrote for the account.
    EXPECT_EQ(attributes,
              (QList<QByteArray>{"attribute.account = 42", "attribute.origin = https://api.github.com",
                                 "attribute.service = " + m_service.toUtf8()}))
        << (search.out + search.err).toStdString();
    EXPECT_TRUE(search.out.contains("label = Vantrel GitHub sign-in (42)\n")) << search.out.toStdString();
}

TEST_F(CredentialStoreTest, MissingAccountLoadsNoneAndDeletesCleanly) {
    EXPECT_EQ(store().load(99), std::nullopt);
    EXPECT_NO_THROW(store().deleteCredential(99));

    store().save(first, 7);
    store().deleteCredential(7);
    EXPECT_EQ(store().load(7), std::nullopt);
    EXPECT_EQ(itemCount(m_service), 0);
    EXPECT_NO_THROW(store().deleteCredential(7));
}

TEST_F(CredentialStoreTest, AccountsAreIndependent) {
    // A negative ID and one beyond a double's exact range must stay distinct keys.
    const qint64 ids[] = {1, 2, -5, 9007199254740993LL};
    const GitHubCredential credentials[] = {first, second, tokenOnly, first};
    for (int i = 0; i < 4; ++i)
        store().save(credentials[i], ids[i]);
    EXPECT_EQ(itemCount(m_service), 4);

    store().deleteCredential(1);
    EXPECT_EQ(store().load(1), std::nullopt);
    EXPECT_EQ(store().load(2), second);
    EXPECT_EQ(store().load(-5), tokenOnly);
    EXPECT_EQ(store().load(9007199254740993LL), first);
    EXPECT_EQ(store().load(9007199254740992LL), std::nullopt);

    EXPECT_EQ(lookup(m_service, QStringLiteral("-5")).out, tokenOnly.toStoredData());
    EXPECT_EQ(lookup(m_service, QStringLiteral("9007199254740993")).out, first.toStoredData());
}

TEST_F(CredentialStoreTest, ItemsBelongToTheOriginTheyWereSavedFor) {
    const QString simulator = QStringLiteral("http://127.0.0.1:8123");
    KeychainCredentialStore elsewhere(m_service, simulator);
    // Written before items named their origin: it belongs to GitHub's public API.
    const auto storeUnmarked = [&](const GitHubCredential& credential) {
        const ToolResult stored =
            secretTool({QStringLiteral("store"), QStringLiteral("--label=old"), QStringLiteral("service"),
                        m_service, QStringLiteral("account"), QStringLiteral("5")},
                       credential.toStoredData());
        ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    };
    storeUnmarked(first);

    EXPECT_EQ(elsewhere.load(5), std::nullopt);
    elsewhere.deleteCredential(5);
    EXPECT_EQ(store().load(5), first) << "another origin's delete left it alone";

    elsewhere.save(second, 5);
    EXPECT_EQ(elsewhere.load(5), second);
    EXPECT_EQ(store().load(5), first);

    // Saving for GitHub's API replaces the unmarked item; the other origin's stays.
    store().save(tokenOnly, 5);
    EXPECT_EQ(itemCount(m_service), 2);
    EXPECT_EQ(store().load(5), tokenOnly);
    EXPECT_EQ(elsewhere.load(5), second);

    // Deleting removes an unmarked item too, and nothing of the other origin. The unmarked item
    // comes first: a store by service and account alone replaces any item that has both, as
    // gnome-keyring matches, the other origin's included.
    elsewhere.deleteCredential(5);
    store().deleteCredential(5);
    storeUnmarked(first);
    elsewhere.save(second, 5);
    ASSERT_EQ(itemCount(m_service), 2);
    store().deleteCredential(5);
    EXPECT_EQ(store().load(5), std::nullopt);
    EXPECT_EQ(lookup(m_service, QStringLiteral("5")).out, second.toStoredData());
    EXPECT_EQ(itemCount(m_service), 1);
}

TEST_F(CredentialStoreTest, DamagedItemsFailToDecode) {
    const QByteArray damaged[] = {
        R"({"refreshToken":"ghr_x","expiresAt":1})",
        "not json at all",
        "",
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        const ToolResult stored =
            secretTool({QStringLiteral("store"), QStringLiteral("--label=damaged"), QStringLiteral("service"),
                        m_service, QStringLiteral("account"), QStringLiteral("13")},
                       bytes);
        ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
        EXPECT_THROW(store().load(13), DecodingError);
        // Saving over it repairs the account.
        store().save(second, 13);
        EXPECT_EQ(store().load(13), second);
        store().deleteCredential(13);
    }
}

struct ProbeResult {
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
};

ProbeResult probe(const QProcessEnvironment& env, const QStringList& wrapper, const QString& operation) {
    QStringList command = wrapper;
    command << QStringLiteral(VANTREL_TEST_HELPER) << operation
            << QStringLiteral("io.github.vantrel.Vantrel.test.probe") << QStringLiteral("42");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(command.takeFirst(), command);
    p.waitForFinished(60000);
    return {p.exitCode(), QJsonDocument::fromJson(p.readAllStandardOutput()).object(),
            p.readAllStandardError()};
}

// A child environment with no display and private runtime/data folders, so that nothing falls
// back on the desktop's bus or keyring.
class CredentialStoreElsewhere : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"runtime", "home", "data"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(sub)));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    }
    QString writeFile(const char* name, const QByteArray& text) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

const QString noServiceMessage = QStringLiteral(
    "No secret service is available. Install and start GNOME Keyring or KWallet to store GitHub sign-ins.");

TEST_F(CredentialStoreElsewhere, WithoutASecretServiceFailsWithAClearMessage) {
    // A session bus that offers no activatable services at all.
    const QString busConfig = writeFile("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    struct Case {
        const char* name;
        const char* busAddress; // nullptr: unset
        QStringList wrapper;
    };
    const Case cases[] = {
        {"dead socket", "unix:path=/nonexistent/vantrel-bus", {}},
        {"no bus at all", nullptr, {}},
        {"a bus without a provider",
         nullptr,
         {QStringLiteral("dbus-run-session"), QStringLiteral("--config-file=") + busConfig,
          QStringLiteral("--")}},
    };
    for (const Case& c : cases) {
        for (const char* operation : {"load", "save", "delete"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + operation);
            QProcessEnvironment env = m_env;
            if (c.busAddress)
                env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(c.busAddress));
            else
                env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            const ProbeResult r = probe(env, c.wrapper, QString::fromLatin1(operation));
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(r.json.value(u"result").toString(), QStringLiteral("error")) << r.err.toStdString();
            EXPECT_EQ(r.json.value(u"kind").toString(), QStringLiteral("keychain"));
            EXPECT_EQ(r.json.value(u"message").toString(), noServiceMessage);
        }
    }
}

TEST_F(CredentialStoreElsewhere, LockedKeyringSaysSo) {
    // A keyring of its own, holding the account's item, then locked, so the shared one stays
    // usable for the tests running beside this one. With no display the unlock prompt cannot
    // appear. A locked item must not read as a missing sign-in.
    const QString script = writeFile(
        "locked.sh",
        "eval \"$(printf locked-pass | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null\n"
        // The daemon may claim its bus name after it has handed back its environment; asked
        // before that, the bus would start a second daemon with a keyring of its own.
        "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'; do "
        "i=$((i+1)); [ $i -lt 400 ] || exit 5; sleep 0.025; done\n"
        "printf '{\"accessToken\":\"t\"}' | secret-tool store --label=probe service "
        "io.github.vantrel.Vantrel.test.probe account 42 || exit 4\n"
        // Locked only once the reply lists the collection. gnome-keyring can serve a caller's
        // first call before it has set that caller up, and then locks nothing and still answers
        // with success and an empty list; each try is a new caller.
        "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.secrets "
        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
        "array:objpath:/org/freedesktop/secrets/collection/login | "
        "grep -q 'object path \"/org/freedesktop/secrets/collection/login\"'; do "
        "i=$((i+1)); [ $i -lt 20 ] || exit 3; done\n"
        "exec \"$@\"\n");
    m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Deleting must fail as loudly: an account removed while its token stays behind is worse
    // than one that cannot be removed yet.
    for (const char* operation : {"save", "load", "delete"}) {
        SCOPED_TRACE(operation);
        const ProbeResult r = probe(
            m_env, {QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"), script},
            QString::fromLatin1(operation));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.json.value(u"result").toString(), QStringLiteral("error")) << r.err.toStdString();
        EXPECT_EQ(r.json.value(u"message").toString(),
                  QStringLiteral("The keyring is locked. Unlock it to let Vantrel store GitHub sign-ins."));
    }
}

} // namespace
