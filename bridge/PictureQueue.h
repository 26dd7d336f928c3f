#pragma once

#include "bridge/PictureJob.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

// The controller's picture requests, worked off between other work: the message thread
// draws them in slices of a few milliseconds, one slice a timer tick, and a thread of its
// own encodes the finished pictures and sends the replies, in the order the requests came.
// A slice never posts the next one: a message loop may run everything posted meanwhile
// before it looks at the window system again (Linux's does), so the window's input, paints
// and other timers would wait for all the pictures. Replies carry no request id, so the
// work belongs to the session that asked: when the session ends, what is left of it is
// dropped and none of its replies is sent.
class PictureQueue : private juce::Timer
{
public:
    // Requests of one session not yet answered, the one being drawn and the ones being encoded included.
    static constexpr int maxWaiting = 16;

    // Answers made at once (refusals) held behind those requests: as many as the outgoing queue holds lines.
    static constexpr int maxHeldAnswers = 2000;

    // Drawing steps run back to back for at most about this long before the thread is given back.
    static constexpr double sliceMs = 15.0;

    // Slices start this far apart: the framework counts a timer's callback into its wait,
    // so the message loop has this less the slice to itself between two slices.
    static constexpr int sliceIntervalMs = 20;

    // send: any thread; gets each reply once it is made.
    explicit PictureQueue (std::function<void (const juce::var&)> send);
    ~PictureQueue();

    // Any thread. The session whose requests are answered now; a request carries the
    // number it read when it arrived.
    int session() const;

    // Message thread. Takes the job of a request of requestSession, or returns false when
    // maxWaiting requests of the session wait already. The job of a session that has
    // ended is dropped.
    bool add (std::unique_ptr<PictureJob> job, int requestSession);

    // Message thread. Sends a reply that is already made after the replies of the requests
    // before it; it does not count as waiting. Dropped when the session has ended, or when
    // maxHeldAnswers wait already (false).
    bool answer (const juce::var& reply, int requestSession);

    // Requests of the current session not yet answered.
    int waiting() const;

    // Message thread. Requests whose pictures are not drawn whole yet.
    int undrawn() const { return (int) toDraw.size(); }

    // Any thread. Ends the session's picture work: what waits is dropped, the reply of an
    // encoding under way is not sent, and the next session has the whole of maxWaiting.
    void endSession();

    // Drops what waits and ends the encoder. It waits for an encoding under way, one
    // picture within maxImagePixels at most, since that cannot be cut short and its code
    // must not outlive the plug-in; its reply is not sent. Later calls do nothing.
    void stop();

private:
    struct Entry
    {
        std::unique_ptr<PictureJob> job;
        int session = 0;
        bool counted = true; // false for an answer made at once
    };

    struct Shared;

    bool enqueue (Entry entry, int limit);
    void timerCallback() override;
    static void encode (std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared;
    std::atomic<bool> alive { true };
    std::unique_ptr<juce::Thread> encoder;

    // Message thread. The timer runs while something waits here.
    std::deque<Entry> toDraw;

    JUCE_DECLARE_NON_COPYABLE (PictureQueue)
};
