// The parallel mixer panel on its own in a real window: the strip layout for a chain,
// fader mouse rules, typed values with their limits, the keys and the SEND texts.
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/MixerFader.h"
#include "ui/editor/MixerPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using bv3ntest::setPlain;
using bv3ntest::plainValue;

// A chain of the given size whose slot i sits on lanes[i] (0 past the list).
void setChainLanes (FerrowCompressorProcessor& p, int size, const std::vector<int>& lanes)
{
    setPlain (p, "chainSize", (float) size);
    for (int i = 0; i < numSlots; ++i)
        setPlain (p, makeSlotParamId ("slotLane", i), i < (int) lanes.size() ? (float) lanes[(size_t) i] : 0.0f);
}

std::vector<int> parallelLanes (int n)
{
    std::vector<int> lanes;
    for (int i = 0; i < n; ++i)
        lanes.push_back (i + 1);
    return lanes;
}

// The panel as it is, noting whose flash its timer ended: a loaded machine may pump past
// a whole flash before a test looks.
struct WatchedPanel : MixerPanel
{
    using MixerPanel::MixerPanel;

    void timerCallback() override
    {
        const int flashing = flashStrip;
        MixerPanel::timerCallback();
        if (flashing != -1 && flashStrip == -1)
            flashEnded = flashing;
    }

    int flashEnded = -1;
};

// A floating panel (the window's kind: content at the origin) in a window of its own.
struct PanelInWindow
{
    explicit PanelInWindow (int chainSize, std::vector<int> lanes)
    {
        setChainLanes (processor, chainSize, lanes);
        panel.floating = true;
        panel.setSize (MixerPanel::contentWidth, MixerPanel::contentHeight);
        window = std::make_unique<bv3ntest::TestWindow> (panel);
    }

    int indexOf (MixerStripKind kind, int slot = -1) const
    {
        for (int i = 0; i < (int) panel.strips.size(); ++i)
            if (panel.strips[(size_t) i].kind == kind && (slot < 0 || panel.strips[(size_t) i].slot == slot))
                return i;
        ADD_FAILURE() << "no strip of kind " << (int) kind;
        return 0;
    }

    const MixerStrip& strip (MixerStripKind kind, int slot = -1) const { return panel.strips[(size_t) indexOf (kind, slot)]; }

    // Where a fader's thumb sits now.
    juce::Point<float> thumb (const MixerStrip& s) const
    {
        const auto& track = s.faderBounds;
        return { track.getCentreX(), track.getBottom() - readStripPosition (processor, s) * track.getHeight() };
    }

    // Clears what flashes now, so that flashed() tells of the next flash alone.
    void watchFlash()
    {
        panel.flashStrip = -1;
        panel.flashEnded = -1;
    }

    // The strip that flashed since watchFlash(), whether or not its flash is over; -1 for none.
    int flashed() const { return panel.flashStrip != -1 ? panel.flashStrip : panel.flashEnded; }

    // Double-clicks the value text under a fader, types and commits with Return. Returns
    // the strip that flashed at the commit. The text editor posts its Return as a
    // message, so the commit can come after the key's own short pump.
    int typeInto (const MixerStrip& s, const juce::String& text)
    {
        window->doubleClick (panel, { s.bounds.getCentreX(), s.faderBounds.getBottom() + 26.0f });
        if (panel.valueEditor == nullptr)
        {
            ADD_FAILURE() << "no value editor opened";
            return -2;
        }
        panel.valueEditor->setText (text, true);
        watchFlash();
        window->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (bv3ntest::pumpUntil ([this] { return panel.valueEditor == nullptr; }, 20000)) << "Return was not taken";
        bv3ntest::pumpMessages (20);
        return flashed();
    }

    FerrowCompressorProcessor processor;
    WatchedPanel panel { processor };
    std::unique_ptr<bv3ntest::TestWindow> window;
};

juce::String kindsOf (const MixerPanel& panel)
{
    juce::StringArray names;
    for (const auto& s : panel.strips)
    {
        static const char* const kindNames[] = { "drive", "branch", "dry", "add", "master" };
        names.add (kindNames[(int) s.kind] + (s.kind == MixerStripKind::branch ? juce::String (s.slot + 1) : juce::String()));
    }
    return names.joinIntoString (" ");
}
} // namespace

