#pragma once
// Opening web pages in the user's browser. URLs often come from GitHub, so only http and
// https are ever handed on; the desktop's own is DesktopWorkspace (Platform/UI).

#include <QUrl>

class Workspace {
public:
    virtual ~Workspace() = default;
    // Returns false (and opens nothing) for any other scheme or when the desktop refuses.
    virtual bool open(const QUrl& url) = 0;
};
