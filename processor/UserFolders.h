#pragma once

#include "processor/RegularFiles.h"

#include <juce_core/juce_core.h>

#include <functional>

class ControllerBridge;

// Where the user's folders come from. Tests redirect them here so that nothing
// reads or writes the real user's home; an empty member means the system source.
struct HomeFolderSources
{
    std::function<juce::String()> passwordDatabaseHome; // home directory text of the current user, empty when none
    std::function<juce::File()> frameworkHome;          // the user home folder, as the framework finds it
    std::function<juce::File()> frameworkAppData;       // the user application data folder, as the framework finds it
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

// Reads a small JSON file. Gives a void var when the file is missing, is not a
// regular file, is larger than maxJsonFileBytes, is not well-formed UTF-8, nests deeper
// than maxJsonNesting or does not parse, so outside files can never exhaust memory or
// the stack. Only a regular file is opened, and never in a way that can block. Its
// escapes are read as parseJsonText reads them. A whole number beyond 64 bits reads as
// an infinite double of its sign, as a double beyond range does, never as another number.
constexpr juce::int64 maxJsonFileBytes = 1024 * 1024;
constexpr int maxJsonNesting = 32;
juce::var readJsonFile (const juce::File& file);

// The JSON value of a text, with each escaped surrogate pair read as its one character;
// void when it does not parse or an escape leaves half a pair, which is no character, so
// no string or name of the value holds anything but Unicode scalar values.
juce::var parseJsonText (const juce::String& text);

// How the brackets of a JSON text nest, read as the parser reads it: strings in either
// quote character, with backslash escapes, are skipped.
struct JsonBrackets
{
    int deepest = 0;        // the most brackets open at once
    int firstValueEnd = -1; // the character after the bracket that first closes them all
};
JsonBrackets scanJsonBrackets (const juce::String& text);

// True when no bracket opens past maxJsonNesting levels.
bool nestingWithinLimit (const juce::String& text);

struct BridgeSettings
{
    bool enabled = true;
    int port = 9006;
};

// The settings in bridge.json, or the defaults when there is no usable file.
BridgeSettings readBridgeSettings();

// Applies readBridgeSettings() to a newly constructed bridge.
void readBridgeConfiguration (ControllerBridge& bridge);
