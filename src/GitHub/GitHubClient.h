#pragma once
// The one value through which the app talks to GitHub: client ID, session, base URLs and the
// rules every request shares.

#include "GitHub/GitHubClientError.h"
#include "GitHub/GitHubInstallations.h"
#include "GitHub/GitHubModels.h"
#include "Platform/Core/Coro.h"
#include "Platform/Core/HttpSession.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

using QueryItems = QList<std::pair<QString, QString>>;

struct GitHubClient {
    QString clientID;
    HttpSession* session = nullptr; // shared, outlives every client
    QUrl apiURL;
    QUrl loginURL;
    // Injected so the device flow and expiry checks run without waiting in tests.
    Clock* clock = &SystemClock::shared();
    Sleeper* sleeper = &TimerSleeper::shared();

    // The standard configuration: AppConfiguration's client ID and base URLs.
    static GitHubClient standard(HttpSession& session);

    // --- REST
    QCoro::Task<GitHubUser> fetchUser(QString accessToken) const;
    // GET apiURL + path with the given query items; returns the validated body.
    QCoro::Task<QByteArray> get(QString path, QueryItems queryItems, QString accessToken) const;
    QCoro::Task<QList<GitHubInstallation>> fetchInstallations(QString accessToken) const;
    QCoro::Task<QList<GitHubRepository>> fetchRepositories(qint64 installationID, QString accessToken) const;
    // apiURL + path with the given query items; throws invalidResponse when no URL results.
    QUrl pageURL(const QString& path, const QueryItems& queryItems) const;
    // Every Link header of an answer as one list; none when the answer has no Link header.
    static std::optional<QByteArray> linkHeader(const HttpResponse& response);
    // The target of rel="next", resolved against the URL that was asked; none when there is none.
    static std::optional<QUrl> nextPageURL(const QByteArray& linkHeader, const QUrl& requestURL);
    // One page of each listing, decoded as the paging does (a record that cannot be read is left
    // out); throw DecodingError when the page itself cannot be read.
    static QList<GitHubInstallation> decodeInstallationsPage(const QByteArray& body);
    static QList<GitHubRepository> decodeRepositoriesPage(const QByteArray& body);

    // --- Device flow and tokens
    QCoro::Task<DeviceAuthorization> beginDeviceAuthorization() const;
    QCoro::Task<GitHubCredential> waitForDeviceAuthorization(DeviceAuthorization authorization,
                                                             CancellationToken* token = nullptr) const;
    QCoro::Task<GitHubCredential> refresh(GitHubCredential credential) const;

    // --- Shared request rules
    // "Bearer " + the token; throws invalidToken for one that would break the header.
    static QByteArray bearerAuthorization(const QString& accessToken);
    // The common REST request: GET, 60 s, Authorization, Accept, X-GitHub-Api-Version in that order.
    static HttpRequest restRequest(const QUrl& url, const QString& accessToken);
    // The form-encoded POST of the OAuth endpoints: pairs sorted by name.
    static HttpRequest formRequest(const QUrl& url, const QMap<QString, QString>& values);
    static QByteArray formBody(const QMap<QString, QString>& values);
    // Non-HTTP → invalidResponse; status outside 200–299 → requestFailed (body unread).
    static void validate(const HttpResponse& response);

private:
    QCoro::Task<GitHubOAuthResponse> requestToken(QMap<QString, QString> values,
                                                  CancellationToken* token) const;
};
