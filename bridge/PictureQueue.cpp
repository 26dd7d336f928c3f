#include "bridge/PictureQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

struct PictureQueue::Shared
{
    std::function<void (const juce::var&)> send;

    // Held around each reply sent and around a session's end, taken before lock: a reply
    // is either queued before its session ends or never sent.
    std::mutex sending;

    std::mutex lock;
    std::condition_variable wake; // work for the encoder, or the stop
    std::deque<Entry> toEncode;
    int session = 0;
    int unanswered = 0; // counted entries of the session
    int held = 0;       // answers made at once of the session
    bool stopping = false;
};

namespace
{
struct PictureEncoderThread final : juce::Thread
{
    explicit PictureEncoderThread (std::function<void()> work) : juce::Thread ("BV-3N pictures"), loop (std::move (work)) {}
    void run() override { loop(); }
    std::function<void()> loop;
};
} // namespace

PictureQueue::PictureQueue (std::function<void (const juce::var&)> send) : shared (std::make_shared<Shared>())
{
    shared->send = std::move (send);
}

PictureQueue::~PictureQueue()
{
    stop();
}

int PictureQueue::session() const
{
    std::lock_guard<std::mutex> guard (shared->lock);
    return shared->session;
}

int PictureQueue::waiting() const
{
    std::lock_guard<std::mutex> guard (shared->lock);
    return shared->unanswered;
}

bool PictureQueue::add (std::unique_ptr<PictureJob> job, int requestSession)
{
    return enqueue ({ std::move (job), requestSession, true }, maxWaiting);
}

bool PictureQueue::answer (const juce::var& reply, int requestSession)
{
    return enqueue ({ PictureJob::ready (reply), requestSession, false }, maxHeldAnswers);
}

bool PictureQueue::enqueue (Entry entry, int limit)
{
    if (entry.job == nullptr || ! alive.load())
        return false;

    {
        std::lock_guard<std::mutex> guard (shared->lock);

        // Nobody is left to take the reply.
        if (entry.session != shared->session)
            return true;

        auto& count = entry.counted ? shared->unanswered : shared->held;
        if (count >= limit)
            return false;

        ++count;
    }

    // Started with the first request: an instance whose controller never asks has no thread.
    if (encoder == nullptr)
    {
        encoder = std::make_unique<PictureEncoderThread> ([s = shared] { encode (s); });
        encoder->startThread (juce::Thread::Priority::low);
    }

    toDraw.push_back (std::move (entry));

    if (! isTimerRunning())
        startTimer (sliceIntervalMs);

    return true;
}

void PictureQueue::endSession()
{
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> sendingGuard (shared->sending);
        std::lock_guard<std::mutex> guard (shared->lock);
        ++shared->session;
        shared->unanswered = 0;
        shared->held = 0;
        dropped.swap (shared->toEncode);
    }

    // The pictures still to draw are dropped at the timer's next tick, on the message
    // thread, where their steps belong.
}

void PictureQueue::stop()
{
    if (! alive.exchange (false))
        return;

    stopTimer();

    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> sendingGuard (shared->sending);
        std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopping = true;
        ++shared->session;
        dropped.swap (shared->toEncode);
    }
    shared->wake.notify_all();

    if (encoder != nullptr)
        encoder->waitForThreadToExit (-1);

    toDraw.clear();
}

// One slice, then the message loop has the thread until the next tick.
void PictureQueue::timerCallback()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // Pictures of an ended session are not drawn.
    const int now = session();
    toDraw.erase (std::remove_if (toDraw.begin(), toDraw.end(), [now] (const Entry& e) { return e.session != now; }),
                  toDraw.end());

    while (! toDraw.empty())
    {
        int current = 0;

        // One finished picture waits for the encoder at most, so memory stays bounded; a
        // later tick draws on once the encoder has taken it.
        {
            std::lock_guard<std::mutex> guard (shared->lock);

            if (! shared->toEncode.empty())
                return;

            current = shared->session;
        }

        if (toDraw.front().session != current)
        {
            toDraw.pop_front();
            continue;
        }

        if (toDraw.front().job->drawStep())
        {
            {
                std::lock_guard<std::mutex> guard (shared->lock);

                if (toDraw.front().session == shared->session)
                    shared->toEncode.push_back (std::move (toDraw.front()));
            }

            toDraw.pop_front();
            shared->wake.notify_one();
        }

        if (juce::Time::getMillisecondCounterHiRes() - start >= sliceMs)
            return;
    }

    stopTimer();
}

void PictureQueue::encode (std::shared_ptr<Shared> s)
{
    for (;;)
    {
        Entry entry;
        {
            std::unique_lock<std::mutex> guard (s->lock);
            s->wake.wait (guard, [&s] { return s->stopping || ! s->toEncode.empty(); });

            if (s->stopping)
                break;

            entry = std::move (s->toEncode.front());
            s->toEncode.pop_front();
        }

        const auto reply = entry.job->finish();
        entry.job.reset();

        const std::lock_guard<std::mutex> sendingGuard (s->sending);
        {
            std::lock_guard<std::mutex> guard (s->lock);

            if (s->stopping)
                break;

            if (entry.session != s->session)
                continue;

            --(entry.counted ? s->unanswered : s->held);
        }

        s->send (reply);
    }
}
