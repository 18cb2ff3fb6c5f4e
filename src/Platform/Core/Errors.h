#pragma once
// Typed errors with a user-facing description, and the one helper that turns any caught error
// into that description.

#include <QString>
#include <exception>
#include <string>

class AppError : public std::exception {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// A JSON body or stored document that is not of the expected shape.
class DecodingError : public AppError {
public:
    DecodingError(QString keyPath, QString reason)
        : m_keyPath(std::move(keyPath)), m_reason(std::move(reason)) {}
    QString description() const override;
    const QString& keyPath() const { return m_keyPath; }
    const QString& reason() const { return m_reason; }

private:
    QString m_keyPath;
    QString m_reason;
};

// The network failed before an HTTP answer arrived (no route, time-out, dropped connection).
class TransportError : public AppError {
public:
    enum class Kind { failed, timedOut, cancelled };
    TransportError(Kind kind, int code, QString text) : m_kind(kind), m_code(code), m_text(std::move(text)) {}
    QString description() const override { return m_text; }
    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

private:
    Kind m_kind;
    int m_code;
    QString m_text;
};

// A task was cancelled while it waited.
class CancellationError : public AppError {
public:
    QString description() const override;
};

// A build or environment setting that the app cannot work with.
class ConfigurationError : public AppError {
public:
    explicit ConfigurationError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }

private:
    QString m_message;
};

QString errorDescription(const std::exception& error);
QString errorDescription(std::exception_ptr error);
