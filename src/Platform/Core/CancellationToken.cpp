/*
 * Latches cancellation: the first cancel() sets the flag, then signals; later calls do nothing.
 */
#include "Platform/Core/CancellationToken.h"

#include "Platform/Core/Errors.h"

void CancellationToken::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

void CancellationToken::throwIfCancelled() const {
    if (m_cancelled)
        throw CancellationError();
}
