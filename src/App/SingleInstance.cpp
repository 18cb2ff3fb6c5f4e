#include "App/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Requests are a word and a page name; anything longer is not from a Vantrel launch.
constexpr qint64 maximumMessageLength = 1024;

// The socket may sit in the shared temporary folder, where another user can bind the name
// first: talk only to a process of this user.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& appId, QObject* parent) : QObject(parent) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Qt hands out a runtime directory only when it is ours alone (owned by us, mode 0700).
    m_inPrivateDirectory = !dir.isEmpty();
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_path = dir + u'/' + appId + QStringLiteral(".%1.socket").arg(getuid());
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(500))
        return false;
    if (!peerIsThisUser(socket))
        return false;
    socket.write(message + '\n');
    socket.waitForBytesWritten(500);
    // Wait for the running instance to take it, so a quick exit does not lose the request.
    socket.waitForReadyRead(1000);
    return true;
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    // In the shared temporary folder the socket itself must be ours alone. Qt does that by
    // binding in a fresh private folder and moving the socket out, a millisecond of the launch
    // that a private runtime directory makes pointless.
    if (!m_inPrivateDirectory)
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // A stale socket of a crashed instance: nobody answered above, so it is safe to replace.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const auto drop = [socket] {
                    socket->abort();
                    socket->deleteLater();
                };
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    if (line.size() > maximumMessageLength)
                        return drop();
                    socket->write("ok\n");
                    Q_EMIT messageReceived(line.trimmed());
                }
                // Checked on every chunk, so an endless line never piles up in memory.
                if (socket->bytesAvailable() > maximumMessageLength)
                    drop();
            });
        }
    });
    return true;
}
