#include "App/SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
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
    // Wait for the running instance to take it, so a quick exit does not lose the request. One
    // that hangs up without an answer is gone, and the launch must not leave the user nothing;
    // one still starting up answers once its event loop runs, from what waits in the socket.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState)
        if (!socket.waitForReadyRead(10000))
            break;
    return socket.canReadLine() || socket.state() == QLocalSocket::ConnectedState;
}

SingleInstance::Claim SingleInstance::claim(const QByteArray& message, int handOverWaitMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Asked first, so that a running instance is never displaced.
        if (sendToRunning(message))
            return Claim::handedOver;
        switch (takeLock()) {
        case Lock::taken:
        case Lock::unavailable:
            // Without a lock (a folder where none can be made) the socket alone decides, as well
            // as it can: nobody answered above, so its file is a dead instance's.
            listenOnSocket();
            return Claim::owner;
        case Lock::heldElsewhere:
            break; // the owner is starting, or busy: ask again
        }
        if (waited.elapsed() >= handOverWaitMs)
            return Claim::failed;
        QThread::msleep(20);
    }
}

SingleInstance::Lock SingleInstance::takeLock() {
    if (m_lock && m_lock->isLocked())
        return Lock::taken;
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes the lock stale, never its age: a running instance holds it for weeks.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Lock::taken;
    if (m_lock->error() != QLockFile::LockFailedError)
        return Lock::unavailable;
    // A launch killed between creating the file and writing its process ID into it leaves a lock
    // nobody can prove stale; after a few seconds without an owner it is one.
    qint64 pid = 0;
    QString host, application;
    if (!m_lock->getLockInfo(&pid, &host, &application) &&
        QFileInfo(lockPath()).lastModified().msecsTo(QDateTime::currentDateTime()) > 5000) {
        m_lock->removeStaleLockFile();
        if (m_lock->tryLock(0))
            return Lock::taken;
    }
    return Lock::heldElsewhere;
}

bool SingleInstance::isListening() const {
    return m_server && m_server->isListening();
}

bool SingleInstance::listen() {
    if (takeLock() == Lock::heldElsewhere)
        return false;
    return listenOnSocket();
}

bool SingleInstance::listenOnSocket() {
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    // In the shared temporary folder the socket itself must be ours alone. Qt does that by
    // binding in a fresh private folder and moving the socket out, a millisecond of the launch
    // that a private runtime directory makes pointless.
    if (!m_inPrivateDirectory)
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock is the only instance (or, without a lock, nobody answered on the
    // socket), so a socket file left here is a dead one's.
    if (!m_server->listen(m_path)) {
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
                    socket->flush(); // before the request is acted on, which may end this process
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
