#pragma once

#include <juce_core/juce_core.h>

// True when the file, after following symbolic links, is a regular file: not a
// folder, FIFO, socket or device.
bool isRegularFile (const juce::File& file);

// True when the file, after following symbolic links, is a folder. The framework's own
// test also takes sockets and block devices for folders.
bool isFolder (const juce::File& file);

// Reads a regular file of at most limit bytes into bytes; false when it is missing, is
// not a regular file or is larger. Never opens it in a way that can block.
bool readRegularFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes);
