/*
 * Gives the error's text: GitHub's own messages, one to a line, or a translated sentence for an
 * unusable answer.
 */
#include "Deployments/DeploymentClientError.h"

#include <QCoreApplication>

QString DeploymentClientError::description() const {
    switch (m_kind) {
    case Kind::graphQL:
        return m_messages.join(u'\n');
    case Kind::invalidResponse:
        return QCoreApplication::translate("DeploymentClientError",
                                           "GitHub returned invalid deployment data.");
    }
    return {};
}
