/*
 * Decodes the faceplate pictures embedded in the binary, either into one process-wide slot per
 * face style or into a fresh image for the caller. Both ways check the style's range first,
 * because the table lookup behind them does not.
 */
#include "ui/toolkit/FaceplateImages.h"

#include <BV3NResources.h>

#include <array>

namespace
{
struct EncodedPlate
{
    const char* data;
    int size;
};

EncodedPlate encodedPlate (int faceStyle)
{
    using namespace BV3NResources;
    static const std::array<EncodedPlate, 9> plates { {
        { faceplate0_png, faceplate0_pngSize },
        { faceplate1_png, faceplate1_pngSize },
        { faceplate2_png, faceplate2_pngSize },
        { faceplate3_jpg, faceplate3_jpgSize },
        { faceplate4_jpg, faceplate4_jpgSize },
        { faceplate5_png, faceplate5_pngSize },
        { faceplate6_png, faceplate6_pngSize },
        { faceplate7_png, faceplate7_pngSize },
        { faceplate8_jpg, faceplate8_jpgSize },
    } };
    return plates[(size_t) faceStyle];
}
} // namespace

const juce::Image& getFaceplateImage (int faceStyle)
{
    static std::array<juce::Image, 9> slots;
    static const juce::Image none;

    if (faceStyle < 0 || faceStyle >= (int) slots.size())
        return none;

    // Bound by reference, so that the decoded picture lands in the shared slot.
    auto& slot = slots[(size_t) faceStyle];
    if (! slot.isValid())
        slot = decodeFaceplateImage (faceStyle);
    return slot;
}

juce::Image decodeFaceplateImage (int faceStyle)
{
    // The literal 9 has to match the table in encodedPlate and the slot count in
    // getFaceplateImage.
    if (faceStyle < 0 || faceStyle >= 9)
        return {};

    const auto plate = encodedPlate (faceStyle);
    return juce::ImageFileFormat::loadFrom (plate.data, (size_t) plate.size);
}
