#pragma once
// One Vantrel per user session: the instance that holds a lock file beside a local socket in the
// user's runtime directory listens on that socket; a later launch hands its request to it and
// exits. The lock, not the socket, decides who runs: binding a socket path is no claim, since a
// socket file outlives a crashed owner and removing one can cut off a live one.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        owner,      // this process runs: it holds the lock (or none can be made) and listens
        handedOver, // the running instance took the request; this launch exits
        failed      // neither within the wait (a running instance that never answers)
    };

    explicit SingleInstance(const QString& appId, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the message to the running instance, or becomes it. A launch that loses the race for
    // the lock waits up to handOverWaitMs for the winner to listen.
    Claim claim(const QByteArray& message, int handOverWaitMs = 10000);

    // True when another instance took the message; the caller then exits.
    bool sendToRunning(const QByteArray& message);
    // Becomes the running instance: takes the lock, then listens; false when another instance
    // holds the lock, or listening is impossible.
    bool listen();
    bool isListening() const;
    const QString& socketPath() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

Q_SIGNALS:
    void messageReceived(const QByteArray& message);

private:
    enum class Lock { taken, heldElsewhere, unavailable };
    Lock takeLock();
    bool listenOnSocket();

    QString m_path;
    bool m_inPrivateDirectory = false; // the user's runtime directory, not the temporary folder
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
