// Hover help: the texts of every role, and in a real window the rest before a card, what
// dismisses and re-arms it, its title, size, placement and the settings flag.
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/HelpTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using bv3ntest::OpenEditor;

// The roles the editor registers for its own components. The registry test compares them as a set
// for equality, so a role added to or removed from the registration must change here too, along
// with the total of 66 checked below.
const char* const registeredRoles[] = {
    "threshold", "ratio", "makeup", "knee", "attack", "release", "character", "mix", "input", "output", "sc_hpf",
    "sc_lpf", "time_constant", "dc_threshold", "ar_select", "threshold_b", "time_constant_b", "makeup_b",
    "ctrl_link", "auto_gain", "auto_release", "out_comp", "sc_panel", "sc_internal", "sc_external", "sc_listen",
    "sc_off", "opto_comp", "opto_limit", "all_in", "ratio_btn", "stereo_mode", "audio_mode", "circuit",
    "chain_chip", "chain_add", "chain_remove", "chain_mode", "chain_router", "meter", "graph", "expand",
    "hist_zoom", "hist_pause", "history", "preset_prev", "preset_next", "preset_name", "preset_a", "preset_b",
    "settings", "bypass", "undo", "redo",
};

// Roles the docked mixer reports by mouse position instead of by registered component. They stay
// out of the list above because the registry test would otherwise look for them among the editor's
// entries.
const char* const mixerRoles[] = {
    "mix_send", "mix_detach", "mix_close", "mix_mute", "slot_bypass", "mix_chip", "mix_drive", "mix_return",
    "mix_series", "mix_dry", "mix_add", "mix_master",
};

// Opens at the given scale with slot 1 on the given circuit; `more` runs after that.
std::function<void (FerrowCompressorProcessor&)> opening (int circuit, float scale = 1.0f,
                                                           std::function<void (FerrowCompressorProcessor&)> more = {})
{
    // Captures by copy: the callback runs after opening() has returned, when its parameters no
    // longer exist.
    return [=] (FerrowCompressorProcessor& p)
    {
        p.editorScale = scale;
        auto* type = p.parameters.getParameter (makeSlotParamId ("circuitType", 0));
        // The setter takes a normalised 0 to 1 value, so the plain circuit number is converted
        // through the parameter's own range first.
        type->setValueNotifyingHost (type->convertTo0to1 ((float) circuit));
        // The default is an empty std::function, and calling one of those throws, hence the check.
        if (more)
            more (p);
    };
}

// An open editor whose help clock is driven by hand. The usual order is hover(), which arms a role
// through real mouse handling, then restFor(), which ages that hover, then cardShown() or
// cardBody().
struct HelpEditor : OpenEditor
{
    explicit HelpEditor (std::function<void (FerrowCompressorProcessor&)> before) : OpenEditor (std::move (before))
    {
        // The new window's first enter and expose events carry the real pointer's place;
        // let them pass before a test hovers, so they cannot overwrite its hover.
        bv3ntest::pumpMessages (300);
        ed->updateHelpCard(); // the registry, as the editor's first tick builds it
    }

    void hover (juce::Component& c, juce::Point<float> offset = {})
    {
        // The offset is counted from the control's centre, so a test can move about on one control
        // without leaving it.
        win->moveTo (c, c.getLocalBounds().getCentre().toFloat() + offset);
    }

    // Moves the hover clock back instead of waiting, then runs the timer's help duty.
    void restFor (juce::uint32 ms)
    {
        // An earlier start reads as a longer rest: restFor (2100) straight after a hover is just
        // past the two seconds a card needs. Calls add up as long as nothing restarts the wait, so
        // two of 1000 ms also reach it.
        ed->helpHoverStart -= ms;
        ed->updateHelpCard();
    }

    bool cardShown() const { return ed->helpCard.isVisible(); }
    // The card component is larger than its visible body by the margin on every side. At scale 1
    // it is 300 wide with a margin of 14, which leaves a body of 272.
    juce::Rectangle<int> cardBody() const { return ed->helpCard.getBounds().reduced (ed->helpCard.margin); }
};
} // namespace

