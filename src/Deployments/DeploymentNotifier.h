#pragma once
// Posting a desktop notification for a deployment that newly failed or succeeded.

#include "Deployments/DeploymentModels.h"

#include <QCoro/QCoroTask>

class NotificationCenter;

class DeploymentNotifying {
public:
    virtual ~DeploymentNotifying() = default;
    virtual QCoro::Task<bool> requestAuthorizationIfNeeded() = 0;
    virtual QCoro::Task<void> notifyFailure(DeploymentSnapshot deployment) = 0;
    virtual QCoro::Task<void> notifySuccess(DeploymentSnapshot deployment) = 0;
};

class UserNotificationService final : public DeploymentNotifying {
public:
    explicit UserNotificationService(NotificationCenter& center) : m_center(center) {}
    QCoro::Task<bool> requestAuthorizationIfNeeded() override;
    QCoro::Task<void> notifyFailure(DeploymentSnapshot deployment) override;
    QCoro::Task<void> notifySuccess(DeploymentSnapshot deployment) override;
    QCoro::Task<void> notify(DeploymentSnapshot deployment, QString title, QString body);

    // repositoryURL + "/deployments" when there is no log.
    static QString url(const DeploymentSnapshot& deployment);

private:
    NotificationCenter& m_center;
};
