#pragma once

// What the update tests read of the checker: the clock it compares with, the record it
// keeps in the user's folder, and the newest version it knows of.
#include "processor/UserFolders.h"
#include "update/UpdateChecker.h"

namespace bv3ntest
{
constexpr juce::int64 dayMs = 86400000;

inline juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

inline juce::File recordFile()
{
    return appSupportFolder().getChildFile ("update.json");
}

inline juce::String latestOf (fwc::upd::UpdateChecker& checker)
{
    const juce::ScopedLock sl (checker.lock);
    return checker.latestVersion;
}
} // namespace bv3ntest
