/*
 * Two child-process routines that load the built plug-in, exercise it and report on standard
 * output, one "name: result" line per check. One opens the editor, processes a tone and saves the
 * state; the other connects the plug-in to a fake controller and requests pictures. Exit code 2
 * means the setup failed. A check that fails later still exits with 0, so the printed lines must
 * be read as well.
 */
#include "EditorChild.h"

#include "HostedPlugin.h"
#include "support/FakeController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace bv3nhost
{
int runEditorChild (const std::string& format)
{
    // Declared before the plug-in so that it is destroyed last: JUCE's message manager must
    // outlive the instance and its editor.
    juce::ScopedJuceInitialiser_GUI juce;
    auto loaded = load (format);

    if (loaded.instance == nullptr)
    {
        std::printf ("loaded: no\n");
        return 2;
    }

    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (48000.0, 512);

    {
        // Shown as a host shows it: the plug-in's view is made once it is on screen.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        settle();
        std::printf ("editor: %s\n", editor != nullptr && editor->getWidth() > 100 ? "open" : "closed");
    }

    // A loud tone comes out reduced, so the chain ran; the state is saved.
    constexpr int length = 48000;
    std::vector<float> tone (length);
    for (int i = 0; i < length; ++i)
        tone[(size_t) i] = 0.5f * (float) std::sin (0.06 * i);

    const auto out = run (plugin, { tone, tone }, { 512 });
    float peak = 0.0f;
    // Only the last 100 ms count, which leaves the gain 900 ms to settle. The input peaks at 0.5,
    // so a result under 0.4 shows reduction and one over 0.01 rules out silence.
    for (int i = length - 4800; i < length; ++i)
        peak = std::max (peak, std::abs (out[0][(size_t) i]));

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    plugin.releaseResources();

    std::printf ("processed: %s\n", peak > 0.01f && peak < 0.4f ? "yes" : "no");
    std::printf ("state: %s\n", state.getSize() > 1000 ? "saved" : "missing");
    std::fflush (stdout);
    return 0;
}

namespace
{
// Runs the message thread, where the plug-in draws its pictures, until a line comes.
std::optional<bv3ntest::FakeController::Line> waitWhilePumping (bv3ntest::FakeController& controller,
                                                               const juce::String& type)
{
    // Gives up after 60 s with an empty result. Each round waits 1 ms for the line, then
    // dispatches messages for 5 ms; one long blocking wait would stall the drawing that the reply
    // depends on.
    const auto end = bv3ntest::FakeController::nowMs() + 60000;
    while (bv3ntest::FakeController::nowMs() < end)
    {
        if (auto line = controller.waitFor (type, 1))
            return line;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return std::nullopt;
}
} // namespace

int runPictureChild()
{
    juce::ScopedJuceInitialiser_GUI juce;
    bv3ntest::FakeController controller;
    // Written before the plug-in loads, from the controller already constructed above. It replaces
    // any bridge.json under HOME.
    const auto file = juce::File (juce::String::fromUTF8 (std::getenv ("HOME")))
                          .getChildFile (".config/Application Support/Brevok/bridge.json");
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (controller.bridgeJson()))
        return 2;

    auto loaded = load ("VST3");
    if (loaded.instance == nullptr || ! waitWhilePumping (controller, "state").has_value())
    {
        std::printf ("connected: no\n");
        return 2;
    }

    for (const auto* kind : { "button", "art", "fader" })
    {
        // For "button" this sends type "button?" and then waits for a line of type "button".
        controller.send (juce::JSON::parse ("{\"t\": \"" + juce::String (kind) + "?\", \"label\": \"ON\"}"));
        const auto reply = waitWhilePumping (controller, kind);
        // A meter picture's reply carries no "ok"; every failure carries an "error".
        const auto text = ! reply.has_value()                 ? juce::String ("no reply")
                          : reply->message["error"].isVoid() ? juce::String ("ok")
                                                             : reply->message["error"].toString();
        std::printf ("%s: %s\n", kind, text.toRawUTF8());
    }

    std::fflush (stdout);
    return 0;
}
} // namespace bv3nhost
