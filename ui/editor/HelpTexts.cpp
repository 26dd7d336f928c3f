/*
 * Turns a role name and a circuit number into the title and text of a help card. helpTextFor is
 * the entry point: it takes the title from titleFor, then picks the text either from a function
 * that branches on the circuit or from a table for roles that read the same everywhere. The two
 * tables are built on first use and are not changed afterwards. An unknown role is not an error:
 * it yields empty strings, and the editor opens no card when the text is empty.
 */
#include "ui/editor/HelpTexts.h"

#include "circuits/CircuitTable.h"

#include <map>

namespace
{
// Only the threshold role has a title that depends on the circuit; the rest come from the table.
// For a LabeledKnob with a caption, showHelpCard replaces this title with the caption, so the
// titles here matter for buttons, chips, mixer areas and knobs without a caption.
juce::String titleFor (const juce::String& role, int c)
{
    // Handled before the table, which has no threshold entry. A FET circuit gives INPUT, circuit 5
    // gives PEAK REDUCTION and the others give THRESHOLD.
    if (role == "threshold")
        return isFetType (c) ? "INPUT" : (c == 5 ? "PEAK REDUCTION" : "THRESHOLD");

    // Titles and texts live in separate tables, so a new role needs an entry in both. Without a
    // title the card opens with a blank first line; without a text it does not open at all.
    // Several roles may share a title, as ratio and ratio_btn do.
    static const std::map<juce::String, const char*> titles {
        { "threshold_b", "THRESHOLD B" }, { "time_constant_b", "TIME CONST B" }, { "makeup_b", "MAKE UP B" },
        { "ratio", "RATIO" }, { "ratio_btn", "RATIO" }, { "all_in", "ALL IN" }, { "attack", "ATTACK" },
        { "release", "RELEASE" }, { "auto_release", "AUTO RELEASE" }, { "time_constant", "TIME CONSTANT" },
        { "dc_threshold", "KNEE" }, { "ar_select", "SELECT" }, { "knee", "KNEE" }, { "makeup", "MAKE UP" },
        { "input", "INPUT GAIN" }, { "output", "OUTPUT GAIN" }, { "auto_gain", "AUTO GAIN" },
        { "out_comp", "-MAKEUP" }, { "mix", "MIX" }, { "character", "CHARACTER" }, { "sc_hpf", "SC HPF" },
        { "sc_lpf", "SC LPF" }, { "sc_listen", "SC LISTEN" }, { "sc_external", "SC EXT" },
        { "sc_internal", "SC INT" }, { "sc_off", "SC OFF" }, { "sc_panel", "SIDECHAIN" },
        { "opto_comp", "COMPRESS" }, { "opto_limit", "LIMIT" }, { "stereo_mode", "STEREO" },
        { "ctrl_link", "LINK" }, { "audio_mode", "AUDIO" }, { "circuit", "CIRCUIT" }, { "undo", "UNDO" },
        { "redo", "REDO" }, { "hist_zoom", "ZOOM" }, { "hist_pause", "PAUSE" }, { "history", "GRAPH" },
        { "expand", "EXPAND" }, { "meter", "METER" }, { "graph", "GRAPH" }, { "preset_prev", "PRESETS" },
        { "preset_next", "PRESETS" }, { "preset_name", "PRESET" }, { "bypass", "BYPASS" },
        { "preset_a", "A / B" }, { "preset_b", "A / B" }, { "settings", "SETTINGS" }, { "chain_chip", "SLOT" },
        { "chain_add", "ADD" }, { "chain_remove", "REMOVE" }, { "chain_mode", "MODE" },
        { "chain_router", "MIXER" }, { "mix_send", "SEND" }, { "mix_return", "RETURN" },
        { "mix_series", "SERIES" }, { "mix_dry", "DRY" }, { "mix_master", "MASTER" }, { "mix_drive", "DRIVE" },
        { "mix_mute", "MUTE" }, { "mix_chip", "CIRCUIT" }, { "mix_add", "ADD" }, { "mix_detach", "DETACH" },
        { "mix_close", "CLOSE" }, { "slot_bypass", "BYPASS" },
    };

    // find leaves the table untouched for an unknown role, and the empty string returned then is a
    // valid title.
    const auto found = titles.find (role);
    return found != titles.end() ? juce::String (found->second) : juce::String();
}

// The FET test comes first, so a circuit it accepts never reaches the numbered cases. Each return
// is a complete text; nothing is added to it later, so a sentence that applies to several circuits
// has to stand in each of their branches.
juce::String thresholdText (int c)
{
    if (isFetType (c))
        return "There is no threshold knob on this design: the input level decides how much is compressed. "
               "Turning INPUT up drives the signal harder into a fixed threshold, giving more gain reduction "
               "and more level at once. Balance it with MAKE UP.";
    // The hard knee described here is mentioned again in ratioText for the same circuit, so the
    // two texts have to change together.
    if (c == 1)
        return "The level above which compression starts. Lower it for more gain reduction. The knee of this "
               "design is hard, so compression begins abruptly at this point: punchy and obvious.";
    // The figures describe a straight line from 0 dBFS at 0 to -60 dBFS at 10: position 3.5 stands
    // for 3.5 x -6 = -21 dBFS. If the dial's range or step changes, this wording has to follow.
    if (c == 6)
        return "The input control of a variable-mu design: clockwise = more compression. The ratio is not fixed, "
               "it increases softly the further the signal goes past the threshold. The 0-10 dial is linear, "
               "6 dB per step: compression starts at 0 dBFS at 0 and at -60 dBFS at 10, so it covers the same "
               "range as the other circuits' threshold and a setting brought over from another circuit stays on "
               "the dial.";
    // Says that there is no ratio to set, and ratioText accordingly has no case for circuit 5. Its
    // titles and texts speak of peak reduction instead of a threshold.
    if (c == 5)
        return "Sets how much of the signal the optical cell sees, i.e. how much compression happens. "
               "Clockwise = more. The response is gentle and program-dependent; there is no ratio to set.";
    // Reached by each circuit without a case above, including a number outside the known range, so
    // the wording stays general.
    return "The level above which compression starts. Lower it for more gain reduction. Compression eases in "
           "around this point rather than starting abruptly.";
}

// Serves both the ratio knob and the ratio buttons, since helpTextFor sends both roles here. The
// wording therefore has to suit whichever control the circuit shows: the FET text speaks of
// buttons, the text for circuit 1 of a dial.
juce::String ratioText (int c)
{
    // The ALL mode is also described under all_in in fixedTexts, for the separate button. A change
    // to how that mode is explained belongs in both places.
    if (isFetType (c))
        return "Fixed ratios of the FET design. 4:1 is transparent levelling, 20:1 is limiting. ALL (all buttons "
               "in) is the famous aggressive mode: high ratio, a sharper knee and a distorted, exploding character "
               "on transients. Shift-click selects several buttons for the in-between combinations.";
    // The number of steps and the end values are written out here and are not read from the
    // control, so they do not follow a change to it. The same holds for the three ratios of
    // circuit 2 below.
    if (c == 7)
        return "Eight fixed steps from 1:1 to 40:1, each read from this tube design's own curve. The low steps "
               "level gently; NUKE at the top flattens everything past the threshold and drives the tubes hard.";
    if (c == 2)
        return "The bus compressor's three ratios: 2:1 for gentle glue on a mix, 4:1 for firmer control, 10:1 "
               "for heavy levelling close to limiting.";
    if (c == 1)
        return "How much the signal above the threshold is reduced. The dial bends towards the top: the last "
               "part of its travel goes from strong compression to infinity:1, a brick wall. With the hard knee "
               "every setting acts as soon as the threshold is crossed.";
    // The two ratios in the text can be checked with a signal 10 dB over the threshold: 2:1 leaves
    // 5 dB of it, 10:1 leaves 1 dB.
    return "How much the signal above the threshold is reduced: 2:1 halves the overshoot, 10:1 leaves a tenth. "
           "Low ratios for gentle levelling, high ratios for control and limiting.";
}

// Tests the FET type and then circuits 8, 7 and 2, in the same order as releaseText. The two form
// a pair: a circuit with its own wording in one has its own wording in the other, and the
// remaining circuits get the general text in both.
juce::String attackText (int c)
{
    // The unit is spelled out as microseconds, which keeps the literal plain ASCII; juce::String
    // expects that of a const char pointer.
    if (isFetType (c))
        return "How fast the FET grabs a transient, from 20 microseconds (FAST) to 0.8 ms (SLOW). Even the slow "
               "end is quick: this design catches peaks that other compressors let through.";
    // The range is given loosely on purpose of the wording that follows: the time depends on the
    // level as well as on the knob, so an exact figure would promise too much.
    if (c == 8)
        return "How fast the optical cell pulls the gain down, from half a millisecond to a few hundred. The cell "
               "also reacts faster to loud peaks than to a gentle rise, so the setting is a tendency rather than "
               "an exact time.";
    if (c == 7)
        return "How fast the tube compressor reacts once the signal passes the threshold. Short times catch "
               "transients and thicken them; longer times let the front of each note through for more punch.";
    // Lists fixed steps where the other circuits describe a range, so this text depends on the
    // control being stepped. The same circuit's release text also counts its steps.
    if (c == 2)
        return "Six fixed steps from 0.1 to 30 ms. Fast steps tame every peak; 10 or 30 ms let the hit of the "
               "drums through before the bus is pulled down, for punchy glue.";
    return "How fast the compressor reacts once the signal passes the threshold. Short times catch transients; "
           "longer times let them through for more punch.";
}

// Covers the release knob only. The automatic release has its own role, auto_release, whose text
// in fixedTexts is the same for each circuit.
juce::String releaseText (int c)
{
    if (isFetType (c))
        return "How fast the gain recovers, from 90 ms (FAST) to 1.1 s (SLOW). The recovery follows the program: "
               "after long, heavy gain reduction it slows down. Fast settings add density and audible pumping.";
    if (c == 8)
        return "How fast the gain recovers, from 50 ms to several seconds. The optical release starts slowly and "
               "then speeds up, which keeps sustained notes natural.";
    if (c == 7)
        return "How fast the gain recovers once the signal falls back. The release follows the program: it stays "
               "quick after short peaks and slows down after heavy, sustained compression.";
    // AUTO is described here as one of the positions of the release control, in addition to the
    // four timed steps.
    if (c == 2)
        return "Four fixed steps from 100 ms to 1.2 s, or AUTO for a release that follows the program. Time it to "
               "the groove so the mix breathes with the music.";
    return "How fast the gain recovers once the signal falls back below the threshold. Short times sound dense "
           "and lively, long times smooth and even.";
}

// Circuits 5 and 8 share a text because for both the make-up level is described as driving the
// tube stage, so it changes the colour too. For the others, FET circuits included, it is presented
// as plain level.
juce::String makeupText (int c)
{
    if (c == 5 || c == 8)
        return "Brings the level back up after compression. It feeds the tube output stage, so high settings "
               "push that stage into its soft limiting and add colour along with level.";
    return "Brings the level back up after compression, so the compressed signal sits as loud as before. "
           "Compare with the bypass at matched loudness.";
}

// The same role has five descriptions because the control is not a plain high-pass on each
// circuit: it may tilt, lower, cut steeply or even boost. Each text ends by saying that only the
// detector is affected, and a new branch has to repeat that sentence itself.
juce::String scHpfText (int c)
{
    // Circuit 1 shares the FET wording here, although thresholdText and ratioText treat it as a
    // case of its own.
    if (c == 1 || isFetType (c))
        return "Tilts what the detector listens to away from the low end: turning it up lowers the bass in the "
               "detector step by step instead of cutting it off, so kick and bass push the compression less. "
               "The audio itself is unaffected.";
    if (c == 5)
        return "Lowers the bass and low mids in what the optical cell hears, up to about 12 dB at the top of "
               "the dial, so low notes stop driving the leveller. The audio itself is unaffected.";
    if (c == 6)
        return "A steep high-pass in front of both detectors, from 20 to 500 Hz. Raise it so kick and bass stop "
               "pumping the variable-mu stage. The audio itself is unaffected.";
    // The one case in which turning the control up adds something: past about 95 Hz the text
    // describes a boost, so the general advice about removing bass would mislead here.
    if (c == 7)
        return "Low settings remove bass from what the detector hears; above about 95 Hz it turns into a "
               "presence boost, so the compressor reacts more to the upper mids. The audio itself is unaffected.";
    return "Removes low frequencies from what the detector listens to, so kick and bass stop pumping the "
           "compression. The audio itself is unaffected.";
}

// Joins a common introduction and one sentence for the circuit, unlike the functions above, which
// return a whole text per case.
juce::String characterText (int c)
{
    // The position in this array is the circuit number, 0 to 8, so the order must match the
    // numbering used in the cases above. Inserting a sentence in the middle would shift each later
    // circuit to the wrong description.
    static const char* const sentences[] = {
        "CRYSTAL: clean, bright saturation with a touch of air; stays transparent until pushed.",
        "PUNCH: dense, forward mid-range grit that emphasises attack.",
        "DRIVE: warm bus saturation that glues and fattens, turning into firm grit when pushed.",
        "BITE: aggressive FET bite with a presence edge, great on drums and vocals.",
        "GRIT: darker, fuller FET distortion than the BV-76, with more low-mid weight.",
        "SILK: soft tube warmth that rounds off the top end.",
        "GLOW: rich tube and transformer colour with a warm low end.",
        "CRUSH: hard, modern saturation that can go all the way to crushed.",
        "VELVET: smooth, velvety tube warmth with little edge.",
    };

    // The leading juce::String is needed: two char pointers cannot be added, but a String and a
    // pointer can. The index is clamped, so -1 reads entry 0 and 12 reads entry 8 instead of
    // running off the array. The upper limit 8 is written by hand and has to grow with the array.
    return juce::String ("At 0 (CLEAN) the circuit already sounds like the original unit it models, with all of "
                         "that design's own colour. CHARACTER adds extra harmonic colour from the output stage on "
                         "top, from a touch to saturated: low settings thicken, high settings distort audibly. "
                         "Independent of how much compression is happening. ")
         + sentences[juce::jlimit (0, 8, c)];
}

// Used for the stereo mode selector and the stereo link selector alike, as the editor registers
// both under stereo_mode.
juce::String stereoText (int c)
{
    // Names only LINK and DUAL, whereas the general text below also covers the M/S settings.
    if (c == 7)
        return "LINK: both channels share one detector, so the stereo image stays put. DUAL: each channel is "
               "compressed on its own, which widens the sound but lets the image move.";
    return "How the two channels are compressed. Linked L/R: one control for both sides, the image stays put. "
           "Dual mono: left and right work on their own. The M/S settings work on mid and side instead, "
           "linked or separately.";
}

// Holds the roles whose text is the same for each circuit. helpTextFor looks here last, so an
// entry for a role with its own function, such as attack, would never be shown. The reference
// returned stays valid until the program ends, because the map is a static local.
const std::map<juce::String, const char*>& fixedTexts()
{
    // Adjacent literals are joined without a separator, so each piece has to end with its own
    // space or two words run together. The keys must be unique, as the map keeps just one entry
    // per key. They must also match the role strings in rebuildHelpRoles, stripRole and
    // dockedMixerHelpRole letter for letter, since a misspelt key simply shows no card.
    static const std::map<juce::String, const char*> texts {
        { "threshold_b", "The threshold of channel B (right, or side in the M/S modes). While LINK is on it "
                         "follows channel A." },
        { "time_constant_b", "The time constant of channel B: six positions of attack and program-dependent "
                             "release. While LINK is on it follows channel A." },
        { "makeup_b", "The output level of channel B after compression. While LINK is on it follows channel A." },
        { "all_in", "All four ratio buttons pressed at once: the FET's aggressive mode, with a high ratio and a "
                    "distorted, exploding character on transients." },
        { "auto_release", "Lets the release follow the material: quick after short peaks, slower after sustained "
                          "compression. The RELEASE knob sets the basic speed." },
        { "time_constant", "Six positions of attack and release, from fast to slow. The higher positions have a "
                           "program-dependent release that recovers quickly from short peaks and slowly from "
                           "long passages." },
        { "ar_select", "Chooses which part of the optical cell sets the timing. FIXED: a slow, averaging response "
                       "of its own. MANUAL: the ATTACK and RELEASE knobs. FIX./MAN.: whichever of the two "
                       "holds more gain reduction." },
        { "knee", "How gradually compression begins around the threshold. 0 is a hard knee that acts at once; "
                  "higher values ease the ratio in over a wider range for a softer, less audible start." },
        { "input", "Level into the compressor. More input means more compression and drives the circuit's "
                   "stages harder." },
        { "output", "The final level of this slot, after compression and colour. Use it to match the loudness "
                    "of the bypassed signal." },
        { "auto_gain", "Adds back the level the compression takes away, automatically, so you hear the "
                       "compression without a change in loudness. The key switches it on, matched for loud material "
                       "(0 dB), and off again." },
        { "out_comp", "Lit, OUTPUT GAIN moves against MAKE UP: turning make-up up drives the circuit harder while "
                      "the slot's output level stays where it was." },
        { "mix", "Blends the uncompressed signal back in: 100% is fully compressed, lower values give parallel "
                 "compression inside this slot." },
        { "sc_listen", "Plays what the detector hears instead of the audio, with the sidechain filters applied. "
                       "Use it to set SC HPF and SC LPF, then switch it off again." },
        { "sc_external", "The detector listens to the host's sidechain input instead of the track, for ducking "
                         "and keyed compression. Route a signal to the plug-in's sidechain in the host." },
        { "sc_internal", "The detector listens to the track itself, the usual way to compress." },
        { "sc_off", "Switches the sidechain filters out, so the detector hears the full range again while the "
                    "knobs keep their settings." },
        { "sc_panel", "Shows the sidechain controls: what the detector listens to and how it is filtered." },
        { "opto_comp", "Compress mode: the gentle, program-dependent levelling the optical cell is known for." },
        { "opto_limit", "Limit mode: a steeper curve that holds the peaks more firmly; the cell still reacts "
                        "smoothly." },
        { "ctrl_link", "While lit, channel B's controls follow channel A, so one set of knobs runs both channels. "
                       "Switch it off to set the two channels apart." },
        { "audio_mode", "Switches the tube stage into one of two distortion voicings. With a voicing on, CHARACTER "
                        "sets how hard this design's own distortion is driven." },
        { "circuit", "Chooses the circuit model of the selected slot. Each one has its own detector, curve, "
                     "timing and colour; the level is matched when you switch." },
        { "hist_zoom", "Shows a shorter or a longer stretch of time in the graph." },
        { "hist_pause", "Freezes the graph so you can read it; press again to follow the audio." },
        { "history", "Input, output and gain reduction over time, newest on the right. Use it to see how the "
                     "compressor follows the music." },
        { "expand", "Enlarges the graph over the controls; press again to bring the controls back." },
        { "meter", "Shows the needle meter of gain reduction." },
        { "graph", "Shows the graph of input, output and gain reduction over time." },
        { "preset_prev", "Steps to the previous or the next preset of the list." },
        { "preset_next", "Steps to the previous or the next preset of the list." },
        { "preset_name", "The preset in use. Click to open the preset browser." },
        { "preset_a", "Two memories to compare settings: click the other letter to switch; each keeps its own "
                      "settings." },
        { "preset_b", "Two memories to compare settings: click the other letter to switch; each keeps its own "
                      "settings." },
        { "chain_remove", "Removes the selected slot from the chain. One undo step brings it back." },
        { "dc_threshold", "The 670's internal DC threshold trim, one screw per channel (the right one follows the "
                          "left while LINK is on). Fully left it is a hard-knee peak limiter that only grabs the "
                          "loudest peaks; fully right the knee opens to a very gentle ratio that starts "
                          "compressing far earlier, so the threshold moves with it. The middle is the unit's "
                          "factory setting." },
        { "sc_lpf", "Removes high frequencies from what the detector listens to. Turn it down so hi-hats and "
                    "sibilance stop triggering gain reduction. The audio itself is unaffected. Only the BV-D1 has "
                    "this control; none of the hardware designs carries a detector low-pass." },
        { "undo", "Steps back through your last changes: a knob move, a button, a preset load, an A/B switch or "
                  "a circuit change each count as one step (Cmd/Ctrl + Z). Host automation is not undone here." },
        { "redo", "Re-applies the change you just undid (Shift + Cmd/Ctrl + Z or Cmd/Ctrl + Y)." },
        { "bypass", "Bypasses the whole plug-in: blue, the plug-in is active; grey, the audio passes through "
                    "unprocessed, delayed by the reported latency so the track stays in time. Hosts show it as "
                    "the plug-in's bypass control. Not stored in presets or the A/B memories." },
        { "settings", "Choices that apply to the whole plug-in. Target gain reduction: show or hide the preset's "
                      "suggested gain-reduction range on the meter. Info boxes: switch these hover cards on or "
                      "off." },
        { "chain_chip", "One compressor of this chain. Click to show its controls; drag to reorder; right-click to "
                        "bypass it. Each slot is a full compressor with its own circuit." },
        { "chain_add", "Adds a compressor slot to the chain (up to ten)." },
        { "chain_mode", "Series runs the slots one after another. Parallel splits the signal into branches that "
                        "run side by side and are summed back by the mixer, for example a slow and a fast "
                        "compressor on the same source." },
        { "chain_router", "Opens the parallel mixer: sends and returns per branch, the dry level and the master." },
        { "mix_send", "How much signal feeds this branch." },
        { "mix_return", "The branch's level in the sum, up to +6 dB. Double-click resets to 0 dB; double-click the "
                        "caption to type a value." },
        { "mix_series", "This slot runs in series, not in a branch, so it has no return level: set its level with "
                        "its own make-up gain. Press MODE to turn the whole chain into one parallel split." },
        { "mix_dry", "The level of the uncompressed signal in the sum, for parallel compression." },
        { "mix_master", "Level of the whole parallel section after the sum." },
        { "mix_drive", "Level into the parallel section, before the split. Drives every branch harder at once." },
        { "mix_mute", "Silences this branch in the sum without removing it." },
        { "mix_chip", "The compressor in this branch. Click to show its controls." },
        { "mix_add", "Adds a branch to the parallel section." },
        { "mix_detach", "Opens the mixer in its own window so it can stay visible while you work on the "
                        "compressors." },
        { "mix_close", "Closes the mixer panel. The routing stays as it is." },
        { "slot_bypass", "Takes this slot out of the chain while keeping its settings." },
    };
    return texts;
}
} // namespace

