#pragma once
// One Vantrel per user session: the first instance listens on a local socket in the user's
// runtime directory; a later launch hands its request to it and exits.

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& appId, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance took the message; the caller then exits.
    bool sendToRunning(const QByteArray& message);
    // Becomes the running instance; false when that is impossible.
    bool listen();
    const QString& socketPath() const { return m_path; }

Q_SIGNALS:
    void messageReceived(const QByteArray& message);

private:
    QString m_path;
    bool m_inPrivateDirectory = false; // the user's runtime directory, not the temporary folder
    QLocalServer* m_server = nullptr;
};
