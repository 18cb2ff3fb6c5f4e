// Seeds a private profile for the start-up benchmark, with the app's own writers: one connected
// account in the settings, its credential in the Secret Service (a token the simulator issues,
// held in memory only), and a deployment cache of a given size.
//
//   vantrel_bench_seed --control URL --login LOGIN --account-id ID --deployments N
//
// Paths follow the environment as the app's do: $XDG_CONFIG_HOME, $XDG_DATA_HOME, VANTREL_APP_ID.

#include "BenchSupport.h"
#include "Deployments/DeploymentCache.h"
#include "GitHub/AppConfiguration.h"
#include "GitHub/AuthenticationStore.h"
#include "GitHub/CredentialStore.h"
#include "Platform/Core/SocketHttpSession.h"
#include "Platform/Core/Url.h"
#include "Platform/Core/UserDefaults.h"

#include "Support/RunTask.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

QCoro::Task<QString> issueToken(HttpSession& session, QUrl controlURL, QString login) {
    HttpRequest request;
    request.url = Url::appendingPath(controlURL, QStringLiteral("tokens"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(QJsonObject{{"login", login}}).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await session.send(std::move(request));
    co_return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("accessToken")).toString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCommandLineParser parser;
    const QCommandLineOption control("control", "The simulator's control URL.", "URL");
    const QCommandLineOption login("login", "The simulated user.", "LOGIN");
    const QCommandLineOption accountID("account-id", "The simulated user's ID.", "ID");
    const QCommandLineOption deployments("deployments", "Snapshots in the cache.", "N", "1000");
    parser.addOptions({control, login, accountID, deployments});
    parser.process(app);
    if (!parser.isSet(control) || !parser.isSet(login) || !parser.isSet(accountID)) {
        std::fprintf(stderr, "vantrel_bench_seed: --control, --login and --account-id are required\n");
        return 2;
    }
    const qint64 account = parser.value(accountID).toLongLong();
    const Date now = Date::now();

    SocketHttpSession session;
    GitHubCredential credential;
    credential.accessToken =
        test::runTask(issueToken(session, QUrl(parser.value(control)), parser.value(login)));
    if (credential.accessToken.isEmpty()) {
        std::fprintf(stderr, "vantrel_bench_seed: the simulator issued no token\n");
        return 1;
    }
    credential.expiresAt = now + 28800;
    // Bound to the API the benchmarked app is started against (VANTREL_GITHUB_API_URL).
    QString origin;
    try {
        origin = Url::origin(AppConfiguration::apiBaseURL());
        KeychainCredentialStore({}, origin).save(credential, account);
    } catch (const AppError& error) {
        std::fprintf(stderr, "vantrel_bench_seed: %s\n", qPrintable(error.description()));
        return 1;
    }

    UserDefaults defaults(UserDefaults::standardFilePath());
    defaults.set(
        QString::fromLatin1(AuthenticationStore::accountsKey),
        GitHubAccount::encodeList({GitHubAccount{account, parser.value(login), std::nullopt}}, origin));

    JSONDeploymentCache cache;
    cache.save(DeploymentCachePayload{bench::snapshots(parser.value(deployments).toInt(), now), now});
    std::printf("cache %s\n", qPrintable(cache.filePath()));
    return 0;
}
