/*
 * Turns a deployment's result into one desktop notification. notifyFailure and notifySuccess
 * choose the title and the fallback text, then both go through notify, which adds the identifier,
 * environment and link and waits for the center to take the content. Deployments are taken by
 * value, so each coroutine owns its copy while suspended; the center is held by reference and has
 * to outlive a pending call.
 */
#include "Deployments/UserNotificationService.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/Url.h"

#include <QCoreApplication>

QCoro::Task<bool> UserNotificationService::requestAuthorizationIfNeeded() {
    co_return co_await m_center.isAuthorized();
}

QCoro::Task<void> UserNotificationService::notifyFailure(DeploymentSnapshot deployment) {
    QString title =
        QCoreApplication::translate("DeploymentNotifier", "%1 failed").arg(deployment.repositoryName);
    // Only an absent description falls back to the general sentence; one that is present but empty
    // is kept and gives an empty body. Title and body are both built before the deployment is
    // moved on below.
    QString body = deployment.statusDescription.value_or(
        QCoreApplication::translate("DeploymentNotifier", "The deployment did not complete successfully."));
    co_await notify(std::move(deployment), std::move(title), std::move(body));
}

QCoro::Task<void> UserNotificationService::notifySuccess(DeploymentSnapshot deployment) {
    QString title =
        QCoreApplication::translate("DeploymentNotifier", "%1 deployed").arg(deployment.repositoryName);
    QString body = deployment.statusDescription.value_or(
        QCoreApplication::translate("DeploymentNotifier", "The deployment completed successfully."));
    co_await notify(std::move(deployment), std::move(title), std::move(body));
}

QCoro::Task<void> UserNotificationService::notify(DeploymentSnapshot deployment, QString title,
                                                  QString body) {
    NotificationContent content;
    // The monitor's notification key, so a repeated result replaces rather than stacks.
    content.identifier = deployment.id + u':' + DeploymentStates::rawValue(deployment.state);
    content.title = std::move(title);
    content.subtitle = deployment.environment;
    content.body = std::move(body);
    content.url = url(deployment);
    co_await m_center.add(std::move(content));
}

QString UserNotificationService::url(const DeploymentSnapshot& deployment) {
    // The log's own text is used as it stands; the repository URL has to be extended and turned
    // into a string first.
    if (deployment.logURL)
        return deployment.logURL->text();
    return Url::absoluteString(Url::appendingPath(deployment.repositoryURL, QStringLiteral("deployments")));
}
