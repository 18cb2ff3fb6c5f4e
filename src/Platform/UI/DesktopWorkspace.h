#pragma once
// The user's browser, through the desktop.

#include "Platform/Core/Workspace.h"

class DesktopWorkspace final : public Workspace {
public:
    bool open(const QUrl& url) override;
    static DesktopWorkspace& shared();
};
