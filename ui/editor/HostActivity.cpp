/*
 * Tells the editor whether its host is in front, asking a replaceable function first and the
 * platform second, and whether the process runs from an app extension bundle.
 */
#include "ui/editor/HostActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
std::function<bool()>& activeOverride()
{
    static std::function<bool()> answer;
    return answer;
}
} // namespace

bool hostIsActive()
{
    if (const auto& answer = activeOverride())
        return answer();
    return juce::Process::isForegroundProcess();
}

void setHostIsActiveOverride (std::function<bool()> answer)
{
    activeOverride() = std::move (answer);
}

bool runsInAppExtension()
{
    static const bool inside = [] {
       #if JUCE_MAC || JUCE_IOS
        // Either path may reveal the bundle; the slash makes ".appex" match as a folder.
        for (auto location : { juce::File::currentExecutableFile, juce::File::hostApplicationPath })
            if (juce::File::getSpecialLocation (location).getFullPathName().contains (".appex/"))
                return true;
        return false;
       #else
        return false;
       #endif
    }();
    return inside;
}
