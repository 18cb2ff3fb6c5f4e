/*
 * Shows notifications through the desktop's D-Bus notification server and opens a notification's
 * URL when it is clicked. isAuthorized finds out whether a server is there or soon will be; add
 * asks for its capabilities, shapes the message to them and files the returned id in m_posted,
 * where the signal slots look it up. The bus connection and its subscriptions are set up once, by
 * connection(). Each co_await lets other code run, so the coroutines hold a QPointer to notice
 * destruction and compare m_serverGeneration to notice a change of server.
 */
#include "Platform/UI/FreedesktopNotificationCenter.h"

#include "Platform/Core/Workspace.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
// By the notification specification, this key is invoked by a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");

} // namespace

QString NotificationError::description() const {
    return QCoreApplication::translate("Notifications", "The notification couldn’t be shown: %1")
        .arg(m_message);
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, Workspace& workspace,
                                                             QString iconName, QString desktopEntry,
                                                             std::chrono::milliseconds authorizationTimeout,
                                                             QObject* parent)
    : FreedesktopNotificationCenter([connection] { return connection; }, workspace, std::move(iconName),
                                    std::move(desktopEntry), authorizationTimeout, parent) {
    // With a connection already at hand the signals are subscribed to at once; the other
    // constructor leaves that to the first use.
    this->connection();
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(std::function<QDBusConnection()> connect,
                                                             Workspace& workspace, QString iconName,
                                                             QString desktopEntry,
                                                             std::chrono::milliseconds authorizationTimeout,
                                                             QObject* parent)
    : QObject(parent), m_connect(std::move(connect)), m_workspace(workspace), m_iconName(std::move(iconName)),
      m_desktopEntry(std::move(desktopEntry)), m_authorizationTimeout(authorizationTimeout) {}

QDBusConnection& FreedesktopNotificationCenter::connection() {
    // An empty m_connect means the connection has been made. It is emptied before the function is
    // called, so neither the call nor the subscriptions below are repeated.
    if (!m_connect)
        return m_connection;
    m_connection = std::exchange(m_connect, nullptr)();
    // No sender name on these two: naming the service makes Qt resolve its owner with a
    // blocking call. The slots compare the sender with the server that issued the id instead.
    m_connection.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
    // The list matches the signal's first argument, so the bus reports owner changes of the
    // notification service and not of every name.
    m_connection.connect(kBusService, kBusPath, kBusInterface, QStringLiteral("NameOwnerChanged"), {kService},
                         QString(), this, SLOT(onNameOwnerChanged(QString, QString, QString)));
    return m_connection;
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

// Goes through the text once, character by character, so the ampersand of an entity just inserted
// is not escaped again.
QString FreedesktopNotificationCenter::markupEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            escaped += QLatin1String("&amp;");
            break;
        case u'<':
            escaped += QLatin1String("&lt;");
            break;
        case u'>':
            escaped += QLatin1String("&gt;");
            break;
        case u'"':
            escaped += QLatin1String("&quot;");
            break;
        case u'\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The question goes to the bus itself, so asking does not start a server. An error reply counts as
// no owner.
QCoro::Task<bool> FreedesktopNotificationCenter::nameHasOwner() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("NameHasOwner"));
    message << kService;
    const QDBusPendingCall call = connection().asyncCall(message);
    const QDBusMessage reply = co_await call;
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().constFirst().toBool();
}

// Tells whether the bus can start the service on demand; if so, a server that is not running yet
// will come up at the first call to it.
QCoro::Task<bool> FreedesktopNotificationCenter::nameIsActivatable() {
    const QDBusMessage message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                                QStringLiteral("ListActivatableNames"));
    const QDBusPendingCall call = connection().asyncCall(message);
    const QDBusMessage reply = co_await call;
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().constFirst().toStringList().contains(kService);
}

QCoro::Task<bool> FreedesktopNotificationCenter::isAuthorized() {
    // Without a bus no server can appear, so the answer comes at once instead of after the
    // timeout.
    if (!connection().isConnected())
        co_return false;
    QPointer<FreedesktopNotificationCenter> self(this);
    // Counted before asking, so a server that appears between the questions and the wait
    // is not missed.
    const quint64 generation = m_serverGeneration;
    const bool owned = co_await nameHasOwner();
    // The object may be gone after any co_await, so its members must not be touched before this
    // test.
    if (!self)
        co_return false;
    if (owned)
        co_return true;
    const bool activatable = co_await nameIsActivatable();
    if (!self)
        co_return false;
    // A changed generation means that the owner changed while the questions were out. The signal
    // for it has already been sent, and the wait below would miss it.
    if (activatable || m_serverGeneration != generation)
        co_return true;
    // Session start-up: the tray may come up before the desktop's notification server.
    // A center destroyed during this wait leaves the waiter suspended; it lives for the run.
    const auto appeared =
        co_await qCoro(this, &FreedesktopNotificationCenter::serverAppeared, m_authorizationTimeout);
    // The result is empty when the timeout passes without the signal.
    co_return appeared.has_value();
}

