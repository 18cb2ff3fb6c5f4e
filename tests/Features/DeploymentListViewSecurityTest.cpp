// Deployment rows show and open what GitHub sent: names must read as written, never as markup,
// and only web pages may reach the desktop, whatever the row's URLs say.

#include "Features/MenuBar/DeploymentListDelegate.h"
#include "Features/MenuBar/DeploymentListModel.h"
#include "Features/MenuBar/DeploymentListView.h"
#include "Platform/UI/DesktopWorkspace.h"
#include "Support/FakeTime.h"
#include "Support/QtPrinters.h"
#include "Support/ViewTestSupport.h"

#include <QDesktopServices>
#include <QHelpEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Fixed instant behind both the snapshots' times and the manual clock, so nothing here depends on
// the wall clock.
const Date now(800000000);

// Stands in for the browser and every other URL handler of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order they arrived. The tests clear it before a click, so one comparison covers
    // exactly one click.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this by the name "open" passed to setUrlHandler, so it has to stay a
    // slot taking a single QUrl; a rename would compile and break at run time.
    void open(const QUrl& url) { opened.append(url); }
};

DeploymentSnapshot deployment(const QString& id) {
    DeploymentSnapshot d;
    d.id = id;
    d.repositoryNodeID = QStringLiteral("R_") + id;
    d.repositoryName = QStringLiteral("acme/") + id;
    d.repositoryURL = QUrl(QStringLiteral("https://github.com/acme/") + id);
    d.environment = QStringLiteral("production");
    d.commitOID = QStringLiteral("4f2a9c81d0e3b6a7c5d4e3f2a1b0c9d8e7f6a5b4");
    d.state = DeploymentState::success;
    d.createdAt = now - 300;
    d.updatedAt = now - 120;
    return d;
}

