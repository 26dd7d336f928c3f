#pragma once

#include "bridge/PictureJob.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The controller's picture requests, worked off between other work: the message thread
// draws them in slices of a few milliseconds, each slice posted behind whatever else
// waits there, and a thread of its own encodes the finished pictures and sends the
// replies, in the order the requests came.
class PictureQueue : private juce::Thread
{
public:
    // Requests not yet answered, the one being drawn and the ones being encoded included.
    static constexpr int maxWaiting = 16;

    // Drawing steps run back to back for at most about this long before the thread is given back.
    static constexpr double sliceMs = 20.0;

    // send: any thread; gets each reply once it is made.
    explicit PictureQueue (std::function<void (const juce::var&)> send);
    ~PictureQueue() override;

    // Message thread. Takes the job, or returns false when maxWaiting requests wait already.
    bool add (std::unique_ptr<PictureJob> job);

    int waiting() const { return unanswered.load(); }

    // Drops what waits and ends the encoder; no reply is sent after it returns. Later calls do nothing.
    void stop();

private:
    void run() override;
    void schedule();
    void drawSlice();

    std::function<void (const juce::var&)> sendReply;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<int> unanswered { 0 };

    // Message thread.
    std::deque<std::unique_ptr<PictureJob>> toDraw;
    bool slicePosted = false;

    // Shared with the encoder.
    std::mutex lock;
    std::deque<std::unique_ptr<PictureJob>> toEncode;

    JUCE_DECLARE_NON_COPYABLE (PictureQueue)
};
