/*
 * Lets tests choose storage and notification outcomes through public switches, then read back what
 * was asked for. The cache holds one optional payload: load returns it and a successful save
 * replaces it. Both notify methods go through the private post, which records the deployment,
 * waits one event-loop turn and only then may throw. The notifier does not check authorization
 * before posting, so that decision stays with the calling code.
 */
#pragma once
// In-memory stand-ins for the deployment cache and the notifier. The notifier answers from the
// event loop, as the D-Bus one does, so code that posts sees a real suspension.

#include "Deployments/DeploymentCache.h"
#include "Deployments/DeploymentNotifier.h"
#include "Platform/Core/Errors.h"

#include <QCoro/QCoroTimer>
#include <QList>
#include <QTimer>
#include <optional>

namespace test {

class FakeServiceError final : public AppError {
public:
    explicit FakeServiceError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

class FakeDeploymentCache final : public DeploymentCaching {
public:
    std::optional<DeploymentCachePayload> stored;
    bool failLoad = false;
    bool failSave = false;
    int saveCount = 0; // attempts, failed ones included

    std::optional<DeploymentCachePayload> load() override {
        if (failLoad)
            throw FakeServiceError(QStringLiteral("cache unreadable"));
        return stored;
    }
    // A failing save throws before the assignment, so stored keeps the previous payload.
    void save(const DeploymentCachePayload& payload) override {
        ++saveCount;
        if (failSave)
            throw FakeServiceError(QStringLiteral("disk full"));
        stored = payload;
    }
};

class FakeDeploymentNotifier final : public DeploymentNotifying {
public:
    enum class Authorization { granted, denied, throws };
    enum class Kind { failure, success };
    struct Post {
        Kind kind;
        DeploymentSnapshot deployment;
    };

    Authorization authorization = Authorization::granted;
    bool failPosts = false; // every post throws after it is recorded
    int authorizationRequests = 0;
    QList<Post> posts;

    // Ids come in posting order, repeat if a deployment was posted twice, and include posts that
    // threw.
    QList<QString> postedIDs(Kind kind) const {
        QList<QString> ids;
        for (const auto& post : posts) {
            if (post.kind == kind)
                ids.append(post.deployment.id);
        }
        return ids;
    }

    // The request is counted before the suspension but authorization is read after it, so a change
    // made while the caller waits decides the result. A denial returns false; it does not throw.
    QCoro::Task<bool> requestAuthorizationIfNeeded() override {
        ++authorizationRequests;
        co_await nextTurn();
        if (authorization == Authorization::throws)
            throw FakeServiceError(QStringLiteral("The notification service did not answer."));
        co_return authorization == Authorization::granted;
    }
    QCoro::Task<void> notifyFailure(DeploymentSnapshot deployment) override {
        co_await post(Kind::failure, std::move(deployment));
    }
    QCoro::Task<void> notifySuccess(DeploymentSnapshot deployment) override {
        co_await post(Kind::success, std::move(deployment));
    }

private:
    static QCoro::Task<void> nextTurn() {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    QCoro::Task<void> post(Kind kind, DeploymentSnapshot deployment) {
        // Recorded before the suspension, so a test can see the post while the caller is still
        // waiting.
        posts.append(Post{kind, std::move(deployment)});
        co_await nextTurn();
        if (failPosts)
            throw FakeServiceError(QStringLiteral("The notification server refused the notification."));
    }
};

} // namespace test