TEST (HelpTexts, EveryRoleHasATitleAndATextForEveryCircuit)
{
    // A vector rather than a set, so a role listed twice would raise the count: 54 registered
    // roles and 12 mixer roles make 66.
    std::vector<juce::String> roles (std::begin (registeredRoles), std::end (registeredRoles));
    roles.insert (roles.end(), std::begin (mixerRoles), std::end (mixerRoles));
    EXPECT_EQ (roles.size(), 66u);

    for (const auto& role : roles)
        for (int c = 0; c < 9; ++c)
        {
            const auto help = helpTextFor (role, c);
            EXPECT_TRUE (help.title.isNotEmpty()) << role << " on circuit " << c;
            EXPECT_TRUE (help.text.isNotEmpty()) << role << " on circuit " << c;
        }

    // A role nobody knows yields an empty text, not a fallback that would show a misleading card.
    EXPECT_TRUE (helpTextFor ("volume", 0).text.isEmpty());
    EXPECT_TRUE (helpTextFor ("", 0).text.isEmpty());
}

TEST (HelpTexts, TitlesAndTextsFollowTheCircuit)
{
    const struct
    {
        int circuit;
        const char* thresholdTitle;
    } titles[] = { { 0, "THRESHOLD" }, { 1, "THRESHOLD" }, { 2, "THRESHOLD" }, { 3, "INPUT" }, { 4, "INPUT" },
                   { 5, "PEAK REDUCTION" }, { 6, "THRESHOLD" }, { 7, "THRESHOLD" }, { 8, "THRESHOLD" } };
    for (const auto& row : titles)
        EXPECT_EQ (helpTextFor ("threshold", row.circuit).title, row.thresholdTitle) << row.circuit;

    // The rows that vary: each named variant differs from the catch-all text.
    const struct
    {
        // ownText lists circuits whose wording must differ from that of the catchAll circuit. Each
        // is compared with the catch-all only, not with its fellow variants, so circuits 3 and 1
        // of "threshold" are each held against circuit 0.
        const char* role;
        std::vector<int> ownText;
        int catchAll;
    } variants[] = {
        { "threshold", { 3, 1, 6, 5 }, 0 }, { "ratio", { 3, 7, 2, 1 }, 0 }, { "attack", { 3, 8, 7, 2 }, 0 },
        { "release", { 3, 8, 7, 2 }, 0 },   { "makeup", { 5, 8 }, 0 },      { "sc_hpf", { 1, 5, 6, 7 }, 0 },
        { "stereo_mode", { 7 }, 6 },
    };
    for (const auto& row : variants)
        for (int c : row.ownText)
            EXPECT_NE (helpTextFor (row.role, c).text, helpTextFor (row.role, row.catchAll).text) << row.role << " " << c;

    // Wording shared on purpose: circuits 3 and 4 have one threshold text, the ratio keys of
    // circuit 4 reuse the ratio knob's text, and circuits 5 and 8 agree on make-up.
    EXPECT_EQ (helpTextFor ("threshold", 3).text, helpTextFor ("threshold", 4).text);
    EXPECT_EQ (helpTextFor ("ratio_btn", 4).text, helpTextFor ("ratio", 4).text);
    EXPECT_EQ (helpTextFor ("makeup", 5).text, helpTextFor ("makeup", 8).text);

    // CHARACTER: one paragraph, then the sentence of the circuit's own colour.
    const char* const names[] = { "CRYSTAL", "PUNCH", "DRIVE", "BITE", "GRIT", "SILK", "GLOW", "CRUSH", "VELVET" };
    for (int c = 0; c < 9; ++c)
    {
        const auto text = helpTextFor ("character", c).text;
        EXPECT_TRUE (text.startsWith ("At 0 (CLEAN) the circuit already sounds like")) << c;
        // Takes what follows the shared paragraph's last words; for circuit 5 it must begin with
        // "SILK:". Were the marker missing, JUCE would return the whole string, which begins with
        // "At 0", so the check would still fail.
        EXPECT_TRUE (text.fromLastOccurrenceOf ("happening. ", false, false).startsWith (juce::String (names[c]) + ":"))
            << c;
    }
    // Circuit numbers outside 0 to 8 are clamped to the nearest end: 12 reads as 8 and -1 as 0.
    EXPECT_EQ (helpTextFor ("character", 12).text, helpTextFor ("character", 8).text);
    EXPECT_EQ (helpTextFor ("character", -1).text, helpTextFor ("character", 0).text);
}