// What a QLabel (the tooltip's own included) displays for this text under Qt::AutoText.
QString displayedText(const QString& text) {
    // The same test a label applies under Qt::AutoText. Plain "staging" comes back unchanged,
    // while an unescaped "<b>bold</b>" would be parsed and come back as "bold".
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

class DeploymentListViewSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Handlers are registered per scheme, so a scheme used in a test must be in the list for
        // its opening to be recorded. http and https are caught too, which keeps permitted pages
        // out of a real browser.
        for (const char* scheme : schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        // Tall enough for the six rows of the URL test, which asserts that its rows lie inside the
        // viewport.
        view.resize(410, 640);
        view.setPalette(test::lightPalette());
    }
    void TearDown() override {
        QToolTip::hideText();
        // The handler table belongs to the whole process while the catcher dies with the fixture,
        // so the registrations have to go first.
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    void showWith(const QList<DeploymentSnapshot>& deployments) {
        view.setDeployments(deployments);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Works out where a row's parts lie from the view's own row rectangle and the delegate's
    // fonts. Call it after showWith, with an id that is in the list, since the looked-up
    // deployment is dereferenced unchecked.
    DeploymentRowView::Geometry geometryOf(const QString& id) {
        const QModelIndex index = view.listModel()->indexOfDeployment(id);
        return DeploymentRowView(*view.listModel()->deployment(index))
            .geometry(view.visualRect(index), view.listDelegate()->fonts());
    }

    static constexpr const char* schemes[] = {"http", "https",   "javascript", "file",
                                              "data", "vantrel", "vscode"};
    UrlCatcher catcher;
    test::ManualClock clock{now};
    // Uses the shared desktop workspace, not a fake, so that an opened URL travels all the way to
    // the handlers installed in SetUp.
    DeploymentListView view{DesktopWorkspace::shared(), clock};
};

TEST_F(DeploymentListViewSecurityTest, EnvironmentTooltipShowsTheNameLiterally) {
    const QString names[] = {
        QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"https://evil.example\">x</a>"),
        QStringLiteral("<b>bold</b> & <i>more</i>"),
        // An entity alone already makes Qt read the line as rich text.
        QStringLiteral("&lt;b&gt;staging"),
        QStringLiteral("staging"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        DeploymentSnapshot linked = deployment(QStringLiteral("a"));
        linked.environment = name;
        // A row has a link area, and with it this tooltip, when an environment URL is set.
        linked.environmentURL = QUrl(QStringLiteral("https://staging.example.com"));
        showWith({linked});

        const QPoint link = geometryOf(QStringLiteral("a")).link.value().center();
        QHelpEvent help(QEvent::ToolTip, link, view.viewport()->mapToGlobal(link));
        // Delivered straight to the viewport, so the tooltip is there when the call returns and no
        // hover delay has to pass.
        QCoreApplication::sendEvent(view.viewport(), &help);
        ASSERT_TRUE(QToolTip::isVisible());
        // Compares what a reader sees, so the tooltip text may be escaped as long as it displays
        // as the name was written.
        EXPECT_EQ(displayedText(QToolTip::text()), QStringLiteral("Open ") + name);
        QTextDocument document;
        document.setHtml(QToolTip::text());
        // Exported HTML writes a literal "<" as an entity, so "<img" can appear here only if the
        // name produced a real image element.
        EXPECT_FALSE(document.toHtml().contains(QStringLiteral("<img"))) << "no element from the name";
        // A quote inside plain text is exported as an entity too; the address followed by a bare
        // quote would mean it had become a link attribute.
        EXPECT_FALSE(document.toHtml().contains(QStringLiteral("evil.example\"")));
        QToolTip::hideText();
    }
}

TEST_F(DeploymentListViewSecurityTest, RowsOpenOnlyWebPagesWhateverTheirURLsSay) {
    struct Case {
        const char* id;
        const char* logURL; // null: none, the row falls back to the repository's deployments page
        const char* repositoryURL;
        const char* environmentURL;
        bool opensMain;
        bool opensLink;
    };
    // The last case has the right scheme but no host in its environment URL, and a repository URL
    // from which the fallback page inherits the javascript scheme. Neither may open.
    const Case cases[] = {
        {"web", "https://github.com/acme/web/actions/runs/7", "https://github.com/acme/web",
         "https://web.example.com", true, true},
        {"js", "javascript:alert(document.cookie)", "https://github.com/acme/js", "javascript:alert(1)",
         false, false},
        {"file", "file:///etc/passwd", "https://github.com/acme/file", "file:///home/user/.ssh/id_rsa", false,
         false},
        {"data", "data:text/html,<script>alert(1)</script>", "https://github.com/acme/data",
         "data:text/html,x", false, false},
        {"custom", "vantrel://open?x=1", "https://github.com/acme/custom", "vscode://file/etc/passwd", false,
         false},
        {"repo", nullptr, "javascript:alert(2)", "http:///no-host", false, false},
    };
    // Filled in the order of the cases, because the click loop finds a row's snapshot by the
    // position of its case.
    QList<DeploymentSnapshot> rows;
    for (const Case& c : cases) {
        DeploymentSnapshot d = deployment(QString::fromLatin1(c.id));
        if (c.logURL)
            d.logURL = QUrl(QString::fromLatin1(c.logURL));
        d.repositoryURL = QUrl(QString::fromLatin1(c.repositoryURL));
        d.environmentURL = QUrl(QString::fromLatin1(c.environmentURL));
        rows.append(d);
    }
    showWith(rows);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        const DeploymentRowView::Geometry geometry = geometryOf(id);
        // A click outside the viewport would open nothing and look just like a refused URL, so the
        // row's position is checked first.
        ASSERT_TRUE(view.viewport()->rect().contains(geometry.main)) << "row off screen";
        // The link area exists even for refused URLs: the refusal happens on opening, not by
        // leaving the link out.
        ASSERT_TRUE(geometry.link.has_value());

        catcher.opened.clear();
        // Two pixels into the first line hits the row's main action, away from the environment
        // link.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, geometry.line1.topLeft() + QPoint(2, 2));
        const QUrl mainURL = DeploymentRowView(rows[&c - cases]).mainURL();
        EXPECT_EQ(catcher.opened, c.opensMain ? QList<QUrl>{mainURL} : QList<QUrl>{});

        catcher.opened.clear();
        // The 600 ms delay before the press keeps this click apart from the previous one.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, geometry.link->center(), 600);
        EXPECT_EQ(catcher.opened,
                  c.opensLink ? QList<QUrl>{QUrl(QString::fromLatin1(c.environmentURL))} : QList<QUrl>{});
    }
}

} // namespace

#include "DeploymentListViewSecurityTest.moc"
