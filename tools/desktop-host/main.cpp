// A stand-in desktop for a bare X server: a tray host (StatusNotifierWatcher) and a
// notification server that prints each notification as one JSON line. Used by the demo when no
// desktop is running, and handy for trying the app in Xvfb.

#include "StatusNotifierWatcher.h"
#include "TrayItemReader.h"
#include "TraySlot.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <memory>

// Shows nothing on screen: a notification becomes a line on stdout and gets an id back. main()
// exports all slots and signals, so the names and parameter types here are the D-Bus interface and
// must match what clients call.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    using QObject::QObject;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(appIcon);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        // A nonzero replacesId is answered as it came, and new ids count up from 1. Notify with 0,
        // 1 and 0 answers 1, 1 and 2.
        const uint id = replacesId ? replacesId : ++m_lastId;
        const QJsonObject line{{QStringLiteral("id"), int(id)},
                               {QStringLiteral("app"), appName},
                               {QStringLiteral("summary"), summary},
                               {QStringLiteral("body"), body},
                               {QStringLiteral("actions"), QJsonValue::fromVariant(actions)}};
        // Compact JSON escapes line breaks inside the texts, so a body of several lines still
        // takes one line of output.
        std::printf("notification %s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        // Stdout is buffered in blocks when it goes to a pipe; without the flush a reader would
        // get the line late.
        std::fflush(stdout);
        return id;
    }
    // Leaves out "body-markup", so clients that ask know to send plain text.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("Vantrel");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("vantrel-desktop-host");
    }
    // Nothing is on screen to remove, so the signal is the whole effect. Reason 3 stands for
    // closed by this call.
    void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action);

private:
    uint m_lastId = 0;
};

int main(int argc, char** argv) {
    // A GUI application only to encode PNGs; it opens no window unless it shows a tray slot.
    bool showsSlot = false;
    // Looked up by hand because the platform is chosen when QGuiApplication is constructed, before
    // the parser can run. The prefix match covers both "--tray-slot CORNER" and
    // "--tray-slot=CORNER".
    for (int i = 1; i < argc; ++i)
        showsSlot = showsSlot || QByteArray(argv[i]).startsWith("--tray-slot");
    if (!showsSlot)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption snapshots(QStringLiteral("tray-snapshots"),
                                 QStringLiteral("Save each new tray icon as a PNG in DIR."),
                                 QStringLiteral("DIR"));
    parser.addOption(snapshots);
    QCommandLineOption slot(QStringLiteral("tray-slot"),
                            QStringLiteral("Show the icon's place in CORNER (top-right, bottom-right) of the "
                                           "X screen; a click on it activates the tray items."),
                            QStringLiteral("CORNER"));
    parser.addOption(slot);
    parser.addHelpOption();
    // Ends the program itself for --help and for unknown options.
    parser.process(app);
    const QString snapshotDir = parser.value(snapshots);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "vantrel-desktop-host: no session bus\n");
        return 1;
    }
    StatusNotifierWatcher watcher(bus);
    // A taken name is only a warning here and for the notifications below, so one service can
    // still be of use when the other is already provided.
    if (!watcher.registerService())
        std::fprintf(stderr, "vantrel-desktop-host: a tray host is already running\n");
    NotificationServer notifications;
    // Exported before the name is claimed, so a client that waits for the name finds the object in
    // place.
    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        std::fprintf(stderr, "vantrel-desktop-host: a notification server is already running\n");
    // Tray hosts re-read the item when it says its icon or tooltip changed; a poll does the same here.
    QTimer poll;
    // What was last reported. The timer's lambda holds these by reference, which works because
    // main() stays in app.exec() while the timer runs.
    QImage lastIcon;
    QString lastToolTip;
    int snapshotCount = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const QString& item : watcher.registeredItems()) {
            const TrayItemSnapshot s = readTrayItem(bus, item);
            // Joined into one text so that a change of either the title or the text is noticed.
            const QString toolTip = s.toolTipTitle + u'|' + s.toolTipText;
            if (toolTip != lastToolTip) {
                lastToolTip = toolTip;
                // Line breaks become spaces to keep one event on one line. The comparison above
                // uses the unchanged text.
                std::printf("tray-tooltip %s\n", qPrintable(QString(toolTip).replace(u'\n', u' ')));
                std::fflush(stdout);
            }
            // A failed read gives a null icon. It is skipped and lastIcon stays, so the same icon
            // coming back is not saved twice.
            if (!s.icon.isNull() && s.icon != lastIcon) {
                lastIcon = s.icon;
                if (!snapshotDir.isEmpty()) {
                    // Counted up with at least two digits: tray-01.png, tray-02.png. The count
                    // moves just when a file is due, so the numbers have no gaps from unsaved
                    // icons.
                    const QString file = QStringLiteral("%1/tray-%2.png")
                                             .arg(snapshotDir)
                                             .arg(++snapshotCount, 2, 10, QLatin1Char('0'));
                    // Fits the icon into 96 x 96 without distortion: 22 x 22 becomes 96 x 96, 32 x
                    // 16 becomes 96 x 48.
                    s.icon.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(file);
                    std::printf("tray-icon %s\n", qPrintable(file));
                    std::fflush(stdout);
                }
            }
        }
    });
    // Twice a second. Nothing fires before app.exec() runs the event loop.
    poll.start(500);
    // Connected before the event loop starts, so the first registration is reported too. An item
    // that registers again is printed again, because the watcher repeats its signal.
    QObject::connect(&watcher, &StatusNotifierWatcher::StatusNotifierItemRegistered, [](const QString& item) {
        std::printf("tray-item %s\n", qPrintable(item));
        std::fflush(stdout);
    });
    // Declared after app and watcher, so it is destroyed before them: the window needs the
    // application, and its callback refers to the watcher.
    std::unique_ptr<TraySlot> traySlot;
    if (parser.isSet(slot)) {
        traySlot = std::make_unique<TraySlot>(bus, parser.value(slot),
                                              [&watcher] { return watcher.registeredItems(); });
        traySlot->show();
        const QRect g = traySlot->geometry();
        // Position and size of the window, for example "tray-slot 1884 2 24 24" in the top right
        // of a 1920 pixel wide screen. The flush after "ready" sends this line too.
        std::printf("tray-slot %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
    }
    // Comes after both names were asked for and the slot was shown, so a script can wait for this
    // line before it starts a client.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "main.moc"