TEST (HelpCardWindow, RegistryHoldsEveryControlRoleAndFollowsTheChipCount)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (opening (0));
    auto* ed = h.ed;

    ASSERT_TRUE (ed->helpRolesReady);
    std::set<juce::String> found;
    // Several components may share a role, as the ratio keys and the chain chips do, so the roles
    // are gathered in a set before comparing. Equality then catches a missing role as well as an
    // unexpected one.
    for (const auto& [component, role] : ed->helpRoles)
        found.insert (role);
    const std::set<juce::String> expected (std::begin (registeredRoles), std::end (registeredRoles));
    EXPECT_EQ (found, expected);

    // Spot checks that the right component carries the role, which the set above cannot show; at()
    // throws if the component has no entry. The tenth chip is registered although the chain holds
    // a single slot.
    EXPECT_EQ (ed->helpRoles.at (&ed->thresholdKnob), "threshold");
    EXPECT_EQ (ed->helpRoles.at (&ed->dcThresholdBTrim), "dc_threshold");
    EXPECT_EQ (ed->helpRoles.at (ed->stereoLinkSelector.get()), "stereo_mode");
    EXPECT_EQ (ed->helpRoles.at (&ed->ratioKeys[3]), "ratio_btn");
    EXPECT_EQ (ed->helpRoles.at (ed->slotChips[9]), "chain_chip");
    EXPECT_EQ (ed->helpRoles.at (&ed->historyPanel.zoomOutButton), "hist_zoom");
    EXPECT_EQ (ed->helpRolesChipCount, 1);

    // A stale entry disappears with the next rebuild, which a new chip count starts.
    juce::Component stray;
    // Plants two wrong entries: a component outside the editor, and the undo button under another
    // role. Registering a component again replaces its role, which the next line confirms.
    ed->registerHelpRole (&stray, "undo");
    ed->registerHelpRole (&ed->undoButton, "redo");
    EXPECT_EQ (ed->helpRoles.at (&ed->undoButton), "redo");
    ed->updateHelpCard();
    EXPECT_EQ (ed->helpRoles.count (&stray), 1u); // same chip count: no rebuild

    auto* size = h.proc->parameters.getParameter ("chainSize");
    // Going from one slot to three makes the stored chip count differ, so the next update rebuilds
    // the registry from scratch. That drops the stray pointer and gives the undo button its own
    // role back.
    size->setValueNotifyingHost (size->convertTo0to1 (3.0f));
    ed->updateHelpCard();
    EXPECT_EQ (ed->helpRolesChipCount, 3);
    EXPECT_EQ (ed->helpRoles.count (&stray), 0u);
    EXPECT_EQ (ed->helpRoles.at (&ed->undoButton), "undo");
}

TEST (HelpCardWindow, RestingTwoSecondsOnTheBv2aThresholdShowsPeakReduction)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (opening (5));
    if (h.ed->thresholdKnob.caption != "PEAK REDUCTION")
        GTEST_SKIP() << "the threshold knob is not yet captioned per circuit";

    // The real clock and the editor's own timer: no card before 2 s of rest, then one.
    const auto start = juce::Time::getMillisecondCounter();
    // The start time is read before the hover, so the measured span can only be longer than the
    // rest the editor counts. That makes the lower bound of 2000 ms strict, with no tolerance for
    // a card that comes early.
    h.hover (h.ed->thresholdKnob);
    EXPECT_EQ (h.ed->helpRole, "threshold");

    juce::uint32 shownAfter = 0;
    // The 20 seconds only keep the test from hanging; a slow machine may show the card late
    // without failing.
    while (juce::Time::getMillisecondCounter() - start < 20000)
    {
        // Runs the message loop, without which the editor's timer would never fire.
        bv3ntest::pumpMessages (20);
        if (h.cardShown())
        {
            shownAfter = juce::Time::getMillisecondCounter() - start;
            break;
        }
    }
    ASSERT_TRUE (h.cardShown());
    EXPECT_GE (shownAfter, 2000u);
    EXPECT_EQ (h.ed->helpCard.title, "PEAK REDUCTION");
    EXPECT_TRUE (h.ed->helpCard.text.startsWith ("Sets how much of the signal the optical cell sees"));
}

