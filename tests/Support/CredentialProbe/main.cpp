// Loads, saves or deletes one credential in a process of its own, so a test can run it against an
// environment (no session bus, a dead one, a locked keyring) that the test process itself
// cannot switch to.
// usage: vantrel_credential_probe load|save|delete SERVICE ACCOUNT_ID  →  one JSON object on stdout
// It reports only whether a credential was found, never its content; save stores a dummy.

#include "GitHub/CredentialStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args.at(1) != u"load" && args.at(1) != u"save" && args.at(1) != u"delete")) {
        std::fprintf(stderr, "usage: vantrel_credential_probe load|save|delete SERVICE ACCOUNT_ID\n");
        return 2;
    }
    QJsonObject out;
    try {
        KeychainCredentialStore store(args.at(2));
        const qint64 accountID = args.at(3).toLongLong();
        if (args.at(1) == u"save") {
            store.save(GitHubCredential{QStringLiteral("probe"), std::nullopt, std::nullopt, std::nullopt},
                       accountID);
            out.insert(QStringLiteral("result"), QStringLiteral("saved"));
        } else if (args.at(1) == u"delete") {
            store.deleteCredential(accountID);
            out.insert(QStringLiteral("result"), QStringLiteral("deleted"));
        } else {
            const auto credential = store.load(accountID);
            out.insert(QStringLiteral("result"),
                       credential ? QStringLiteral("found") : QStringLiteral("none"));
        }
    } catch (const CredentialStoreError& error) {
        out.insert(QStringLiteral("result"), QStringLiteral("error"));
        out.insert(QStringLiteral("kind"), error.kind() == CredentialStoreError::Kind::keychain
                                               ? QStringLiteral("keychain")
                                               : QStringLiteral("invalidData"));
        out.insert(QStringLiteral("status"), error.status());
        out.insert(QStringLiteral("message"), error.description());
    } catch (const std::exception& error) {
        out.insert(QStringLiteral("result"), QStringLiteral("other"));
        out.insert(QStringLiteral("message"), errorDescription(error));
    }
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}
