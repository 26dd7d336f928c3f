#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace bv3nhost
{
struct ChildRun
{
    juce::String output;
    bool finished = false;
    juce::uint32 exitCode = 0;
};

// This program again, with the arguments of a child, after the prefix's command (empty:
// none), working in the folder given: what it or its helpers write under a relative HOME
// stays there.
ChildRun runChild (const juce::File& folder, const juce::StringArray& prefix, const juce::StringArray& arguments);

// A prefix that runs its command in a mount namespace of its own, with the scratch folder
// mounted over the home the password database gives (so the real one is neither read nor
// written), and with ownNetwork in a network namespace of its own too (so nothing reaches
// a server on this machine). None when the system allows neither namespace.
std::optional<juce::StringArray> ownHome (const juce::File& scratchHome, bool ownNetwork);
} // namespace bv3nhost
