/*
 * Finds response headers by name and supplies the default User-Agent.
 */
#include "Platform/Core/HttpSession.h"

#include "BuildConfig.h"

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    // isEmpty() alone cannot tell this from a header sent empty.
    return {};
}

QByteArray HttpSession::userAgent() {
    return QByteArrayLiteral("Vantrel/" VANTREL_VERSION);
}
