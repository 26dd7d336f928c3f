#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// A large picture decoded on its first request and kept from then on. A failed decoding
// (an invalid image) is not kept: the next request decodes again. Message thread.
class DecodedPicture
{
public:
    explicit DecodedPicture (std::function<juce::Image()> decodeFunction);

    // The picture, decoding it first when it is not there yet; invalid while decoding fails.
    const juce::Image& get();

private:
    std::function<juce::Image()> decode;
    juce::Image picture;
};
