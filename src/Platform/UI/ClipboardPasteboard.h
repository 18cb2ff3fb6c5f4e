#pragma once
// The desktop's clipboard, and the primary selection where there is one.

#include "Platform/Core/Pasteboard.h"

class ClipboardPasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override;
    static ClipboardPasteboard& shared();
};
