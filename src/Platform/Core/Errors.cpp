/*
 * Builds the translated error texts and reduces a caught exception to one. For an AppError, what()
 * is derived from description(); for other standard exceptions the description is taken from
 * what().
 */
#include "Platform/Core/Errors.h"

#include <QCoreApplication>

const char* AppError::what() const noexcept {
    // Kept in a member so that the returned pointer outlives the call; the next what() on this
    // object replaces the text.
    m_what = description().toStdString();
    return m_what.c_str();
}

QString DecodingError::description() const {
    if (m_keyPath.isEmpty())
        return QCoreApplication::translate(
                   "Errors", "The data couldn’t be read because it isn’t in the correct format (%1).")
            .arg(m_reason);
    return QCoreApplication::translate(
               "Errors", "The data couldn’t be read because it isn’t in the correct format (%1 at “%2”).")
        .arg(m_reason, m_keyPath);
}

QString CancellationError::description() const {
    return QCoreApplication::translate("Errors", "The operation was cancelled.");
}

QString errorDescription(const std::exception& error) {
    if (auto* app = dynamic_cast<const AppError*>(&error))
        return app->description();
    return QString::fromUtf8(error.what());
}

// The pointer must not be null, as std::rethrow_exception requires.
QString errorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        return QCoreApplication::translate("Errors", "An unknown error occurred.");
    }
}
