#include "bridge/PictureQueue.h"

PictureQueue::PictureQueue (std::function<void (const juce::var&)> send)
    : juce::Thread ("BV-3N pictures"), sendReply (std::move (send)), alive (std::make_shared<std::atomic<bool>> (true))
{
}

PictureQueue::~PictureQueue()
{
    stop();
}

bool PictureQueue::add (std::unique_ptr<PictureJob> job)
{
    if (job == nullptr || ! alive->load() || unanswered.load() >= maxWaiting)
        return false;

    // Started with the first request: an instance whose controller never asks has no thread.
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);

    ++unanswered;
    toDraw.push_back (std::move (job));
    schedule();
    return true;
}

void PictureQueue::stop()
{
    if (! alive->exchange (false))
        return;

    signalThreadShouldExit();
    notify();

    // An encoding under way always ends; the reply it makes is no longer sent.
    stopThread (-1);

    toDraw.clear();
    std::lock_guard<std::mutex> guard (lock);
    toEncode.clear();
}

void PictureQueue::schedule()
{
    if (slicePosted || toDraw.empty())
        return;

    slicePosted = true;
    juce::MessageManager::callAsync ([this, token = alive] {
        if (token->load())
            drawSlice();
    });
}

void PictureQueue::drawSlice()
{
    slicePosted = false;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (! toDraw.empty())
    {
        // One finished picture waits for the encoder at most, so memory stays bounded; the
        // encoder asks for more as it takes one.
        {
            std::lock_guard<std::mutex> guard (lock);

            if (! toEncode.empty())
                return;
        }

        if (toDraw.front()->drawStep())
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                toEncode.push_back (std::move (toDraw.front()));
            }

            toDraw.pop_front();
            notify();
        }

        if (juce::Time::getMillisecondCounterHiRes() - start >= sliceMs)
            break;
    }

    schedule();
}

void PictureQueue::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<PictureJob> job;
        {
            std::lock_guard<std::mutex> guard (lock);

            if (! toEncode.empty())
            {
                job = std::move (toEncode.front());
                toEncode.pop_front();
            }
        }

        if (job == nullptr)
        {
            wait (-1);
            continue;
        }

        // Room for the next drawn picture.
        juce::MessageManager::callAsync ([this, token = alive] {
            if (token->load())
                schedule();
        });

        const auto reply = job->finish();
        job.reset();

        if (threadShouldExit())
            break;

        --unanswered;
        sendReply (reply);
    }
}