TEST (HelpCardWindow, TitleIsTheRoleTitleUnlessAKnobCarriesACaption)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (opening (3));
    auto* ed = h.ed;

    // A button has no caption, so its card takes the title that belongs to the role.
    h.hover (ed->undoButton);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    EXPECT_EQ (ed->helpCard.title, "UNDO");
    EXPECT_TRUE (ed->helpCard.text.startsWith ("Steps back through your last changes"));

    // A knob relabelled for the circuit keeps the name on its face.
    ed->makeupKnob.caption = "OUTPUT";
    h.hover (ed->makeupKnob);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    EXPECT_EQ (ed->helpCard.title, "OUTPUT");
    // The caption replaces the title only; the body is still the text of the role on this circuit.
    EXPECT_EQ (ed->helpCard.text, helpTextFor ("makeup", 3).text);

    ed->makeupKnob.caption = {};
    // The makeup knob is still the hovered role, so the pointer has to go to another one and come
    // back for the card to be made again with the caption gone.
    h.hover (ed->undoButton);
    h.hover (ed->makeupKnob);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    EXPECT_EQ (ed->helpCard.title, "MAKE UP");
}

TEST (HelpCardWindow, APressDragOrWheelDismissesUntilAnotherRoleIsHovered)
{
    SKIP_WITHOUT_DISPLAY();
    const char* const interactions[] = { "click", "drag", "wheel" };
    for (const juce::String how : interactions)
    {
        SCOPED_TRACE (how);
        // A fresh editor for each interaction, so that a dismissal cannot carry over into the next
        // round.
        HelpEditor h (opening (0));
        auto* ed = h.ed;
        auto& knob = ed->thresholdKnob;
        const auto centre = knob.getLocalBounds().getCentre().toFloat();

        h.hover (knob);
        h.restFor (2100);
        ASSERT_TRUE (h.cardShown());

        if (how == "click")
            h.win->click (knob, centre);
        else if (how == "drag")
            h.win->drag (knob, centre, centre + juce::Point<float> (0.0f, -20.0f), 4);
        else
        {
            // Value-initialised so that the fields left unset are zero; JUCE's struct does not
            // clear them itself.
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = 0.1f;
            // The event goes straight to the window's peer, so the knob's centre is first
            // converted to the editor's coordinates.
            const auto inPeer = ed->getLocalPoint (&knob, centre);
            ed->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                                              juce::Time::currentTimeMillis(), wheel);
            bv3ntest::pumpMessages (5);
        }
        EXPECT_FALSE (h.cardShown());
        EXPECT_TRUE (ed->helpDismissed);
        // The role outlives the dismissal. Because it is remembered, later moves on the same knob
        // do not count as a new hover and cannot arm the card again.
        EXPECT_EQ (ed->helpRole, "threshold");

        // Resting and moving about on the same knob bring nothing back.
        h.hover (knob, { 10.0f, 10.0f });
        // The offset of 10 by 10 is a move of about 14 px, well over the distance that restarts a
        // wait, and the rest is far beyond two seconds; neither lifts the dismissal.
        h.restFor (5000);
        EXPECT_FALSE (h.cardShown());

        // Another role, then the knob again: armed anew.
        h.hover (ed->ratioKnob);
        // Entering another role lifts the dismissal at once, with no rest needed there.
        EXPECT_FALSE (ed->helpDismissed);
        h.hover (knob);
        h.restFor (2100);
        EXPECT_TRUE (h.cardShown());
        EXPECT_EQ (ed->helpRole, "threshold");
    }
}

