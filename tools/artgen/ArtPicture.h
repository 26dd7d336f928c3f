#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// What a painter gets: the two UI typefaces, loaded from the font files the build embeds.
struct ArtContext
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;
};

// One generated picture: its resource file name (.png, .jpg or a raw .rgba table picks the encoding) and its
// painter. Painters draw deterministically: any randomness comes from a fixed seed.
// A vector document (.svg) is written by its text maker instead.
struct ArtPicture
{
    juce::String fileName;
    std::function<juce::Image (const ArtContext&)> paint;
    std::function<juce::String (const ArtContext&)> text = {};
};

// Every picture the program can write, filled by the painter files before main runs.
std::vector<ArtPicture>& artPictures();

// A painter file registers its pictures with one static instance of this.
struct ArtRegistration
{
    explicit ArtRegistration (std::vector<ArtPicture> pictures);
};
