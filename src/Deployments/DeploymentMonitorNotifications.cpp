// The monitor's notifications: which failed and succeeded deployments are announced, and the
// record of those already announced, kept across launches.

#include "Deployments/DeploymentMonitor.h"

#include "Platform/Core/Logging.h"
#include "Platform/Core/UserDefaults.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

constexpr const char* notifiedFailuresKey = "deployments.notifiedFailures";
constexpr const char* notifiedSuccessesKey = "deployments.notifiedSuccesses";
constexpr const char* notificationsEnabledKey = "general.notificationsEnabled";
constexpr const char* successNotificationsEnabledKey = "general.successNotificationsEnabled";

QSet<QString> toSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

void DeploymentMonitor::loadNotifiedStates() {
    m_notifiedFailureKeys = toSet(m_defaults.stringArray(QString::fromLatin1(notifiedFailuresKey)));
    m_notifiedSuccessKeys = toSet(m_defaults.stringArray(QString::fromLatin1(notifiedSuccessesKey)));
}

QCoro::Task<void> DeploymentMonitor::processNotifications(QList<DeploymentSnapshot> previous,
                                                          QList<DeploymentSnapshot> updated) {
    QPointer<DeploymentMonitor> self(this);
    // The sets only grow, so their sizes tell whether this pass recorded anything to store.
    const qsizetype knownFailures = m_notifiedFailureKeys.size();
    const qsizetype knownSuccesses = m_notifiedSuccessKeys.size();
    const auto persistIfChanged = [&] {
        if (m_notifiedFailureKeys.size() != knownFailures || m_notifiedSuccessKeys.size() != knownSuccesses)
            persistNotifiedStates();
    };
    // The failed and the successful snapshots are visited in the list's order straight from
    // `updated`: copying tens of thousands of them into lists of their own stalled the panel.
    if (!m_hasCompletedLiveRefresh) {
        // What the first fetch finds happened while we were not looking: record, don't announce.
        // With tens of thousands of results, building, merging and sorting the keys takes longer
        // than a frame, so that happens on a worker over copies of the sets.
        m_hasCompletedLiveRefresh = true;
        auto recordKeys = [updated, failureKeys = m_notifiedFailureKeys,
                           successKeys = m_notifiedSuccessKeys]() mutable {
            for (const auto& deployment : std::as_const(updated)) {
                if (DeploymentStates::isFailed(deployment.state))
                    failureKeys.insert(notificationKey(deployment));
                else if (DeploymentStates::isSucceeded(deployment.state))
                    successKeys.insert(notificationKey(deployment));
            }
            return std::make_pair(std::move(failureKeys), std::move(successKeys));
        };
        QFuture<std::pair<QSet<QString>, QSet<QString>>> recording = QtConcurrent::run(std::move(recordKeys));
        std::pair<QSet<QString>, QSet<QString>> keys = co_await recording;
        if (!self)
            co_return;
        // Only this task adds keys before the first pass ends, so the copies are complete.
        m_notifiedFailureKeys = std::move(keys.first);
        m_notifiedSuccessKeys = std::move(keys.second);
        if (m_notifiedFailureKeys.size() != knownFailures || m_notifiedSuccessKeys.size() != knownSuccesses) {
            auto sortKeys = [f = m_notifiedFailureKeys, s = m_notifiedSuccessKeys] {
                return std::make_pair(sorted(f), sorted(s));
            };
            QFuture<std::pair<QStringList, QStringList>> sorting = QtConcurrent::run(std::move(sortKeys));
            std::pair<QStringList, QStringList> lists = co_await sorting;
            if (!self)
                co_return;
            m_defaults.setInBackground(QString::fromLatin1(notifiedFailuresKey), lists.first);
            m_defaults.setInBackground(QString::fromLatin1(notifiedSuccessesKey), lists.second);
        }
        co_return;
    }

    QHash<QString, DeploymentState> previousStates;
    previousStates.reserve(previous.size());
    for (const auto& deployment : std::as_const(previous))
        previousStates.insert(deployment.id, deployment.state);

    // Failures, then successes, each only while its setting is on.
    struct Announcement {
        const char* enabledKey;
        bool (*matches)(DeploymentState);
        QSet<QString>* notifiedKeys;
    };
    const Announcement announcements[] = {
        {notificationsEnabledKey, DeploymentStates::isFailed, &m_notifiedFailureKeys},
        {successNotificationsEnabledKey, DeploymentStates::isSucceeded, &m_notifiedSuccessKeys},
    };
    for (const Announcement& announcement : announcements) {
        if (!m_defaults.boolValue(QString::fromLatin1(announcement.enabledKey)))
            continue;
        for (const auto& deployment : std::as_const(updated)) {
            if (!announcement.matches(deployment.state))
                continue;
            const auto before = previousStates.constFind(deployment.id);
            if (before != previousStates.cend() && announcement.matches(*before))
                continue;
            const QString key = notificationKey(deployment);
            if (announcement.notifiedKeys->contains(key))
                continue;
            try {
                if (announcement.notifiedKeys == &m_notifiedFailureKeys)
                    co_await m_notifier.notifyFailure(deployment);
                else
                    co_await m_notifier.notifySuccess(deployment);
            } catch (...) {
                // Recorded anyway: a post that failed once is not retried every pass.
                qCWarning(lcNotifications).noquote() << "Could not post the notification for" << deployment.id
                                                     << errorDescription(std::current_exception());
            }
            if (!self)
                co_return;
            announcement.notifiedKeys->insert(key);
        }
    }

    persistIfChanged();
}

QString DeploymentMonitor::notificationKey(const DeploymentSnapshot& deployment) {
    return deployment.id + QLatin1Char(':') + DeploymentStates::rawValue(deployment.state);
}

void DeploymentMonitor::persistNotifiedStates() {
    // Tens of thousands of keys take the INI writer longer than a frame.
    m_defaults.setInBackground(QString::fromLatin1(notifiedFailuresKey), sorted(m_notifiedFailureKeys));
    m_defaults.setInBackground(QString::fromLatin1(notifiedSuccessesKey), sorted(m_notifiedSuccessKeys));
}
