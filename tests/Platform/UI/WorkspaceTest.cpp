/*
 * Checks which URLs DesktopWorkspace hands to the desktop and which it refuses. The fixture
 * registers one catcher with QDesktopServices for each scheme in its list, so an accepted URL
 * lands in the catcher. The tests compare both the result of open and what was caught.
 */
#include "Platform/UI/DesktopWorkspace.h"

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <gtest/gtest.h>

namespace {

// Stands in for the browser: QDesktopServices hands URLs of a registered scheme here instead
// of to the desktop, so the test sees what would have been opened without opening anything.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* scheme : schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
    }
    void TearDown() override {
        // Handlers are process-wide, so they are taken back before this fixture's catcher goes
        // away.
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Must cover each scheme the tests use: one missing here would reach the real desktop if open
    // let it through.
    static constexpr const char* schemes[] = {"http",    "https", "javascript", "file",
                                              "vantrel", "ftp",   "mailto",     "data"};
    UrlCatcher m_catcher;
};

TEST_F(WorkspaceTest, RefusesEverythingButWebPages) {
    const char* refused[] = {
        "",
        "javascript:alert(document.cookie)",
        "JavaScript://example.com/%0Aalert(1)",
        "file:///etc/passwd",
        "file://localhost/home/user/.ssh/id_rsa",
        "vantrel://open?x=1",
        "ftp://example.com/file",
        "mailto:someone@example.com",
        "data:text/html,<script>alert(1)</script>",
        "https://",
        "http:///no-host",
        "example.com/no-scheme",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DesktopWorkspace::shared().open(QUrl(QString::fromUtf8(text))));
    }
    EXPECT_TRUE(m_catcher.opened.isEmpty());
}

TEST_F(WorkspaceTest, HandsWebPagesToTheDesktop) {
    const QUrl pages[] = {
        QUrl(QStringLiteral("https://github.com/login/device")),
        QUrl(QStringLiteral("http://127.0.0.1:8080/apps/vantrel/installations/new")),
        QUrl(QStringLiteral("HTTPS://GitHub.com/o/r/deployments")),
    };
    for (const QUrl& page : pages)
        EXPECT_TRUE(DesktopWorkspace::shared().open(page)) << page.toString().toStdString();
    ASSERT_EQ(m_catcher.opened.size(), 3);
    EXPECT_EQ(m_catcher.opened.at(0), pages[0]);
    // QUrl lowercases the host when it parses, so GitHub.com arrives as github.com.
    EXPECT_EQ(m_catcher.opened.at(2).host(), QStringLiteral("github.com"));
}

} // namespace

#include "WorkspaceTest.moc"
