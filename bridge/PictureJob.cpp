/*
 * Works through a job's drawing steps one call at a time, then has the stored function make the
 * reply.
 */
#include "bridge/PictureJob.h"

PictureJob::PictureJob (std::vector<Step> drawingSteps, Finish makeReply)
    : steps (std::move (drawingSteps)), reply (std::move (makeReply))
{
}

std::unique_ptr<PictureJob> PictureJob::ready (const juce::var& reply)
{
    return std::make_unique<PictureJob> (std::vector<Step>(), [reply] { return reply; });
}

bool PictureJob::drawStep()
{
    if (next < steps.size())
        steps[next++]();

    // A job with no steps, such as one from ready, is done on its first call.
    if (next < steps.size())
        return false;

    // What the steps hold (editor pointers among it) stays on this thread.
    steps.clear();
    next = 0;
    return true;
}

juce::var PictureJob::finish()
{
    return reply != nullptr ? reply() : juce::var();
}
