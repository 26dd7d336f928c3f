/*
 * Turns the bridge settings the plug-ins would read into a reason not to load them: empty when the
 * bridge is off, otherwise a message with the file in force and the port.
 */
#include "UserBridge.h"

#include "HostFolders.h"
#include "processor/UserFolders.h"

namespace bv3nhost
{
juce::String userBridgeInTheWay()
{
    const auto settings = readBridgeSettings();
    if (! settings.enabled)
        return {};

    // A file that is there but unreadable leaves the defaults: the bridge on.
    const auto source = userBridgeFileTakesPrecedence() ? passwordHomeBridgeFile().getFullPathName()
                                                        : juce::String ("the bridge.json under HOME");
    return source + " leaves the controller bridge of the plug-ins under test on, at port " + juce::String (settings.port)
           + ", where they would connect to a controller on this machine; set \"enabled\": false in it, or move it aside, "
             "to run this test";
}

bool userBridgeFileTakesPrecedence()
{
    // Existence alone decides, so a file with unreadable contents counts too.
    return passwordHomeBridgeFile().existsAsFile();
}
} // namespace bv3nhost
