#pragma once

#include "processor/Utf8Text.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

// True for text of the shape the framework writes: elements with quoted attributes, no
// declarations or comments, and within bounds far above any real state on nesting (the
// parser recurses per level), elements, attributes and references (the framework's
// reader and writer spend the square of some).
bool isPlainTreeXml (const juce::String& text);

// True when every number the loader reads from the state is plain decimal text that
// fits a float.
bool hasReadableNumbers (const juce::XmlElement& root, const juce::AudioProcessor& processor);
