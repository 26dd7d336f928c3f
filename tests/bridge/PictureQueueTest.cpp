// The picture queue's order and sessions, with jobs whose encoding the test holds.
#include "bridge/PictureQueue.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using bv3ntest::pumpMessages;
using bv3ntest::pumpUntil;

// The replies in the order they were sent, from whichever thread sent them.
struct SentReplies
{
    void add (const juce::var& reply)
    {
        const std::lock_guard<std::mutex> guard (lock);
        names.add (reply.toString());
    }

    juce::StringArray taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return names;
    }

    std::mutex lock;
    juce::StringArray names;
};

// An encoding that holds until the test lets it go.
struct Gate
{
    void pass()
    {
        std::unique_lock<std::mutex> guard (lock);
        entered = true;
        changed.notify_all();
        changed.wait (guard, [this] { return open; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
        }
        changed.notify_all();
    }

    bool isEntered()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return entered;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false;
};

// A job of one drawing step whose reply is its name; with a gate, its encoding holds there.
std::unique_ptr<PictureJob> namedJob (const juce::String& name, std::shared_ptr<Gate> gate = {})
{
    return std::make_unique<PictureJob> (std::vector<PictureJob::Step> { [] {} }, [name, gate] {
        if (gate != nullptr)
            gate->pass();
        return juce::var (name);
    });
}

juce::StringArray numbered (const juce::String& prefix, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (prefix + juce::String (i));
    return names;
}

// A refusal is sent in its turn, behind the replies of the requests before it, and does
// not take a place of the waiting bound.
TEST (PictureQueue, RepliesKeepTheOrderOfTheRequests)
{
    SentReplies sent;
    PictureQueue queue ([&sent] (const juce::var& reply) { sent.add (reply); });
    const auto gate = std::make_shared<Gate>();
    const int session = queue.session();

    const auto names = numbered ("job", PictureQueue::maxWaiting);
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE (queue.add (namedJob (names[i], i == 0 ? gate : nullptr), session));
    EXPECT_FALSE (queue.add (namedJob ("over"), session)) << "past the bound";
    EXPECT_EQ (queue.waiting(), PictureQueue::maxWaiting);
    EXPECT_TRUE (queue.answer ("refused", session));
    EXPECT_EQ (queue.waiting(), PictureQueue::maxWaiting);

    ASSERT_TRUE (pumpUntil ([&] { return gate->isEntered(); }, 10000));
    pumpMessages (100);
    EXPECT_TRUE (sent.taken().isEmpty()) << "nothing overtakes the first request";

    gate->release();
    ASSERT_TRUE (pumpUntil ([&] { return sent.taken().size() == names.size() + 1; }, 10000));
    auto expected = names;
    expected.add ("refused");
    EXPECT_EQ (sent.taken(), expected);
    EXPECT_EQ (queue.waiting(), 0);
}

// What a session asked for ends with it: the reply of the encoding under way, the drawn
// and the undrawn jobs are never sent, requests that arrive late are dropped, and the next
// session has the whole bound at once.
TEST (PictureQueue, AnEndedSessionsRepliesAreNeverSent)
{
    SentReplies sent;
    PictureQueue queue ([&sent] (const juce::var& reply) { sent.add (reply); });
    const auto gate = std::make_shared<Gate>();
    const int old = queue.session();

    for (int i = 0; i < PictureQueue::maxWaiting; ++i)
        ASSERT_TRUE (queue.add (namedJob ("old" + juce::String (i), i == 0 ? gate : nullptr), old));
    ASSERT_TRUE (queue.answer ("old refusal", old));
    ASSERT_TRUE (pumpUntil ([&] { return gate->isEntered(); }, 10000));
    pumpMessages (50); // the next job is drawn and waits for the encoder

    queue.endSession();
    EXPECT_NE (queue.session(), old);
    EXPECT_EQ (queue.waiting(), 0);

    // Commands of the old session that reach the message thread after its end.
    queue.add (namedJob ("late"), old);
    queue.answer ("late refusal", old);
    EXPECT_EQ (queue.waiting(), 0);

    const int next = queue.session();
    const auto names = numbered ("new", PictureQueue::maxWaiting);
    for (const auto& name : names)
        ASSERT_TRUE (queue.add (namedJob (name), next)) << "the whole bound, with the old encoding still under way";

    gate->release();
    ASSERT_TRUE (pumpUntil ([&] { return sent.taken().size() >= names.size(); }, 10000));
    pumpMessages (200);
    EXPECT_EQ (sent.taken(), names);
    EXPECT_EQ (queue.waiting(), 0);
}

// The stop waits for the encoding under way (its code must not outlive the plug-in), and
// neither its reply nor any picture behind it is sent, also once the queue is gone.
TEST (PictureQueue, StopEndsTheEncoderWithoutSendingWhatIsLeft)
{
    SentReplies sent;
    const auto gate = std::make_shared<Gate>();
    auto queue = std::make_unique<PictureQueue> ([&sent] (const juce::var& reply) { sent.add (reply); });
    ASSERT_TRUE (queue->add (namedJob ("held", gate), queue->session()));
    ASSERT_TRUE (queue->add (namedJob ("behind"), queue->session()));
    ASSERT_TRUE (pumpUntil ([&] { return gate->isEntered(); }, 10000));
    pumpMessages (50);

    constexpr double holdMs = 300.0;
    std::thread releaser ([&gate] {
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) holdMs));
        gate->release();
    });
    const auto start = std::chrono::steady_clock::now();
    queue->stop();
    const auto waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    releaser.join();
    EXPECT_GE (waited, holdMs - 50.0);
    EXPECT_LT (waited, holdMs + 1000.0) << "one encoding, not the queue behind it";

    queue.reset();
    pumpMessages (300);
    EXPECT_TRUE (sent.taken().isEmpty());

    // An encoder with nothing to do ends at once.
    PictureQueue idle ([&sent] (const juce::var& reply) { sent.add (reply); });
    ASSERT_TRUE (idle.add (namedJob ("done"), idle.session()));
    ASSERT_TRUE (pumpUntil ([&] { return sent.taken().size() == 1; }, 10000));
    const auto idleStart = std::chrono::steady_clock::now();
    idle.stop();
    const auto idleWait = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - idleStart).count();
    EXPECT_LT (idleWait, 500.0);
}
} // namespace