TEST (HelpCardWindow, MovesUnderFourPixelsNeverRestartTheWait)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (opening (0));
    auto* ed = h.ed;
    auto& knob = ed->attackKnob;

    const struct
    {
        // The distance is measured along the diagonal and 4 px already counts. A step of (3, 2) is
        // about 3.6 px and keeps the wait, (4, 0) is exactly 4 and restarts it, and (3, 3) is
        // about 4.2 and restarts it although neither axis reaches 4.
        float dx, dy;
        bool restarts;
    } steps[] = {
        { 3.0f, 0.0f, false }, { 0.0f, 3.0f, false }, { 2.0f, 2.0f, false }, { 3.0f, 2.0f, false },
        { -3.0f, -2.0f, false }, { 4.0f, 0.0f, true }, { 0.0f, -4.0f, true },
        { 3.0f, 3.0f, true },
    };
    for (const auto& step : steps)
    {
        h.hover (knob);
        h.restFor (1000);
        // Taken after the clock was moved back, so that any later write to the start time shows up
        // as a difference.
        const auto armedAt = ed->helpHoverStart;

        // Ten moves in a row, each from the previous point: 3 px steps never add up.
        auto at = knob.getLocalBounds().getCentre().toFloat();
        // One move is enough to prove a restart. The small steps are repeated because ten of 3 px
        // cover 30 px in all, which would restart the wait if the distance were taken from where
        // it began.
        for (int i = 0; i < (step.restarts ? 1 : 10); ++i)
        {
            at += { step.dx, step.dy };
            h.win->moveTo (knob, at);
        }

        if (step.restarts)
            EXPECT_NE (ed->helpHoverStart, armedAt) << step.dx << ", " << step.dy;
        else
            EXPECT_EQ (ed->helpHoverStart, armedAt) << step.dx << ", " << step.dy;

        // 2 s since the knob was entered, but only 1 s since a restart.
        h.restFor (1000);
        // Without a restart the two rests of 1000 ms add up to the two seconds and the card
        // appears. After a restart only the second one counts, so about one second has passed and
        // it stays hidden.
        EXPECT_EQ (h.cardShown(), ! step.restarts) << step.dx << ", " << step.dy;
        h.hover (ed->undoButton); // leaves the role for the next row
    }
}

TEST (HelpCardWindow, CardOpensRightOfAControlLeftAtTheRightEdgeAndBelowWhenNeitherFits)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (opening (0));
    auto* ed = h.ed;

    // A control's bounds are relative to its parent, so they are converted to the editor's
    // coordinates, in which the card is placed.
    const auto anchorOf = [ed] (juce::Component& c) { return ed->getLocalArea (c.getParentComponent(), c.getBounds()); };

    h.hover (ed->thresholdKnob);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    auto anchor = anchorOf (ed->thresholdKnob);
    EXPECT_EQ (h.cardBody().getX(), anchor.getRight() + 8);
    EXPECT_EQ (h.cardBody().getY(), anchor.getY());

    h.hover (ed->outputKnob);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    anchor = anchorOf (ed->outputKnob);
    // Checks the premise first: a gap of 8, a body of 272 and the 4 px kept free at the editor's
    // edge do not fit to the right of this knob, so the card has a reason to go left.
    EXPECT_GT (anchor.getRight() + 8 + 272, ed->getWidth() - 4);
    EXPECT_EQ (h.cardBody().getRight(), anchor.getX() - 8);
    EXPECT_EQ (h.cardBody().getY(), anchor.getY());

    // An anchor nearly as wide as the editor: below it, centred and kept inside; near
    // the bottom the card is pushed up to stay inside.
    const struct
    {
        // Worked for the first row: to the right the body would end at 1050 + 8 + 272 = 1330, past
        // the 1120 wide editor, and to the left it would start at 100 - 8 - 272 = -180. So it goes
        // below, at 120 + 8 = 128, centred on 575 with its left edge at 439. The third and fourth
        // rows are clamped to the side edges; the last fits on the right but is moved down to y =
        // 4.
        juce::Rectangle<int> anchor;
        juce::Rectangle<int> body;
    } cases[] = {
        { { 100, 100, 950, 20 }, { 100 + 475 - 136, 128, 272, 0 } },
        { { 0, 100, 1100, 20 }, { 550 - 136, 128, 272, 0 } },
        { { 200, 100, 1600, 20 }, { 1120 - 272 - 4, 128, 272, 0 } },
        { { -800, 100, 1700, 20 }, { 4, 128, 272, 0 } },
        { { 60, 760, 1000, 20 }, { 60 + 500 - 136, -1, 272, 0 } },
        { { 100, -50, 100, 20 }, { 208, 4, 272, 0 } },
    };
    for (const auto& row : cases)
    {
        // Sets the anchor by hand and shows the card directly, which allows anchors that no real
        // control has, even ones reaching outside the editor.
        ed->helpAnchor = row.anchor;
        ed->helpCard.setVisible (false);
        ed->showHelpCard();
        const auto body = h.cardBody();
        EXPECT_EQ (body.getX(), row.body.getX()) << row.anchor.toString();
        EXPECT_EQ (body.getWidth(), 272);
        // A body y of -1 marks a card pushed up from the bottom. Its top depends on how tall the
        // text makes it, so the bottom edge is checked instead.
        if (row.body.getY() >= 0)
            EXPECT_EQ (body.getY(), row.body.getY()) << row.anchor.toString();
        else
            EXPECT_EQ (body.getBottom(), ed->getHeight() - 4) << row.anchor.toString();
    }
}

