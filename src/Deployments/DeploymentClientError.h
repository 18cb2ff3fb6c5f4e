/*
 * The error for an answer that arrived but could not be used: it carries either the GraphQL
 * messages or, as invalidResponse, no details at all. The constructor is private, so instances
 * start from the two factories, which keep the kind and the messages in step.
 */
#pragma once

#include "Platform/Core/Errors.h"

#include <QStringList>

class DeploymentClientError : public AppError {
public:
    enum class Kind { graphQL, invalidResponse };

    static DeploymentClientError graphQL(QStringList messages) {
        return DeploymentClientError(Kind::graphQL, std::move(messages));
    }
    static DeploymentClientError invalidResponse() { return DeploymentClientError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    // The GraphQL error messages in GitHub's order; empty for invalidResponse.
    const QStringList& messages() const { return m_messages; }
    QString description() const override;

    bool operator==(const DeploymentClientError& other) const {
        return m_kind == other.m_kind && m_messages == other.m_messages;
    }

private:
    explicit DeploymentClientError(Kind kind, QStringList messages = {})
        : m_kind(kind), m_messages(std::move(messages)) {}
    Kind m_kind;
    QStringList m_messages;
};
