#pragma once
// Deployments announced as desktop notifications through the notification center.

#include "Deployments/DeploymentNotifier.h"

class NotificationCenter;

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