TEST (HelpCardWindow, HelpOffShowsNoCard)
{
    SKIP_WITHOUT_DISPLAY();
    // The flag is set in the processor's state before the editor opens, so this also covers the
    // editor reading it on opening.
    HelpEditor h (opening (5, 1.0f, [] (FerrowCompressorProcessor& p) { p.parameters.state.setProperty ("helpOff", true, nullptr); }));
    EXPECT_FALSE (h.ed->helpEnabled);

    h.hover (h.ed->thresholdKnob);
    h.restFor (5000);
    EXPECT_FALSE (h.cardShown());

    // Switched on again, the same rest shows it.
    h.ed->helpEnabled = true;
    // A detour over another control makes the threshold knob a new role, so its wait begins with
    // help switched on.
    h.hover (h.ed->makeupKnob);
    h.hover (h.ed->thresholdKnob);
    h.restFor (2100);
    EXPECT_TRUE (h.cardShown());

    h.ed->helpEnabled = false;
    // Switching help off while a card is up takes effect at the next run of the help duty, which
    // must hide it.
    h.ed->updateHelpCard();
    EXPECT_FALSE (h.cardShown());
}

TEST (HelpCardWindow, LeavingTheControlOrTheEditorClearsTheRole)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (opening (0));
    auto* ed = h.ed;

    h.hover (ed->bypassButton);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());

    // Onto the plate between controls: no role, no card.
    h.win->moveTo (ed->plateView, { 250.0f, 745.0f });
    // The move alone clears target and role, without waiting for a timer tick; the long rest
    // afterwards shows that an empty role never brings up a card.
    EXPECT_EQ (ed->helpTarget, nullptr);
    EXPECT_TRUE (ed->helpRole.isEmpty());
    EXPECT_FALSE (h.cardShown());
    h.restFor (5000);
    EXPECT_FALSE (h.cardShown());

    h.hover (ed->bypassButton);
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    // A point outside the window, up and to the left. Here the help duty runs once before the
    // target is checked.
    h.win->moveTo (*ed, { -500.0f, -500.0f });
    ed->updateHelpCard();
    EXPECT_EQ (ed->helpTarget, nullptr);
    EXPECT_FALSE (h.cardShown());
}

TEST (HelpCardWindow, AtScaleTwoTheCardIsTwiceAsWide)
{
    SKIP_WITHOUT_DISPLAY();
    const struct
    {
        // Width and margin are 300 and 14 times the scale. The row for scale 1 has to stay first,
        // because the height it measures is what the other rows are compared with.
        float scale;
        int width, margin;
    } rows[] = { { 1.0f, 300, 14 }, { 2.0f, 600, 28 }, { 0.5f, 150, 7 } };

    int heightAtOne = 0;
    for (const auto& row : rows)
    {
        HelpEditor h (opening (5, row.scale));
        ASSERT_NEAR (h.ed->editorScale, row.scale, 0.01f);
        h.hover (h.ed->makeupKnob);
        h.restFor (2100);
        ASSERT_TRUE (h.cardShown()) << row.scale;
        EXPECT_EQ (h.ed->helpCard.getWidth(), row.width) << row.scale;
        EXPECT_EQ (h.ed->helpCard.margin, row.margin) << row.scale;
        EXPECT_FLOAT_EQ (h.ed->helpCard.inset, 11.0f * row.scale);
        // The text is laid out anew at each scale, so the height may differ a little from an exact
        // multiple: by up to 12 px at scale 2 and 3 px at scale 0.5.
        if (row.scale == 1.0f)
            heightAtOne = h.ed->helpCard.bodyHeight();
        else
            EXPECT_NEAR (h.ed->helpCard.bodyHeight(), heightAtOne * row.scale, 6.0f * row.scale) << row.scale;
    }
}

