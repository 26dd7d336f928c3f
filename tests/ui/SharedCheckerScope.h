#pragma once

// Points the process's shared update checker at a loopback release server and the
// fake package tools and opener for one test, and leaves it idle afterwards.
#include "update/UpdateToolsFixture.h"

#include "processor/UserFolders.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <memory>

namespace bv3ntest
{
class SharedCheckerScope
{
public:
    // Holds the checker, so a test may close its editors and processors first.
    explicit SharedCheckerScope (std::shared_ptr<fwc::upd::UpdateChecker> shared) : owner (std::move (shared)), checker (*owner)
    {
        savedSettings = checker.settings;
        // The editor's own check at opening may still be on its way.
        settle();
        savedOpener = std::move (checker.opener);
        tools.useWith (checker);
        checker.settings.releaseServerBase = server.base();
        checker.settings.releaseBaseFromEnvironment = true;
        checker.settings.manualAddress = "https://manual.example/bv3n";
        setState (fwc::upd::UpdateChecker::Idle, false);
    }

    ~SharedCheckerScope()
    {
        settle();
        setState (fwc::upd::UpdateChecker::Idle, false);
        {
            const juce::ScopedLock hold (checker.lock);
            checker.latestVersion = {};
            checker.message = {};
            checker.destination = juce::File();
            checker.verifiedIdentity.reset();
        }
        checker.settings = savedSettings;
        checker.opener = std::move (savedOpener);
        appSupportFolder().getChildFile ("update.json").deleteFile();
    }

    // Lets a running check or download end and delivers its notification.
    void settle()
    {
        EXPECT_TRUE (checker.waitForThreadToExit (20000));
        checker.handleUpdateNowIfNeeded();
    }

    void setState (int state, bool asked, const juce::String& latest = {})
    {
        checker.state = state;
        checker.userInitiated = asked;
        if (latest.isNotEmpty())
        {
            const juce::ScopedLock hold (checker.lock);
            checker.latestVersion = latest;
        }
    }

    // Delivers a state change to the listeners as the checker does.
    void notify()
    {
        checker.triggerAsyncUpdate();
        checker.handleUpdateNowIfNeeded();
    }

    juce::String message() const
    {
        const juce::ScopedLock hold (checker.lock);
        return checker.message;
    }

    static juce::String feedPath() { return "/releases/bv3n/mac?v=" + juce::String (fwc::upd::kPluginVersion); }

private:
    std::shared_ptr<fwc::upd::UpdateChecker> owner;

public:
    fwc::upd::UpdateChecker& checker;
    LoopbackServer server;
    FakeUpdateTools tools;

private:
    fwc::upd::UpdateSettings savedSettings;
    std::unique_ptr<fwc::upd::SystemOpener> savedOpener;
};
} // namespace bv3ntest