TEST (MixerPanel, ParameterIdsAndSendTexts)
{
    EXPECT_EQ (mixerParamId (MixerStripKind::drive, 0), "sectionDrive1");
    EXPECT_EQ (mixerParamId (MixerStripKind::branch, 4), "sectionRet1_4");
    EXPECT_EQ (mixerParamId (MixerStripKind::branch, -2), "sectionRet1_-2");
    EXPECT_EQ (mixerParamId (MixerStripKind::dry, 3), "sectionDry1");
    EXPECT_EQ (mixerParamId (MixerStripKind::master, 0), "sectionOut1");
    EXPECT_EQ (mixerParamId (MixerStripKind::add, 1), "");

    const std::pair<double, const char*> sends[] = {
        { -60.0, "-inf" }, { -59.5, "-inf" }, { -59.4, "-59.4 dB" }, { 0.0, "+0.0 dB" }, { 6.0, "+6.0 dB" }, { -12.5, "-12.5 dB" },
    };
    for (const auto& [value, text] : sends)
        EXPECT_EQ (sendValueText (value), text) << value;
}

TEST (MixerPanel, StripTextsAndPositionsFollowTheParameters)
{
    FerrowCompressorProcessor p;
    MixerStrip drive, ret;
    ret.kind = MixerStripKind::branch;
    ret.lane = 2;

    setPlain (p, "sectionDrive1", 0.0f);
    setPlain (p, "sectionRet1_2", 1.0f);
    EXPECT_EQ (stripValueText (p, drive), "+0.0 dB");
    EXPECT_FLOAT_EQ (readStripPosition (p, drive), 0.5f);
    EXPECT_EQ (stripValueText (p, ret), "0.0 dB");
    EXPECT_NEAR (readStripPosition (p, ret), 0.8f, 1e-6f);

    setPlain (p, "sectionDrive1", -12.5f);
    setPlain (p, "sectionRet1_2", 0.0f);
    EXPECT_EQ (stripValueText (p, drive), "-12.5 dB");
    EXPECT_EQ (stripValueText (p, ret), "-inf");
    EXPECT_FLOAT_EQ (readStripPosition (p, ret), 0.0f);

    // A lane with no parameter reads as a silent return.
    ret.lane = 9;
    EXPECT_EQ (stripValueText (p, ret), "-inf");
}

TEST (MixerPanelWindow, LayoutFollowsTheChain)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        int size;
        std::vector<int> lanes;
        const char* kinds;
        std::vector<float> xs; // of every strip, in list order
        std::vector<bool> sends;
    };
    // Floating: driveX = (1040 - 934) / 2 = 53, pitch 106, dry at 795, master at 901.
    const Case cases[] = {
        { 3, { 1, 2, 3 }, "drive branch1 branch2 branch3 add dry master",
          { 53, 159, 265, 371, 477, 795, 901 }, { true, true, true, false, false, false } },
        { 5, parallelLanes (5), "drive branch1 branch2 branch3 branch4 branch5 add dry master",
          { 53, 159, 265, 371, 477, 583, 689, 795, 901 }, { true, true, true, true, true, false } },
        { 6, parallelLanes (6), "drive branch1 branch2 branch3 branch4 branch5 branch6 dry master",
          { 53, 159, 265, 371, 477, 583, 689, 795, 901 }, { true, true, true, true, true, true } },
        { 8, {}, "drive branch1 branch2 branch3 branch4 branch5 branch6 branch7 branch8 dry master",
          { 53, 159, 265, 371, 477, 583, 689, 795, 901, 795, 901 }, { false, false, false, false, false, false } },
        // Two slots on the same lane: the SEND knob goes to the first of them.
        { 2, { 4, 4 }, "drive branch1 branch2 add dry master",
          { 53, 159, 265, 371, 795, 901 }, { false, false, false, true, false, false } },
    };

    PanelInWindow fixture (1, {});
    auto& panel = fixture.panel;
    for (const auto& c : cases)
    {
        setChainLanes (fixture.processor, c.size, c.lanes);
        panel.rebuildMixer (true);
        SCOPED_TRACE (c.kinds);

        EXPECT_EQ (kindsOf (panel), c.kinds);
        ASSERT_EQ (panel.strips.size(), c.xs.size());
        for (size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_FLOAT_EQ (panel.strips[i].bounds.getX(), c.xs[i]) << i;
        for (int n = 0; n < numBranches; ++n)
            EXPECT_EQ (panel.sendKnobs[n]->isVisible(), c.sends[(size_t) n]) << "send " << n + 1;

        const auto& drive = panel.strips.front();
        EXPECT_EQ (drive.bounds, (juce::Rectangle<float> { 53, 84, 96, 420 }));
        EXPECT_EQ (drive.faderBounds, (juce::Rectangle<float> { 94, 144, 14, 288 }));
        EXPECT_EQ (panel.strips[1].faderBounds.getBottom(), drive.faderBounds.getBottom());
    }

    // The send of lane 4 sits on its strip under the chip.
    EXPECT_EQ (panel.sendKnobs[3]->getBounds(), (juce::Rectangle<int> { 159, 130, 96, 86 }));
    EXPECT_EQ (panel.closeButton.getBounds(), (juce::Rectangle<int> { 924, 20, 76, 24 }));
    EXPECT_EQ (panel.detachButton.getBounds(), (juce::Rectangle<int> { 840, 20, 76, 24 }));
}

