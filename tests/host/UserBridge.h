#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace bv3nhost
{
// The plug-ins read bridge.json first under the home the password database gives, whatever
// HOME says, so a file of the user's there takes the place of the one the tests write.

// Why a plug-in started in this process would connect to a controller on this machine: the
// settings read as the plug-ins read them, with the file and the port they leave the bridge
// on. Empty when the bridge stays off.
juce::String userBridgeInTheWay();

// True when a bridge.json of the user's, whatever it holds, takes the place of the settings
// a test gives the plug-ins under its HOME.
bool userBridgeFileTakesPrecedence();

// Tests that load the plug-ins with this program's HOME are skipped, saying why, where the
// user's bridge file would connect them to a controller. Listing the tests reads no file.
template <typename Base = ::testing::Test>
class PluginTest : public Base
{
protected:
    void SetUp() override
    {
        if (const auto reason = userBridgeInTheWay(); reason.isNotEmpty())
            GTEST_SKIP() << reason;
    }
};
} // namespace bv3nhost
