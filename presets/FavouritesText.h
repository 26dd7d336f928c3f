#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The bytes of favorites.json for a list of names, on one line without spaces.
//
// The plain form is strict JSON: each name a string of raw UTF-8, escaping only what JSON
// requires.
//
// The tightest form spends on no name more than any text the reader takes it from: a name
// that is a number's text is the shortest number that reads back as it, any other a
// string in the quote character it holds fewer of, with nothing escaped but that quote and
// the backslash. So a list read from a file is never longer in this form than the file.
std::string plainFavouritesText (const juce::StringArray& names);
std::string tightestFavouritesText (const juce::StringArray& names);
