#pragma once
// A simulator world whose user already holds the given tokens, so a test can seed the account
// without a device flow.

#include "GitHubSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace test {

inline QJsonObject scenarioWithTokens(const char* json, const QString& login,
                                      const sim::IssuedTokens& tokens) {
    QJsonObject object = QJsonDocument::fromJson(json).object();
    object.insert(QStringLiteral("tokens"), QJsonArray{QJsonObject{{"login", login},
                                                                   {"accessToken", tokens.accessToken},
                                                                   {"refreshToken", tokens.refreshToken},
                                                                   {"expiresIn", 28800}}});
    return object;
}

} // namespace test
