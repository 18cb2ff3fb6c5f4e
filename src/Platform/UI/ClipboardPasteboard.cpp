#include "Platform/UI/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

void ClipboardPasteboard::setText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // X11 users paste with the middle button from the primary selection.
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

ClipboardPasteboard& ClipboardPasteboard::shared() {
    static ClipboardPasteboard pasteboard;
    return pasteboard;
}
