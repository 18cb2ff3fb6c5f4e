/*
 * Checks that setText replaces everything on the clipboard: HTML put there first must be gone, and
 * where the platform has a separate selection, as X11 does, it must hold the new text too.
 */
#include "Platform/UI/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

TEST(PasteboardTest, ReplacesTheWholeClipboardWithPlainText) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>old</b>"));
    earlier->setText(QStringLiteral("old"));
    // The clipboard takes ownership of the object.
    clipboard->setMimeData(earlier);

    ClipboardPasteboard::shared().setText(QStringLiteral("WDJB-MJHT"));

    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("WDJB-MJHT"));
    EXPECT_FALSE(clipboard->mimeData(QClipboard::Clipboard)->hasHtml());
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("WDJB-MJHT"));
    }
}

} // namespace