TEST (MixerPanel, DockedContentSitsInTheEditorArea)
{
    FerrowCompressorProcessor p;
    setChainLanes (p, 3, { 1, 2, 3 });
    MixerPanel panel (p);
    panel.setBounds (0, 0, 1120, 782);

    EXPECT_EQ (panel.strips.size(), 7u);
    EXPECT_FLOAT_EQ (panel.driveX, 93.0f); // (1040 - 934) / 2 + the 40 px inset
    EXPECT_FLOAT_EQ (panel.stripTop, 224.0f);
    EXPECT_EQ (panel.closeButton.getBounds(), (juce::Rectangle<int> { 964, 160, 76, 24 }));
}

TEST (MixerPanelWindow, DoubleClicksResetDriveAndReturnAndShowTheValue)
{
    SKIP_WITHOUT_DISPLAY();
    PanelInWindow f (3, { 1, 2, 3 });
    setPlain (f.processor, "sectionDrive1", -9.0f);
    setPlain (f.processor, "sectionRet1_2", 0.3f);
    f.panel.rebuildMixer (true);

    const auto& drive = f.strip (MixerStripKind::drive);
    f.watchFlash();
    f.window->doubleClick (f.panel, drive.faderBounds.getCentre());
    EXPECT_FLOAT_EQ (plainValue (f.processor, "sectionDrive1"), 0.0f);
    EXPECT_EQ (f.flashed(), f.indexOf (MixerStripKind::drive));

    const auto& ret = f.strip (MixerStripKind::branch, 1);
    f.window->doubleClick (f.panel, ret.faderBounds.getCentre());
    EXPECT_NEAR (plainValue (f.processor, "sectionRet1_2"), 1.0f, 1e-4f);

    // The flash ends on the panel's timer once its time is up.
    f.panel.flashUntil = juce::Time::getMillisecondCounter() - 1;
    f.panel.timerCallback();
    EXPECT_EQ (f.panel.flashStrip, -1);
    EXPECT_FALSE (f.panel.isTimerRunning());
}

