#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// One picture reply made in pieces, so that no request holds the message thread for
// long: drawing steps that run on the message thread, each about a frame's work, then
// the encoding and the reply, which touch nothing of the editor and may run elsewhere.
class PictureJob
{
public:
    using Step = std::function<void()>;
    using Finish = std::function<juce::var()>;

    PictureJob (std::vector<Step> drawingSteps, Finish makeReply);

    // A job whose reply is already known.
    static std::unique_ptr<PictureJob> ready (const juce::var& reply);

    // Message thread. Runs the next drawing step; true once no step is left.
    bool drawStep();

    // After the last drawing step, on any thread: encodes and returns the whole reply.
    juce::var finish();

private:
    std::vector<Step> steps;
    size_t next = 0;
    Finish reply;
};
