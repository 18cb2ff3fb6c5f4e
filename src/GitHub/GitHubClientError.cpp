/*
 * Turns the kind held by an error into one translated sentence for the user. Two sentences carry a
 * number: the HTTP status of the failed request, and the page limit.
 */
#include "GitHub/GitHubClientError.h"

#include <QCoreApplication>

QString GitHubClientError::description() const {
    // The switch names each kind and has no default label, so a compiler can warn when a new
    // enumerator is added without a sentence here.
    switch (m_kind) {
    case Kind::requestFailed:
        return QCoreApplication::translate("GitHubClientError", "GitHub returned HTTP %1.").arg(m_statusCode);
    case Kind::invalidConfiguration:
        return QCoreApplication::translate("GitHubClientError", "Vantrel’s GitHub App client ID is missing.");
    case Kind::invalidResponse:
        return QCoreApplication::translate("GitHubClientError", "GitHub returned an invalid response.");
    case Kind::authorizationDenied:
        return QCoreApplication::translate("GitHubClientError", "GitHub authorization was cancelled.");
    case Kind::authorizationExpired:
        return QCoreApplication::translate("GitHubClientError", "The GitHub authorization code expired.");
    case Kind::missingAccessToken:
        return QCoreApplication::translate("GitHubClientError", "GitHub did not return an access token.");
    case Kind::missingRefreshToken:
        return QCoreApplication::translate("GitHubClientError",
                                           "This GitHub account needs to be connected again.");
    case Kind::tooManyPages:
        // The number shown is the limit, 100, not how many pages the listing had.
        return QCoreApplication::translate("GitHubClientError", "GitHub listed more than %1 pages.")
            .arg(maximumPages);
    case Kind::invalidToken:
        return QCoreApplication::translate("GitHubClientError",
                                           "GitHub returned an access token that cannot be used.");
    }
    // Reached only when m_kind holds a value outside the enum; the result is then a null QString.
    return {};
}
