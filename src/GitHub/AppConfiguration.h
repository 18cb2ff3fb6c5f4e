#pragma once
// Where the client ID, the App slug and the GitHub base URLs come from: the build's
// information-dictionary stand-in, then the environment, then the defaults.

#include <QString>
#include <QUrl>
#include <optional>

namespace AppConfiguration {

QString githubClientID();
QString githubAppSlug();
// webBaseURL() + "apps/" + slug + "/installations/new"; the slug is inserted verbatim.
QUrl installationURL();

// The build's base URLs, overridden by VANTREL_GITHUB_API_URL / VANTREL_GITHUB_WEB_URL.
// Throws ConfigurationError for a malformed URL, or plain http to a host that is not loopback.
QUrl apiBaseURL();
QUrl webBaseURL();
// webBaseURL() + "login"; throws ConfigurationError when the web URL is not the API's server.
QUrl loginURL();
// Whether a web base URL is the same server as an API base URL: the same origin, or the API on
// "api." in front of the web host (github.com's layout).
bool webURLServesAPI(const QUrl& web, const QUrl& api);

// The application identifier (reverse-DNS) that prefixes the secret service name.
QString applicationIdentifier();

// The precedence rule: an information-dictionary entry that is present wins even when empty,
// then the environment variable, then the fallback.
QString resolveSetting(const std::optional<QString>& infoValue, const char* environmentName,
                       const QString& fallback);

// Validates one base URL setting (exposed for tests).
QUrl validatedBaseURL(const QString& text, const QString& settingName);

} // namespace AppConfiguration