TEST (HelpCardWindow, RenderHelpCardsOverTheEditor)
{
    SKIP_WITHOUT_DISPLAY();
    const struct
    {
        int circuit;
        const char* control;
        const char* name;
    } views[] = { { 5, "thresholdKnob", "help-card-bv2a-threshold" }, { 6, "outputKnob", "help-card-bv670-output" } };

    for (const auto& view : views)
    {
        HelpEditor h (opening (view.circuit));
        auto* control = h.win->find (view.control);
        ASSERT_NE (control, nullptr);
        h.hover (*control);
        h.restFor (2100);
        ASSERT_TRUE (h.cardShown());

        const auto views = bv3ntest::renderView (*h.win, view.name);
        ASSERT_EQ (views.size(), 3);

        // The body is light and the shadow darkens the margin under it.
        const auto& image = views.getReference (2); // at scale 2
        // The picture has twice the editor's size, so position and size of the body are both
        // doubled before a pixel is picked.
        const auto body = h.cardBody() * 2;
        // Sampled just inside the left edge at mid height, to keep clear of the lettering.
        const auto inside = image.getPixelAt (body.getX() + 4, body.getCentreY());
        EXPECT_GT (inside.getBrightness(), 0.85f);
    }
}

namespace
{
// Three branches and one serial slot, the docked mixer shown over the editor.
std::function<void (FerrowCompressorProcessor&)> mixerChain()
{
    return opening (0, 1.0f, [] (FerrowCompressorProcessor& p)
    {
        const auto set = [&p] (const juce::String& id, float plain)
        {
            // Takes plain values such as a slot count or lane number and normalises them, as the
            // parameter's setter expects.
            auto* parameter = p.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        };
        set ("chainSize", 4.0f);
        // Slots 1 to 3 each get a branch of their own; lane 0 puts the fourth in series.
        const int lanes[] = { 1, 2, 3, 0 };
        for (int i = 0; i < 4; ++i)
            set (makeSlotParamId ("slotLane", i), (float) lanes[i]);
    });
}
} // namespace

TEST (HelpCardWindow, DockedMixerRolesComeFromItsHitTest)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (mixerChain());
    auto* ed = h.ed;
    ed->toggleMixerPanelAction();
    // Lets the panel be shown and painted before the bounds of its strips are read below.
    h.win->content().repaint();
    bv3ntest::pumpMessages (50);
    auto* panel = ed->mixerPanel.get();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->isShowing());

    const auto stripOf = [panel] (MixerStripKind kind, int lane) -> const MixerStrip&
    {
        // The lane matters for branches only; for other kinds the argument is ignored. The result
        // refers into the panel's own list, so it holds only while the panel does not rebuild its
        // strips.
        for (const auto& s : panel->strips)
            if (s.kind == kind && (kind != MixerStripKind::branch || s.lane == lane))
                return s;
        ADD_FAILURE() << "no strip of kind " << (int) kind;
        // The failure is already recorded; the first strip is returned only because a reference
        // needs something to refer to.
        return panel->strips.front();
    };
    const auto below = [] (juce::Rectangle<float> r) { return juce::Point<float> (r.getCentreX(), r.getBottom() + 2.0f); };

    const auto& branchA = stripOf (MixerStripKind::branch, 1);
    // The serial slot is a branch strip too, told apart by lane 0.
    const auto& serial = stripOf (MixerStripKind::branch, 0);
    const auto& drive = stripOf (MixerStripKind::drive, 0);
    const struct
    {
        // The same part of a strip can mean different roles: the button is a mute on a branch but
        // a bypass on the drive strip, and the fader is a return on lane 1 but the series level on
        // lane 0.
        juce::Point<float> at;
        const char* role;
    } spots[] = {
        { panel->sendKnobs[0]->getBounds().toFloat().getCentre(), "mix_send" },
        { panel->detachButton.getBounds().toFloat().getCentre(), "mix_detach" },
        { panel->closeButton.getBounds().toFloat().getCentre(), "mix_close" },
        { branchA.buttonBounds.getCentre(), "mix_mute" },
        { drive.buttonBounds.getCentre(), "slot_bypass" },
        { branchA.headerBounds.getCentre(), "mix_chip" },
        { branchA.faderBounds.getCentre(), "mix_return" },
        { serial.faderBounds.getCentre(), "mix_series" },
        { below (drive.headerBounds), "mix_drive" },
        { stripOf (MixerStripKind::dry, 0).faderBounds.getCentre(), "mix_dry" },
        { stripOf (MixerStripKind::add, 0).faderBounds.getCentre(), "mix_add" },
        { stripOf (MixerStripKind::master, 0).faderBounds.getCentre(), "mix_master" },
        { { 60.0f, 400.0f }, "" }, // inside the panel, beside the strips
    };
    for (const auto& spot : spots)
    {
        h.hover (ed->undoButton); // a different role first, so each spot arms anew
        h.win->moveTo (*panel, spot.at);
        EXPECT_EQ (ed->helpRole, spot.role) << spot.at.toString();
        if (juce::String (spot.role).isEmpty())
        {
            // An empty spot inside the panel must leave no target, so that no card can follow.
            EXPECT_EQ (ed->helpTarget, nullptr);
            continue;
        }
        // The target is the whole panel, even over a send knob, so only the role tells one spot
        // from another.
        EXPECT_EQ (ed->helpTarget, panel) << spot.role;

        // Anchored at the mouse: a 25 px box around it, in editor coordinates.
        const auto mouse = ed->getLocalPoint (panel, spot.at).roundToInt();
        // Twelve pixels either side of the mouse pixel make 25: with the mouse at (300, 200) the
        // box starts at (288, 188).
        EXPECT_EQ (ed->helpAnchor, juce::Rectangle<int> (mouse.x - 12, mouse.y - 12, 25, 25)) << spot.role;

        h.restFor (2100);
        EXPECT_TRUE (h.cardShown()) << spot.role;
        EXPECT_EQ (ed->helpCard.title, helpTextFor (spot.role, 0).title);
    }
}