// The answer is cached until the server changes, so later notifications skip this round trip.
QCoro::Task<QStringList> FreedesktopNotificationCenter::capabilities() {
    if (m_capabilities)
        co_return *m_capabilities;
    QPointer<FreedesktopNotificationCenter> self(this);
    const quint64 generation = m_serverGeneration;
    const QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QDBusPendingCall call = connection().asyncCall(message);
    const QDBusMessage reply = co_await call;
    // A failed question is not cached: the server may simply not be up yet.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QStringList();
    const QStringList capabilities = reply.arguments().constFirst().toStringList();
    // If the server changed meanwhile, the answer still goes to this caller but is not kept for
    // the new one.
    if (self && self->m_serverGeneration == generation)
        self->m_capabilities = capabilities;
    co_return capabilities;
}

// The content is taken by value, because the coroutine goes on after the caller's own copy may be
// gone.
QCoro::Task<void> FreedesktopNotificationCenter::add(NotificationContent content) {
    QPointer<FreedesktopNotificationCenter> self(this);
    const QStringList capabilities = co_await this->capabilities();
    // Nothing has been sent at this point, so the caller is told of a cancellation. Once the
    // server has accepted the notification, a destroyed center just returns.
    if (!self)
        throw CancellationError();
    const quint64 generation = m_serverGeneration;

    // Descriptions come from GitHub: on a markup server they must not be read as markup.
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    QStringList lines;
    // Empty parts are left out, so a notification without a subtitle does not begin with a blank
    // line.
    for (const QString& line : {content.subtitle, content.body}) {
        if (!line.isEmpty())
            lines << (markup ? markupEscaped(line) : line);
    }

    QStringList actions;
    // The list alternates keys and labels, so both must be added together. It stays empty for a
    // server without actions.
    if (capabilities.contains(QStringLiteral("actions")))
        actions << kDefaultAction << tr("Open");

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    // The specification wants a byte here; a plain int would go over the bus as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    if (capabilities.contains(QStringLiteral("sound")))
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));

    // Zero asks for a new notification. A known identifier sends its last id, so the server
    // updates that notification instead of adding another.
    const uint replacesId = m_idsByIdentifier.value(content.identifier, 0);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and the exact types form the D-Bus signature of Notify, hence the unsigned id and
    // the qint32. The -1 leaves the display time to the server.
    message << QStringLiteral("Vantrel") << replacesId << m_iconName << content.title << lines.join(u'\n')
            << actions << hints << qint32(-1);
    const QDBusPendingCall call = connection().asyncCall(message);
    const QDBusMessage reply = co_await call;

    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        throw NotificationError(text);
    }
    if (reply.arguments().isEmpty() || !reply.arguments().constFirst().canConvert<uint>())
        throw NotificationError(tr("The notification server answered without a notification id."));
    const uint id = reply.arguments().constFirst().toUInt();
    // Ids of a server that has since gone mean nothing to its successor.
    if (!self || m_serverGeneration != generation)
        co_return;
    // The server may give a new id although a replacement was asked for. If 7 was to be replaced
    // and 9 comes back, the entry for 7 goes and 9 is recorded below.
    if (replacesId != 0 && replacesId != id)
        m_posted.remove(replacesId);
    m_idsByIdentifier.insert(content.identifier, id);
    // A replaced notification can keep its id, so without the removal a click would open the URL
    // of its earlier content.
    if (content.url.isEmpty())
        m_posted.remove(id);
    else
        m_posted.insert(id, Posted{QUrl(content.url), reply.service()});
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey) {
    if (actionKey != kDefaultAction && actionKey != QLatin1String("Open"))
        return;
    const auto it = m_posted.constFind(id);
    // The signals are subscribed to without a sender, so one from another connection could carry
    // the same number. The order matters: the entry must exist before its server is read, and
    // message() has meaning just during a call from D-Bus.
    if (it == m_posted.cend() || !calledFromDBus() || message().service() != it->server)
        return;
    // The entry stays until the notification is closed, so one that remains on screen can be
    // clicked again.
    m_workspace.open(it->url);
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint /*reason*/) {
    const auto it = m_posted.constFind(id);
    if (it == m_posted.cend() || !calledFromDBus() || message().service() != it->server)
        return;
    // The id in m_idsByIdentifier is kept, so a later add with the same identifier still names it
    // as the one to replace.
    m_posted.erase(it);
}

void FreedesktopNotificationCenter::onNameOwnerChanged(const QString& name, const QString& /*oldOwner*/,
                                                       const QString& newOwner) {
    if (name != kService)
        return;
    // A new server has its own capabilities and its own ids.
    ++m_serverGeneration;
    m_capabilities.reset();
    m_idsByIdentifier.clear();
    m_posted.clear();
    // An empty new owner means that the server has left, which must not wake a waiting
    // isAuthorized.
    if (!newOwner.isEmpty())
        Q_EMIT serverAppeared();
}
