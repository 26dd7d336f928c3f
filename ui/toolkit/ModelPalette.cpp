/*
 * Looks up a circuit model's colours and skin numbers in a constant table, and picks an accent
 * pair by face style. The two lookups use different keys: the first takes a circuit type, the
 * second the faceStyle number stored in a record. Each has a default for numbers it does not list.
 */
#include "ui/toolkit/ModelPalette.h"

namespace
{
struct PaletteTable
{
    // Circuit order: D1, 160, 4K, 76, 76B, 2A, 670, DOV, 1D.
    ModelPalette models[9] = {
        { 7, 3, 0xFFCFD4DA, 0xFF9AA1A9, 0xCCC4CDD2, 0xFFB9C4CB, false, false },
        { 1, 5, 0xFFF2F2F2, 0xFFF2F2F2, 0xEBE8E8E6, 0xFF9D9DA3, false, true },
        { 2, 7, 0xFFF2F2F2, 0xFFF2F2F2, 0xEBE8E8E6, 0xFF9D9DA3, false, true },
        { 0, 1, 0xFFB9B9BD, 0xFFA8A8AD, 0xD9969696, 0xFF9D9DA3, false, false },
        { 3, 1, 0xFF24241F, 0xFF2A2A24, 0xCC2E2E28, 0xFF2C2C26, true, false },
        { 4, 9, 0xFF24241F, 0xFF2A2A24, 0xCC2E2E28, 0xFF2C2C26, true, false },
        { 5, 11, 0xFFE8E0CC, 0xFFE4DCC8, 0xCCE4DCC8, 0xFFDED6C2, false, false },
        { 6, 14, 0xFFF4F4F4, 0xFFF2F2F2, 0xD9F0F0F0, 0xFFE8E8E8, false, false },
        { 8, 16, 0xFFCFD4DA, 0xFF9AA1A9, 0xCCC4CDD2, 0xFFB9C4CB, false, false },
    };

    // The 76 look with the plain knob skin.
    ModelPalette fallback { 0, 0, 0xFFB9B9BD, 0xFFA8A8AD, 0xD9969696, 0xFF9D9DA3, false, false };
};

const PaletteTable& table()
{
    // Built on the first call and kept until exit, so references into it stay good.
    static const PaletteTable palettes;
    return palettes;
}
} // namespace

const ModelPalette& getModelPalette (int circuitType)
{
    const auto& palettes = table();

    // The cast makes negative indices huge, so one comparison covers both ends: -1 becomes
    // 4294967295 and takes the fallback.
    if (static_cast<unsigned int> (circuitType) < 9u)
        return palettes.models[circuitType];

    return palettes.fallback;
}

FaceAccents faceAccentColours (int faceStyle)
{
    // Face styles are not circuit types: circuit 3 carries face style 0 and so gets the default
    // pair.
    switch (faceStyle)
    {
        case 1: return { juce::Colour (0xFF31619Cu), juce::Colour (0xFFB8443Au) };
        case 2: return { juce::Colour (0xFFD9DBDEu), juce::Colour (0xFFE8564Au) };
        case 8: return { juce::Colour (0xFF23365Au), juce::Colour (0xFFB8443Au) };
        default: return { juce::Colour (0xFF4A3A20u), juce::Colour (0xFFB8443Au) };
    }
}
