/*
 * Carries the failures of the GitHub calls as one error type, told apart by a kind instead of by
 * subclasses. Errors are made through the static functions, since the constructor is private;
 * callers then branch on the kind or show the description.
 */
#pragma once

#include "Platform/Core/Errors.h"

class GitHubClientError : public AppError {
public:
    // The most pages one listing follows; a listing with more fails with tooManyPages.
    static constexpr int maximumPages = 100;

    enum class Kind {
        requestFailed,
        invalidConfiguration,
        invalidResponse,
        authorizationDenied,
        authorizationExpired,
        missingAccessToken,
        missingRefreshToken,
        tooManyPages,
        invalidToken
    };

    static GitHubClientError requestFailed(int statusCode) {
        return GitHubClientError(Kind::requestFailed, statusCode);
    }
    static GitHubClientError invalidConfiguration() { return GitHubClientError(Kind::invalidConfiguration); }
    static GitHubClientError invalidResponse() { return GitHubClientError(Kind::invalidResponse); }
    static GitHubClientError authorizationDenied() { return GitHubClientError(Kind::authorizationDenied); }
    static GitHubClientError authorizationExpired() { return GitHubClientError(Kind::authorizationExpired); }
    static GitHubClientError missingAccessToken() { return GitHubClientError(Kind::missingAccessToken); }
    static GitHubClientError missingRefreshToken() { return GitHubClientError(Kind::missingRefreshToken); }
    static GitHubClientError tooManyPages() { return GitHubClientError(Kind::tooManyPages); }
    // A token with characters a bearer token cannot hold (it would split the request's headers).
    static GitHubClientError invalidToken() { return GitHubClientError(Kind::invalidToken); }

    Kind kind() const { return m_kind; }
    // Holds a real status only for requestFailed; the other factories leave it at 0.
    int statusCode() const { return m_statusCode; }
    QString description() const override;

    // The status counts only for requestFailed: requestFailed(404) differs from
    // requestFailed(500), while two invalidResponse errors are equal.
    bool operator==(const GitHubClientError& other) const {
        return m_kind == other.m_kind &&
               (m_kind != Kind::requestFailed || m_statusCode == other.m_statusCode);
    }

private:
    // Private, so that a status cannot be attached to a kind that has none.
    explicit GitHubClientError(Kind kind, int statusCode = 0) : m_kind(kind), m_statusCode(statusCode) {}
    Kind m_kind;
    int m_statusCode;
};
