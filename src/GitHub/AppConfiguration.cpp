/*
 * Resolves the app's GitHub settings and builds the URLs derived from them. The client ID and slug
 * go through resolveSetting(), while the base URLs take an environment override or the built-in
 * value and pass through validatedBaseURL(). installationURL() and loginURL() build on
 * webBaseURL(), and loginURL() also checks it against apiBaseURL(). Nothing is cached, so each
 * call reads the environment again and the URL functions can throw ConfigurationError each time.
 */
#include "GitHub/AppConfiguration.h"

#include "BuildConfig.h"
#include "Platform/Core/Errors.h"
#include "Platform/Core/Url.h"

#include <QCoreApplication>

namespace AppConfiguration {

// Presence decides, not content: a variable that is set but empty still beats the fallback, just
// as an empty build entry beats the variable.
QString resolveSetting(const std::optional<QString>& infoValue, const char* environmentName,
                       const QString& fallback) {
    if (infoValue)
        return *infoValue;
    if (qEnvironmentVariableIsSet(environmentName))
        return qEnvironmentVariable(environmentName);
    return fallback;
}

namespace {

// The separate flag keeps an entry that is present but empty apart from an absent one, which
// resolveSetting() treats differently.
std::optional<QString> infoEntry(bool present, const char* value) {
    if (!present)
        return std::nullopt;
    return QString::fromUtf8(value);
}

} // namespace

QString githubClientID() {
    return resolveSetting(infoEntry(VANTREL_HAS_INFO_GITHUB_CLIENT_ID, VANTREL_INFO_GITHUB_CLIENT_ID),
                          "GITHUB_CLIENT_ID", QString());
}

QString githubAppSlug() {
    return resolveSetting(infoEntry(VANTREL_HAS_INFO_GITHUB_APP_SLUG, VANTREL_INFO_GITHUB_APP_SLUG),
                          "GITHUB_APP_SLUG", QStringLiteral(VANTREL_DEFAULT_APP_SLUG));
}

QUrl installationURL() {
    QString base = Url::absoluteString(webBaseURL());
    if (!base.endsWith(u'/'))
        base += u'/';
    QUrl url(base + QStringLiteral("apps/") + githubAppSlug() + QStringLiteral("/installations/new"));
    // A slug that does not make a URL falls back to the App list, so the button still goes somewhere.
    if (!url.isValid())
        url = Url::appendingPath(webBaseURL(), QStringLiteral("settings/installations"));
    return url;
}

// Returns a URL whose path ends in a slash, or throws with the setting's name in the message so
// the user can tell which source to correct.
QUrl validatedBaseURL(const QString& text, const QString& settingName) {
    auto url = Url::parse(text);
    if (!url || !Url::isWebScheme(*url))
        throw ConfigurationError(
            QCoreApplication::translate("AppConfiguration", "%1 is not a valid http or https URL: %2")
                .arg(settingName, text));
    if (url->scheme().toLower() == u"http" && !Url::isLoopbackHost(*url))
        throw ConfigurationError(
            QCoreApplication::translate("AppConfiguration",
                                        "%1 uses plain http to %2; tokens are only sent over https "
                                        "(plain http is allowed for 127.0.0.1 and localhost only).")
                .arg(settingName, url->host()));
    // The slash lets callers append path segments: a path of /api/v3 becomes /api/v3/, and an
    // empty path becomes /.
    QUrl result = *url;
    if (!result.path().endsWith(u'/'))
        result.setPath(result.path() + u'/');
    return result;
}

// A set variable replaces the built-in base entirely: if it does not validate, the error is thrown
// and the built-in value is not tried.
QUrl apiBaseURL() {
    if (qEnvironmentVariableIsSet("VANTREL_GITHUB_API_URL"))
        return validatedBaseURL(qEnvironmentVariable("VANTREL_GITHUB_API_URL"),
                                QStringLiteral("VANTREL_GITHUB_API_URL"));
    return validatedBaseURL(QStringLiteral(VANTREL_GITHUB_API_BASE),
                            QStringLiteral("The GitHub API base URL"));
}

QUrl webBaseURL() {
    if (qEnvironmentVariableIsSet("VANTREL_GITHUB_WEB_URL"))
        return validatedBaseURL(qEnvironmentVariable("VANTREL_GITHUB_WEB_URL"),
                                QStringLiteral("VANTREL_GITHUB_WEB_URL"));
    return validatedBaseURL(QStringLiteral(VANTREL_GITHUB_WEB_BASE),
                            QStringLiteral("The GitHub web base URL"));
}

// Only origins are compared, so the paths of the two base URLs may differ. The relation runs one
// way: web host github.com matches API host api.github.com, but swapping the two gives
// api.api.github.com and no match.
bool webURLServesAPI(const QUrl& web, const QUrl& api) {
    const QString webOrigin = Url::origin(web);
    const QString apiOrigin = Url::origin(api);
    if (webOrigin == apiOrigin)
        return true;
    // github.com's layout: the API on "api." in front of the web host, same scheme and port.
    QUrl webWithAPIHost = web;
    webWithAPIHost.setHost(QStringLiteral("api.") + web.host());
    return Url::origin(webWithAPIHost) == apiOrigin;
}

QUrl loginURL() {
    const QUrl web = webBaseURL();
    const QUrl api = apiBaseURL();
    // Device codes and refresh tokens go to the login URL: it must be the server the API's
    // accounts and tokens are bound to, or a changed web setting would hand them elsewhere.
    if (!webURLServesAPI(web, api))
        throw ConfigurationError(
            QCoreApplication::translate("AppConfiguration",
                                        "The GitHub web URL %1 does not belong to the API at %2; sign-ins "
                                        "and tokens are only sent to the server that issued them.")
                .arg(Url::origin(web), Url::origin(api)));
    return Url::appendingPath(web, QStringLiteral("login"));
}

// The variable wins whenever it is set, and its text is returned without any check.
QString applicationIdentifier() {
    if (qEnvironmentVariableIsSet("VANTREL_APP_ID"))
        return qEnvironmentVariable("VANTREL_APP_ID");
    return QStringLiteral(VANTREL_APP_ID);
}

} // namespace AppConfiguration