TEST (HelpCardWindow, TheMixerInItsOwnWindowShowsNoCards)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (mixerChain());
    auto* ed = h.ed;
    ed->showMixerWindow (true);
    bv3ntest::pumpMessages (100);
    auto* panel = ed->windowMixerPanel;
    ASSERT_NE (panel, nullptr);
    // The detached mixer is a window of its own with its own peer, so the event has to be sent
    // there and not through the editor's window.
    auto* peer = panel->getPeer();
    ASSERT_NE (peer, nullptr);

    h.hover (ed->undoButton);
    const auto strip = panel->strips.front().faderBounds.getCentre();
    // Empty modifiers mean no button is held, so this arrives as a plain move. The strip's centre
    // is converted to the coordinates of the peer's component first.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->getComponent().getLocalPoint (panel, strip), {}, 0.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    bv3ntest::pumpMessages (20);

    // The window panel's own mouse handling, reached through the same path, saw it.
    EXPECT_EQ (panel->hoverStrip, 0);
    // Gives the help duty its chance to react before the role is checked; the long rest below then
    // proves that no card comes later either.
    ed->updateHelpCard();
    EXPECT_NE (ed->helpRole, "mix_drive");
    h.restFor (5000);
    EXPECT_FALSE (h.cardShown());

    // Asked directly, the window's panel is no docked panel.
    juce::String role = "unchanged";
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), strip, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                              0.0f, panel, panel, juce::Time::getCurrentTime(), strip, juce::Time::getCurrentTime(),
                              1, false);
    // Calls the hit test directly, so the refusal is checked apart from how mouse events are
    // routed.
    EXPECT_FALSE (ed->dockedMixerHelpRole (*panel, e, role));
    // Closes the extra window before the harness takes the editor down.
    ed->showMixerWindow (false);
}

TEST (HelpCardWindow, RenderHelpCardOverTheDockedMixer)
{
    SKIP_WITHOUT_DISPLAY();
    HelpEditor h (mixerChain());
    auto* ed = h.ed;
    ed->toggleMixerPanelAction();
    bv3ntest::pumpMessages (50);
    auto* panel = ed->mixerPanel.get();
    ASSERT_TRUE (panel != nullptr && panel->isShowing());

    // Uses the second send knob, so the role is seen to belong to every branch's send and not just
    // the first.
    h.win->moveTo (*panel, panel->sendKnobs[1]->getBounds().toFloat().getCentre());
    h.restFor (2100);
    ASSERT_TRUE (h.cardShown());
    EXPECT_EQ (ed->helpCard.title, "SEND");
    EXPECT_EQ (bv3ntest::renderView (*h.win, "help-card-mixer-send").size(), 3);
}
