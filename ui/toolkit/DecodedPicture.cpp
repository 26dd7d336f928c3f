/*
 * Runs the stored function while the held picture is invalid, then returns that member by
 * reference.
 */
#include "ui/toolkit/DecodedPicture.h"

DecodedPicture::DecodedPicture (std::function<juce::Image()> decodeFunction) : decode (std::move (decodeFunction))
{
}

const juce::Image& DecodedPicture::get()
{
    if (! picture.isValid() && decode != nullptr)
        picture = decode();
    return picture;
}