TEST (MixerPanelWindow, PressesNearTheThumbGrabItFartherOnesJump)
{
    SKIP_WITHOUT_DISPLAY();
    PanelInWindow f (1, { 1 });
    setPlain (f.processor, "sectionOut1", 0.0f);
    f.panel.rebuildMixer (true);
    const auto& master = f.strip (MixerStripKind::master);
    const float h = master.faderBounds.getHeight();

    // 15 px above the thumb: grabbed, the value stays.
    f.window->press (f.panel, f.thumb (master).translated (0.0f, -15.0f));
    EXPECT_FLOAT_EQ (plainValue (f.processor, "sectionOut1"), 0.0f);
    f.window->release (f.panel, f.thumb (master).translated (0.0f, -15.0f));

    // 25 px above: the fader jumps to the press.
    const auto press = f.thumb (master).translated (0.0f, -25.0f);
    f.window->press (f.panel, press);
    EXPECT_NEAR (plainValue (f.processor, "sectionOut1"), 25.0f / h * 48.0f, 0.1f); // the parameter steps by 0.1 dB

    // Shift drags a quarter as fast; a drag past the top stops at the end.
    const float before = plainValue (f.processor, "sectionOut1");
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    f.window->dragTo (f.panel, press.translated (0.0f, -40.0f));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_NEAR (plainValue (f.processor, "sectionOut1") - before, 10.0f / h * 48.0f, 0.1f);
    f.window->dragTo (f.panel, press.translated (0.0f, -1000.0f));
    EXPECT_FLOAT_EQ (plainValue (f.processor, "sectionOut1"), 24.0f);
    f.watchFlash();
    f.window->release (f.panel, press.translated (0.0f, -1000.0f));
    EXPECT_EQ (f.panel.dragStrip, -1);
    EXPECT_EQ (f.flashed(), f.indexOf (MixerStripKind::master));
}

TEST (MixerPanelWindow, TypedValuesKeepToTheirRanges)
{
    SKIP_WITHOUT_DISPLAY();
    PanelInWindow f (2, { 1, 2 });
    f.panel.rebuildMixer (true);

    struct Case
    {
        MixerStripKind kind;
        const char* text;
        const char* id;
        float expected; // plain value
    };
    const float minus60 = std::pow (10.0f, -3.0f);
    const Case cases[] = {
        { MixerStripKind::branch, "-70", "sectionRet1_1", minus60 },              // floor, not silence
        { MixerStripKind::branch, "3,5", "sectionRet1_1", std::pow (10.0f, 3.5f / 20.0f) },
        { MixerStripKind::branch, "+12", "sectionRet1_1", std::pow (10.0f, 6.0f / 20.0f) }, // the law's ceiling
        { MixerStripKind::branch, "-inf", "sectionRet1_1", 0.0f },
        { MixerStripKind::branch, "abc", "sectionRet1_1", 0.0f },               // nothing written
        { MixerStripKind::branch, "-6 dB", "sectionRet1_1", std::pow (10.0f, -6.0f / 20.0f) },
        { MixerStripKind::drive, "-30", "sectionDrive1", -24.0f },
        { MixerStripKind::drive, "+6", "sectionDrive1", 6.0f },
        { MixerStripKind::dry, "inf", "sectionDry1", 0.0f },
        { MixerStripKind::master, "-", "sectionOut1", 0.0f },                   // nothing written
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto& s = f.strip (c.kind, c.kind == MixerStripKind::branch ? 0 : -1);
        const int flashed = f.typeInto (s, c.text);
        EXPECT_EQ (f.panel.valueEditor, nullptr);
        EXPECT_EQ (f.panel.editStrip, -1);
        EXPECT_NEAR (plainValue (f.processor, c.id), c.expected, 1e-3f); // the gains step by 0.001
        EXPECT_EQ (flashed, f.indexOf (c.kind, c.kind == MixerStripKind::branch ? 0 : -1));
    }

    // Escape leaves the value as it was.
    const auto& drive = f.strip (MixerStripKind::drive);
    f.window->doubleClick (f.panel, { drive.bounds.getCentreX(), drive.faderBounds.getBottom() + 26.0f });
    ASSERT_NE (f.panel.valueEditor, nullptr);
    EXPECT_EQ (f.panel.valueEditor->getText(), "+6.0");
    f.panel.valueEditor->setText ("-3", true);
    f.window->pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    bv3ntest::pumpMessages (20);
    EXPECT_EQ (f.panel.valueEditor, nullptr);
    EXPECT_FLOAT_EQ (plainValue (f.processor, "sectionDrive1"), 6.0f);
}

