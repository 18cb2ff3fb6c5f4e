#pragma once
// Putting text on the clipboard; the desktop's own is ClipboardPasteboard (Platform/UI).

#include <QString>

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces the clipboard's content with plain text.
    virtual void setText(const QString& text) = 0;
};
