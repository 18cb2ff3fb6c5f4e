/*
 * Checks where AppConfiguration takes its settings from and which base URLs it accepts. The tests
 * put environment variables in place with ScopedEnv, call the static getters and compare the
 * results; the old values come back when the scope ends, so one case does not leak into the next.
 * A refusal is expected as a ConfigurationError thrown by the getter that needs the value.
 */
#include "GitHub/AppConfiguration.h"
#include "BuildConfig.h"
#include "Platform/Core/Errors.h"

#include <gtest/gtest.h>

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is read in the initialisers, before the body changes it. The name is kept as a
    // bare pointer, so it must outlive the object; the string literals used here do.
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was set but empty must come back as empty rather than vanish, and empty
        // saved bytes alone would not tell the two apart.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// The first source that is present wins, even with an empty value: only the last row, which has
// neither, reaches the fallback.
TEST(AppConfiguration, InformationDictionaryThenEnvironmentThenDefault) {
    const struct {
        std::optional<QString> info;
        std::optional<QByteArray> env;
        const char* expected;
    } cases[] = {
        {QString(), QByteArray("from-env"), ""}, // present but empty still wins
        {QStringLiteral("from-info"), QByteArray("from-env"), "from-info"},
        {std::nullopt, QByteArray("from-env"), "from-env"},
        {std::nullopt, QByteArray(""), ""},
        {std::nullopt, std::nullopt, "fallback"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("VANTREL_TEST_SETTING", c.env);
        EXPECT_EQ(
            AppConfiguration::resolveSetting(c.info, "VANTREL_TEST_SETTING", QStringLiteral("fallback")),
            QString::fromUtf8(c.expected));
    }
}

TEST(AppConfiguration, ClientIDAndSlugFromEnvironmentWhenNotBuiltIn) {
    if (VANTREL_HAS_INFO_GITHUB_CLIENT_ID || VANTREL_HAS_INFO_GITHUB_APP_SLUG)
        GTEST_SKIP() << "this build embeds its client ID";
    {
        ScopedEnv id("GITHUB_CLIENT_ID", std::nullopt);
        ScopedEnv slug("GITHUB_APP_SLUG", std::nullopt);
        EXPECT_EQ(AppConfiguration::githubClientID(), QString());
        EXPECT_EQ(AppConfiguration::githubAppSlug(), QStringLiteral(VANTREL_DEFAULT_APP_SLUG));
    }
    ScopedEnv id("GITHUB_CLIENT_ID", QByteArray("Iv1.abc"));
    // The %2F must stay as it is: decoded it would add a path segment, encoded again it would read
    // %252F.
    ScopedEnv slug("GITHUB_APP_SLUG", QByteArray("my app%2F"));
    // Has no closing slash, yet the expected URL has one before apps.
    ScopedEnv web("VANTREL_GITHUB_WEB_URL", QByteArray("https://ghe.example.com"));
    EXPECT_EQ(AppConfiguration::githubClientID(), QStringLiteral("Iv1.abc"));
    // The slug goes in verbatim.
    EXPECT_EQ(AppConfiguration::installationURL().toString(),
              QStringLiteral("https://ghe.example.com/apps/my app%2F/installations/new"));
}

TEST(AppConfiguration, BaseURLOverridesAndPlainHttpOnlyForLoopback) {
    {
        ScopedEnv api("VANTREL_GITHUB_API_URL", std::nullopt);
        ScopedEnv web("VANTREL_GITHUB_WEB_URL", std::nullopt);
        EXPECT_EQ(AppConfiguration::apiBaseURL(), QUrl(QStringLiteral(VANTREL_GITHUB_API_BASE)));
        EXPECT_EQ(AppConfiguration::loginURL(), QUrl(QStringLiteral(VANTREL_GITHUB_WEB_BASE "login")));
    }
    // The first row gains a closing slash; the other accepted rows already have it. An empty
    // variable counts as set, so it is refused instead of falling back to the default.
    const struct {
        const char* text;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"https://ghe.example.com/api/v3", "https://ghe.example.com/api/v3/"},
        {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api/"},
        {"http://localhost:9/", "http://localhost:9/"},
        {"http://[::1]:9/", "http://[::1]:9/"},
        {"http://ghe.example.com/api/v3/", nullptr},
        {"ftp://ghe.example.com/", nullptr},
        {"not a url", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        ScopedEnv api("VANTREL_GITHUB_API_URL", QByteArray(c.text));
        if (c.expected) {
            EXPECT_EQ(AppConfiguration::apiBaseURL(), QUrl(QString::fromLatin1(c.expected))) << c.text;
        } else {
            try {
                AppConfiguration::apiBaseURL();
                ADD_FAILURE() << c.text << " accepted";
            } catch (const ConfigurationError& e) {
                // The message has to name the variable, so that a user can tell which setting was
                // refused.
                EXPECT_TRUE(e.description().contains(QStringLiteral("VANTREL_GITHUB_API_URL"))) << c.text;
            }
        }
    }
}

// In the accepted rows the two hosts are equal, or the API host is the web host with "api." in
// front. Host case and a written-out 443 make no difference, but other ports do: 8123 does not go
// with 8124. The relation does not run backwards, as the last row shows.
TEST(AppConfiguration, SignInsGoOnlyToTheServerOfTheAPI) {
    const struct {
        const char* api;
        const char* web;
        bool served;
    } cases[] = {
        {"https://api.github.com/", "https://github.com/", true},
        {"https://API.GitHub.com/", "https://github.com:443/", true},
        {"https://ghe.example.com/api/v3/", "https://ghe.example.com/", true},
        {"https://api.acme.ghe.com/", "https://acme.ghe.com/", true},
        {"http://127.0.0.1:8123/api/", "http://127.0.0.1:8123/", true},
        {"https://api.github.com/", "https://ghe.example.com/", false},
        {"https://ghe.example.com/api/v3/", "https://github.com/", false},
        {"http://127.0.0.1:8123/api/", "http://127.0.0.1:8124/", false},
        {"https://api.github.com/", "http://localhost/", false},
        {"https://github.com/", "https://api.github.com/", false},
    };
    for (const auto& c : cases) {
        const QUrl api(QString::fromLatin1(c.api));
        const QUrl web(QString::fromLatin1(c.web));
        // The call takes the web URL first, the reverse of the table's columns.
        EXPECT_EQ(AppConfiguration::webURLServesAPI(web, api), c.served) << c.api << " " << c.web;
    }

    // The setting that would carry a refresh token to another server is refused where it is used.
    ScopedEnv api("VANTREL_GITHUB_API_URL", QByteArray("https://api.github.com/"));
    ScopedEnv web("VANTREL_GITHUB_WEB_URL", QByteArray("https://ghe.example.com/"));
    EXPECT_THROW(AppConfiguration::loginURL(), ConfigurationError);
    // The installation page carries no secret and may still be opened there.
    EXPECT_EQ(AppConfiguration::installationURL().host(), QStringLiteral("ghe.example.com"));
}

} // namespace
