#pragma once
// What the monitor asks of whoever announces a deployment that newly failed or succeeded.

#include "Deployments/DeploymentModels.h"

#include <QCoro/QCoroTask>

class DeploymentNotifying {
public:
    virtual ~DeploymentNotifying() = default;
    virtual QCoro::Task<bool> requestAuthorizationIfNeeded() = 0;
    virtual QCoro::Task<void> notifyFailure(DeploymentSnapshot deployment) = 0;
    virtual QCoro::Task<void> notifySuccess(DeploymentSnapshot deployment) = 0;
};