// The circuit number is passed in on each call, and showHelpCard calls this when a card opens, so
// the text follows the circuit selected at that moment. The number needs no check by the caller:
// the functions end in a general text and characterText clamps its index.
HelpText helpTextFor (const juce::String& role, int circuit)
{
    // The text starts empty and stays so unless a branch below fills it, which is how an unknown
    // role is reported.
    HelpText result { titleFor (role, circuit), {} };

    // Roles with text per circuit are tested one by one. A role moved from the table to a function
    // needs a branch here, and its old entry can then go.
    if (role == "threshold")
        result.text = thresholdText (circuit);
    else if (role == "ratio" || role == "ratio_btn")
        result.text = ratioText (circuit);
    else if (role == "attack")
        result.text = attackText (circuit);
    else if (role == "release")
        result.text = releaseText (circuit);
    else if (role == "makeup")
        result.text = makeupText (circuit);
    else if (role == "sc_hpf")
        result.text = scHpfText (circuit);
    else if (role == "stereo_mode")
        result.text = stereoText (circuit);
    else if (role == "character")
        result.text = characterText (circuit);
    else
    {
        // Roles such as threshold_b and makeup_b end up here and not in the functions above,
        // because the comparison is on the whole name and not on its beginning.
        const auto& texts = fixedTexts();
        const auto found = texts.find (role);
        if (found != texts.end())
            result.text = found->second;
    }

    return result;
}
