#include "Platform/UI/DesktopWorkspace.h"

#include "Platform/Core/Url.h"

#include <QDesktopServices>

bool DesktopWorkspace::open(const QUrl& url) {
    // Anything but a web page (file:, javascript:, a custom handler) could run or reveal
    // something local when the URL comes from GitHub's answers.
    if (!Url::isWebScheme(url))
        return false;
    return QDesktopServices::openUrl(url);
}

DesktopWorkspace& DesktopWorkspace::shared() {
    static DesktopWorkspace workspace;
    return workspace;
}
