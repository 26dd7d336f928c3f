#pragma once

#include "processor/JsonText.h"
#include "processor/RegularFiles.h"

#include <juce_core/juce_core.h>

#include <functional>

class ControllerBridge;

// Where the user's folders come from. Tests redirect them here so that nothing
// reads or writes the real user's home; an empty member means the system source.
struct HomeFolderSources
{
    std::function<juce::String()> passwordDatabaseHome; // home directory text of the current user, empty when none
    std::function<juce::File()> systemHomeFolder;       // the user's home folder, as systemHomeFolder() finds it
    std::function<juce::File()> userConfigFolder;       // the user's application data folder, as userConfigFolder() finds it
};

// Installs the sources and forgets the cached home folder, so the next
// appSupportFolder call computes it again. Pass {} to return to the system sources.
void setHomeFolderSourcesForTesting (HomeFolderSources sources);

// Computes the user's real home folder and caches it for appSupportFolder.
void realUserHomeFolder();

// home / Library / Application Support / Brevok / BV-3N; not created here.
// Safe from any thread; the home folder is computed once.
juce::File appSupportFolder();

// The folder's entry of that name. The framework reads a leading '~' of a name as a
// home folder, which would put the entry elsewhere; here it is part of the name.
juce::File entryNamed (const juce::File& folder, const juce::String& name);

// The entries of a folder whose names end in ".json" in any case, folders included. A
// name that is not well-formed UTF-8 is not listed as a file; it is given with each
// ill-formed sequence shown as U+FFFD, for a message only.
struct JsonFileListing
{
    juce::Array<juce::File> files;
    juce::StringArray illFormedNames;
};
JsonFileListing jsonFilesIn (const juce::File& folder);

struct BridgeSettings
{
    bool enabled = true;
    int port = 9006;
};

// The settings in bridge.json, or the defaults when there is no usable file.
BridgeSettings readBridgeSettings();

// Applies readBridgeSettings() to a newly constructed bridge.
void readBridgeConfiguration (ControllerBridge& bridge);
