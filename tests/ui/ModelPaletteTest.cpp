/*
 * Pins the look of the nine circuits and the accent colours as literal tables, so a changed entry
 * fails here. The two lookups take different keys: getModelPalette takes a circuit index, while
 * faceAccentColours takes the faceStyle found in that record. Circuit 3, for instance, has face 0,
 * and its accents are those of face 0. Both accept values outside their tables and answer with a
 * default.
 */
#include "ui/toolkit/ModelPalette.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Compares field by field, so a field added to ModelPalette must be added here too or a difference
// in it goes unnoticed.
bool samePalette (const ModelPalette& a, const ModelPalette& b)
{
    return a.faceStyle == b.faceStyle && a.knobSkin == b.knobSkin && a.legendInk == b.legendInk
        && a.secondaryInk == b.secondaryInk && a.tickInk == b.tickInk && a.spareInk == b.spareInk
        && a.lightPlate == b.lightPlate && a.lightKeycaps == b.lightKeycaps;
}
} // namespace

TEST (ModelPalette, EachCircuitHasItsFaceSkinAndFlags)
{
    struct Row { int faceStyle, knobSkin; uint32_t legendInk; bool lightPlate, lightKeycaps; };
    const Row rows[9] = { { 7, 3, 0xFFCFD4DA, false, false }, { 1, 5, 0xFFF2F2F2, false, true },
                          { 2, 7, 0xFFF2F2F2, false, true },  { 0, 1, 0xFFB9B9BD, false, false },
                          { 3, 1, 0xFF24241F, true, false },  { 4, 9, 0xFF24241F, true, false },
                          { 5, 11, 0xFFE8E0CC, false, false }, { 6, 14, 0xFFF4F4F4, false, false },
                          { 8, 16, 0xFFCFD4DA, false, false } };

    for (int type = 0; type < 9; ++type)
    {
        SCOPED_TRACE (type);
        const auto& p = getModelPalette (type);
        EXPECT_EQ (p.faceStyle, rows[type].faceStyle);
        EXPECT_EQ (p.knobSkin, rows[type].knobSkin);
        EXPECT_EQ (p.legendInk, rows[type].legendInk);
        EXPECT_EQ (p.lightPlate, rows[type].lightPlate);
        EXPECT_EQ (p.lightKeycaps, rows[type].lightKeycaps);
    }

    // Circuits 0 and 8 share inks but not faces.
    EXPECT_EQ (getModelPalette (0).tickInk, getModelPalette (8).tickInk);
    EXPECT_EQ (getModelPalette (6).tickInk, 0xCCE4DCC8u);
    EXPECT_EQ (getModelPalette (7).secondaryInk, 0xFFF2F2F2u);
}

TEST (ModelPalette, IndicesOutsideTheModelsGiveTheDefaultRecord)
{
    // The loop compares addresses, not contents: 9, one past the last circuit, must return the
    // very same record as -1.
    const auto& fallback = getModelPalette (-1);

    for (int index : { -1, 9, 100, std::numeric_limits<int>::min() })
        EXPECT_EQ (&getModelPalette (index), &fallback) << index;

    // The 76 look except for the plain knob skin.
    auto expected = getModelPalette (3);
    // This changes a copy, since auto drops the reference, so the shared record of circuit 3 stays
    // as it is.
    expected.knobSkin = 0;
    EXPECT_TRUE (samePalette (fallback, expected));
    EXPECT_EQ (&getModelPalette (3), &getModelPalette (3));
}

TEST (ModelPalette, AccentColoursFollowTheFaceStyle)
{
    struct Row { int faceStyle; uint32_t base, active; };
    // Faces 0 and 7 have no colours of their own and share the pair that an unknown face such as
    // -3 gets.
    const Row rows[] = { { 1, 0xFF31619C, 0xFFB8443A }, { 2, 0xFFD9DBDE, 0xFFE8564A }, { 8, 0xFF23365A, 0xFFB8443A },
                         { 0, 0xFF4A3A20, 0xFFB8443A }, { 7, 0xFF4A3A20, 0xFFB8443A }, { -3, 0xFF4A3A20, 0xFFB8443A } };

    for (const auto& row : rows)
    {
        const auto accents = faceAccentColours (row.faceStyle);
        EXPECT_EQ (accents.base.getARGB(), row.base) << row.faceStyle;
        EXPECT_EQ (accents.active.getARGB(), row.active) << row.faceStyle;
    }
}
