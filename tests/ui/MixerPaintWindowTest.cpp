// The mixer's painting: the docked panel with three parallel branches, its grain cache,
// and where the faders stand.
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "support/ImageMeasures.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/MixerFader.h"
#include "ui/editor/MixerPainters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using bv3ntest::brightestRow;
using bv3ntest::setPlain;

// Three slots on branches A, B and C (BV-D1, BV-4K, BV-2A), the second bypassed, and
// mixer values that put the faders at known places.
void threeBranches (FerrowCompressorProcessor& p)
{
    setPlain (p, "chainSize", 3.0f);
    const int circuits[] = { 0, 2, 5 };
    for (int i = 0; i < 3; ++i)
    {
        setPlain (p, makeSlotParamId ("circuitType", i), (float) circuits[i]);
        // Lanes count from 1, so slot i takes lane i + 1; the same lane numbers pick the branch
        // return parameters set below.
        setPlain (p, makeSlotParamId ("slotLane", i), (float) (i + 1));
    }
    setPlain (p, makeSlotParamId ("slotBypass", 1), 1.0f);
    // Drive and master run evenly from -24 to +24 dB: (12 + 24) / 48 = 0.75, and -6 dB gives 18 /
    // 48 = 0.375. Branch values are gains and go through the fader law instead.
    setPlain (p, mixerParamId (MixerStripKind::drive, 0), 12.0f);             // 0.75
    setPlain (p, mixerParamId (MixerStripKind::branch, 1), 1.0f);             // 0.8
    setPlain (p, mixerParamId (MixerStripKind::branch, 2), std::pow (10.0f, -12.0f / 20.0f)); // 0.5
    setPlain (p, mixerParamId (MixerStripKind::branch, 3), 0.0f);             // 0
    setPlain (p, mixerParamId (MixerStripKind::dry, 0), 0.0f);
    setPlain (p, mixerParamId (MixerStripKind::master, 0), -6.0f);            // 0.375
}

struct DockedMixer : bv3ntest::OpenEditor
{
    DockedMixer() : OpenEditor (threeBranches)
    {
        // The base class is constructed first, so ed exists by now. Pumping messages afterwards
        // lets work posted by the toggle run before a test looks at the panel.
        ed->toggleMixerPanelAction();
        bv3ntest::pumpMessages (50);
    }

    MixerPanel& panel() { return *ed->mixerPanel; }
};
} // namespace

TEST (MixerGrain, SameSizeSameStreaksEveryTime)
{
    const auto first = buildMixerGrainImage (1040, 560);
    const auto again = buildMixerGrainImage (1040, 560);
    ASSERT_EQ (first.getWidth(), 1040);
    ASSERT_EQ (first.getHeight(), 560);

    int streaked = 0, differing = 0, strongest = 0;
    // Every row is read, since streaks lie along rows and many rows have none; every third column
    // is enough to meet them.
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 1040; x += 3)
        {
            const auto a = first.getPixelAt (x, y), b = again.getPixelAt (x, y);
            differing += a != b ? 1 : 0;
            streaked += a.getAlpha() > 0 ? 1 : 0;
            strongest = juce::jmax (strongest, (int) a.getAlpha());
        }
    EXPECT_EQ (differing, 0);
    EXPECT_GT (streaked, 1000);   // about a third of the rows carry streaks
    // Alpha is read back as 0 to 255, and 0.035 * 255 = 8.9 rounds to 9.
    EXPECT_LE (strongest, 9);     // faint: at most 0.035 alpha
    EXPECT_EQ (buildMixerGrainImage (0, -3).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
}

