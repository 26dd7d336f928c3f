#pragma once

#include "processor/Utf8Text.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

// Checks a stored state must pass before anything is loaded from it, so that a
// truncated, garbled or crafted block can neither crash the host nor reach the
// audio thread with unreadable values.

// The XML text of the framework's binary container, empty when the block is not one.
// Ill-formed UTF-8 never becomes text: each such sequence reads as U+FFFD, and so does a
// character reference to what is no Unicode scalar value (zero, a surrogate, past
// U+10FFFF); repaired says that one did.
RepairedUtf8 binaryXmlText (const void* data, int sizeInBytes);

// Removes every attribute, at any depth, whose value holds U+FFFD, and every element
// (with what it holds) whose id does. After a repair those are the fields that held
// ill-formed bytes or references to no character: dropped, never loaded.
void dropRepairedFields (juce::XmlElement& root);

// Bounds of a state. A real one is two levels deep: a root with about ten attributes and
// 432 parameters of two each, 433 elements, 868 attributes and up to 12 names. The
// framework's writer searches an element's attributes at each one it adds, so their
// number on one element costs its square; the totals keep a load, and every save after
// it, short. Every tag and attribute name goes into the framework's one pool of names
// for the process, sorted by moving them, and stays there while the instance keeps the
// state: the names leave room for a later version's fields, not for states that make
// every read of every instance dear.
constexpr int maxStateDepth = 8;
constexpr int maxStateElements = 8192;
constexpr int maxStateAttributesPerElement = 512;
constexpr int maxStateAttributes = 32768;
constexpr int maxStateNames = 256;

// The distinct tag and attribute names of text of the shape the framework writes:
// elements with quoted attributes, no declarations or comments, within the bounds above
// and on references (the framework's reader copies a value at each one). None for any
// other text.
std::optional<std::vector<std::string>> plainTreeXmlNames (const juce::String& text);

// True when every number the loader reads from the state is plain decimal text that
// fits a float.
bool hasReadableNumbers (const juce::XmlElement& root, const juce::AudioProcessor& processor);
