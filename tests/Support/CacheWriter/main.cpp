// Writes one of two known documents over and over until it is killed, so a test can check that
// a kill at any moment leaves a readable file holding one of them.
// usage: vantrel_crash_writer cache TARGET PAYLOAD_A PAYLOAD_B
//        vantrel_crash_writer defaults TARGET ACCOUNTS_A_BASE64 ACCOUNTS_B_BASE64 LIST_A LIST_B
// (lists comma-separated). Prints "ready" once both documents have been written once.

#include "Deployments/DeploymentCache.h"
#include "Platform/Core/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

DeploymentCachePayload readPayload(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    return DeploymentCachePayload::decode(file.readAll());
}

void announceReady() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

[[noreturn]] void writeCache(const QStringList& args) {
    JSONDeploymentCache cache(args.at(2));
    const DeploymentCachePayload payloads[] = {readPayload(args.at(3)), readPayload(args.at(4))};
    for (unsigned long round = 0;; ++round) {
        cache.save(payloads[round % 2]);
        if (round == 1)
            announceReady();
    }
}

[[noreturn]] void writeDefaults(const QStringList& args) {
    UserDefaults defaults(args.at(2));
    const QByteArray accounts[] = {QByteArray::fromBase64(args.at(3).toLatin1()),
                                   QByteArray::fromBase64(args.at(4).toLatin1())};
    const QStringList lists[] = {args.at(5).split(QLatin1Char(',')), args.at(6).split(QLatin1Char(','))};
    for (unsigned long round = 0;; ++round) {
        defaults.set(QStringLiteral("github.accounts"), accounts[round % 2]);
        defaults.set(QStringLiteral("github.excludedRepositories"), lists[round % 2]);
        if (round == 1)
            announceReady();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == u"cache")
        writeCache(args);
    if (args.size() == 7 && args.at(1) == u"defaults")
        writeDefaults(args);
    std::fprintf(
        stderr, "usage: vantrel_crash_writer cache TARGET A B | defaults TARGET ACC_A ACC_B LIST_A LIST_B\n");
    return 2;
}
