#pragma once

#include <juce_core/juce_core.h>

// Limits of every JSON text the product reads. The framework's parser recurses once per
// bracket, and it takes time by the square of the member names it reads: each one is
// looked for among its object's others and put into a pool of names sorted by moving
// them. A real preset holds about 440 names, the other files and lines far fewer.
constexpr juce::int64 maxJsonFileBytes = 1024 * 1024;
constexpr int maxJsonNesting = 32;
constexpr int maxJsonNames = 4096;

// Reads a small JSON file. Gives a void var when the file is missing, is not a
// regular file, is larger than maxJsonFileBytes, is not well-formed UTF-8, or gives void
// to parseJsonText, so outside files can never exhaust memory or the stack. Only a
// regular file is opened, and never in a way that can block. A whole number beyond 64
// bits reads as an infinite double of its sign, as a double beyond range does, never as
// another number.
juce::var readJsonFile (const juce::File& file);

// The JSON value of a text, with each escaped surrogate pair read as its one character;
// void when it nests deeper than maxJsonNesting, holds more than maxJsonNames member
// names, does not parse, or an escape leaves half a pair, which is no character, so no
// string or name of the value holds anything but Unicode scalar values. The one way
// into the framework's parser.
juce::var parseJsonText (const juce::String& text);

// A JSON text read as the parser reads it: strings in either quote character, with
// backslash escapes, are skipped.
struct JsonShape
{
    int deepest = 0;        // the most brackets open at once
    int firstValueEnd = -1; // the character after the bracket that first closes them all
    int names = 0;          // the colons, one after each member name the parser can read
};
JsonShape scanJsonShape (const juce::String& text);
