#pragma once

#include <QString>

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces the clipboard's content with plain text.
    virtual void setText(const QString& text) = 0;
};

class ClipboardPasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override;
    static ClipboardPasteboard& shared();
};