TEST (MixerPanelWindow, BadgeMuteChipAndKeysReachTheirHandlers)
{
    SKIP_WITHOUT_DISPLAY();
    PanelInWindow f (1, { 1 });
    f.panel.rebuildMixer (true);

    std::vector<int> removed, selected;
    int closes = 0;
    f.panel.onRemoveSlot = [&] (int slot) { removed.push_back (slot); };
    f.panel.onSelectSlot = [&] (int slot) { selected.push_back (slot); };
    f.panel.onClose = [&] { ++closes; };

    const auto badgeOf = [&f] (int slot) {
        const auto& header = f.strip (MixerStripKind::branch, slot).headerBounds;
        return juce::Point<float> (header.getRight() - 1.0f, header.getY() + 1.0f);
    };

    // One slot: neither the badge nor Delete removes it; the press falls through to the chip.
    f.window->click (f.panel, badgeOf (0));
    EXPECT_EQ (selected, std::vector<int> ({ 0 }));
    f.panel.grabKeyboardFocus();
    EXPECT_FALSE (f.panel.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (removed.empty());

    setChainLanes (f.processor, 2, { 1, 2 });
    f.panel.rebuildMixer (false);
    f.window->click (f.panel, badgeOf (1));
    EXPECT_EQ (removed, std::vector<int> ({ 1 }));

    // The chip selects; Delete then removes the selected slot; with shift it does nothing.
    f.window->click (f.panel, f.strip (MixerStripKind::branch, 1).headerBounds.getCentre().translated (-20.0f, 10.0f));
    EXPECT_EQ (selected, std::vector<int> ({ 0, 1 }));
    EXPECT_EQ (f.panel.selectedSlot, 1);
    EXPECT_FALSE (f.panel.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (f.panel.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (removed, std::vector<int> ({ 1, 1 }));

    // MUTE toggles the slot's bypass and lays the strips out again.
    f.window->click (f.panel, f.strip (MixerStripKind::branch, 0).buttonBounds.getCentre());
    EXPECT_GT (plainValue (f.processor, makeSlotParamId ("slotBypass", 0)), 0.5f);
    EXPECT_TRUE (f.panel.slotBypassed[0]);
    f.window->click (f.panel, f.strip (MixerStripKind::branch, 0).buttonBounds.getCentre());
    EXPECT_LT (plainValue (f.processor, makeSlotParamId ("slotBypass", 0)), 0.5f);

    EXPECT_TRUE (f.panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    f.panel.onClose = nullptr;
    EXPECT_FALSE (f.panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST (MixerPanelWindow, RebuildRepaintsOnValuesAndLaysOutOnStructure)
{
    SKIP_WITHOUT_DISPLAY();
    PanelInWindow f (2, { 1, 2 });
    f.panel.rebuildMixer (true);
    const auto structure = f.panel.structureHash;
    const auto values = f.panel.valueHash;

    setPlain (f.processor, "sectionRet1_2", 1.7f);
    f.panel.rebuildMixer (false);
    EXPECT_NE (f.panel.valueHash, values);
    EXPECT_EQ (f.panel.structureHash, structure);

    // A send is not a fader value.
    const auto afterReturn = f.panel.valueHash;
    setPlain (f.processor, "sectionSend1_1", -20.0f);
    f.panel.rebuildMixer (false);
    EXPECT_EQ (f.panel.valueHash, afterReturn);

    setPlain (f.processor, makeSlotParamId ("circuitType", 1), 5.0f);
    f.panel.rebuildMixer (false);
    EXPECT_NE (f.panel.structureHash, structure);
    EXPECT_EQ (f.panel.slotCircuits[1], 5);

    // Large values and ten busy slots wrap the hashes without fault.
    setChainLanes (f.processor, 10, { 6, 6, 6, 6, 6, 6, 6, 6, 6, 6 });
    for (int i = 0; i < numSlots; ++i)
    {
        setPlain (f.processor, makeSlotParamId ("circuitType", i), 8.0f);
        setPlain (f.processor, makeSlotParamId ("slotBypass", i), 1.0f);
    }
    setPlain (f.processor, "sectionDrive1", 24.0f);
    f.panel.rebuildMixer (false);
    EXPECT_EQ (f.panel.shownChainSize, 10);
}
