#pragma once
// Stand-ins for the desktop services a store calls: they record what they were asked to do.

#include "Platform/Core/Pasteboard.h"
#include "Platform/UI/DesktopWorkspace.h"
#include "Platform/UI/LoginItem.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace test {

// Records every request and reports success; the scheme rule is DesktopWorkspace's to test.
class FakeWorkspace final : public Workspace {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

class FakePasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override { texts.append(text); }
    QString current() const { return texts.isEmpty() ? QString() : texts.last(); }
    QStringList texts;
};

class FakeLoginItem final : public LoginItem {
public:
    void registerItem() override {
        ++registerCalls;
        if (failRegister)
            throw LoginItemError("Could not write the autostart entry.");
        enabled = true;
    }
    void unregisterItem() override {
        ++unregisterCalls;
        if (failUnregister)
            throw LoginItemError("Could not remove the autostart entry.");
        enabled = false;
    }
    bool isEnabled() const override { return enabled; }

    bool enabled = false;
    bool failRegister = false;
    bool failUnregister = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

} // namespace test