TEST (MixerPaintWindow, GrainIsBuiltForTheContentAndKeptAcrossPaints)
{
    if (! bv3ntest::haveDisplay())
        GTEST_SKIP() << "no display";
    // Built after the display check, because GTEST_SKIP returns from the test and no editor is
    // opened then.
    DockedMixer m;
    ASSERT_TRUE (m.panel().isVisible());

    m.panel().createComponentSnapshot (m.panel().getLocalBounds());
    // Copying a juce::Image shares its pixels and keeps them alive. A grain rebuilt by the second
    // snapshot would therefore have to live at another address, which makes the pointer comparison
    // below conclusive.
    const auto grain = m.panel().grainImage;
    // The content is inset by 40 px on the left and on the right.
    ASSERT_EQ (grain.getWidth(), m.panel().getWidth() - 80);
    ASSERT_EQ (grain.getHeight(), 560);

    m.panel().createComponentSnapshot (m.panel().getLocalBounds());
    EXPECT_EQ (m.panel().grainImage.getPixelData(), grain.getPixelData());

    const auto fresh = buildMixerGrainImage (grain.getWidth(), grain.getHeight());
    for (int y = 0; y < 560; y += 11)
        for (int x = 0; x < grain.getWidth(); x += 7)
            ASSERT_EQ (grain.getPixelAt (x, y), fresh.getPixelAt (x, y)) << x << ", " << y;
}

TEST (MixerPaintWindow, RenderDockedThreeBranchesWithFadersAtTheirValues)
{
    if (! bv3ntest::haveDisplay())
        GTEST_SKIP() << "no display";
    DockedMixer m;
    auto& panel = m.panel();
    // Drive, three branches, add, dry and master, in this order. The table below uses these
    // indices and leaves out 4, the add strip.
    ASSERT_EQ (panel.strips.size(), 7u);

    // At scale 1 an image pixel is a panel coordinate, so strip bounds can be used on the image
    // directly.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const struct
    {
        int strip;
        float position;
    } faders[] = { { 0, 0.75f }, { 1, 0.8f }, { 2, 0.5f }, { 3, 0.0f }, { 5, 0.0f }, { 6, 0.375f } };
    for (const auto& f : faders)
    {
        const auto& strip = panel.strips[(size_t) f.strip];
        const auto& track = strip.faderBounds;
        // Positions count up from the track's bottom: 0.75 on a 288 px track lies 216 px above it.
        const float expected = track.getBottom() - f.position * track.getHeight();
        // The search reaches past both track ends for a cap at its limit, yet stops 12 px below,
        // short of the value text looked for from 18 px on.
        const int row = brightestRow (image, (int) track.getCentreX(), (int) track.getY() - 25, (int) track.getBottom() + 12);
        EXPECT_NEAR ((float) row, expected, 1.5f) << "strip " << f.strip;
    }

    // Something is written or drawn in every header and under every fader: pixels that
    // stand out from the plate beside them.
    const auto inked = [&image] (juce::Rectangle<float> box)
    {
        const auto area = box.toNearestInt();
        // One pixel 3 px left of the box serves as the plate's brightness; a pixel counts as ink
        // when it differs by more than 0.25, lighter or darker.
        const float plate = image.getPixelAt (area.getX() - 3, area.getY()).getPerceivedBrightness();
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - plate) > 0.25f ? 1 : 0;
        return count;
    };
    for (const auto& strip : panel.strips)
    {
        if (strip.kind == MixerStripKind::add)
            continue;
        EXPECT_GT (inked (strip.headerBounds), 10) << (int) strip.kind;
        EXPECT_GT (inked ({ strip.bounds.getX(), strip.faderBounds.getBottom() + 18.0f, 96.0f, 16.0f }), 10) << (int) strip.kind;
    }

    EXPECT_EQ (bv3ntest::renderView (*m.win, "mixer-docked-three").size(), 3);

    // Hovering branch A shows its remove badge; a value flash on branch B shows its value.
    panel.hoverStrip = 1;
    panel.flashStrip = 2;
    // A minute ahead, so that a slow rendering cannot outlast the flash and lose the value text.
    panel.flashUntil = juce::Time::getMillisecondCounter() + 60000;
    EXPECT_EQ (bv3ntest::renderView (*m.win, "mixer-docked-three-hover").size(), 3);
    panel.flashStrip = -1;
}
