#pragma once
// The running app on the session bus: owns the application identifier's name and exports the
// monitor's state and a few actions at /io/github/vantrel/Vantrel, for scripts, status bars and
// `vantrel status`.

#include "Deployments/DeploymentModels.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

class DeploymentMonitor;

class VantrelDBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.vantrel.Vantrel1")
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(QString StatusText READ statusText)
    Q_PROPERTY(uint ActiveCount READ activeCount)
    Q_PROPERTY(uint FailedCount READ failedCount)

public:
    static constexpr const char* interfaceName = "io.github.vantrel.Vantrel1";
    static constexpr const char* objectPath = "/io/github/vantrel/Vantrel";

    // What the methods do in the app; the shell passes its own.
    struct Actions {
        std::function<void()> refresh;
        std::function<void()> showPanel;
        std::function<void(const QString& page)> openSettings; // empty: the current page
    };
    static const QStringList& settingsPages();

    enum class Publication { published, nameTaken, failed };

    VantrelDBusService(DeploymentMonitor& monitor, Actions actions, QObject* parent = nullptr);
    ~VantrelDBusService() override;

    // Exports the object, then asks for the name, so whoever sees the name finds the object.
    Publication publish(QDBusConnection bus, const QString& serviceName);

    QString state() const;
    QString statusText() const;
    uint activeCount() const;
    uint failedCount() const;

public Q_SLOTS:
    void Refresh();
    void ShowPanel();
    void OpenSettings(const QString& page);
    QString GetDeployments() const;

Q_SIGNALS:
    // The list changed (its counts need not have): GetDeployments has something new.
    void DeploymentsChanged();

private:
    QVariantMap properties() const;
    void scheduleAnnouncement();
    void announce();

    DeploymentMonitor& m_monitor;
    Actions m_actions;
    std::optional<QDBusConnection> m_bus;
    QString m_serviceName;
    QVariantMap m_announced;
    bool m_announcementQueued = false;
    QList<DeploymentSnapshot> m_announcedDeployments;
};
