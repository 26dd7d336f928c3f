// The transport's time rules, on a loopback server with short times: the head of a reply
// must be whole within the time-out of the connection, however it trickles, while a slow
// but live server whose head comes whole in time is read to its end.
#include "LoopbackServer.h"

#include "update/HttpsStream.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using bv3ntest::LoopbackServer;
using fwc::upd::HttpsStream;
using fwc::upd::TransportOptions;
using Reply = LoopbackServer::Reply;

// Every time here is a part of one scale, the transport's time-out, so the server's waits
// and pieces grow with it: a case that must complete keeps a third of it (1 s) in hand for
// a busy machine. libcurl's own floor, the transport's backstop, ends a silent head or
// body only after the time-out in whole seconds, rounded up, and one more: 5 s, 1.9 s
// after the time-out (a time-out just past a whole second keeps that gap wide). What ends
// one before the floor is the transport's own rule.
constexpr int transportTimeoutMs = 3100;
constexpr int libcurlFloorMs = ((transportTimeoutMs + 999) / 1000 + 1) * 1000;
constexpr juce::int64 transportBodyBytes = 100000;

// Seconds, for the server: that part of the time-out.
constexpr double timeoutPart (double part)
{
    return part * transportTimeoutMs / 1000.0;
}

struct TransportOutcome
{
    bool connected = false;
    bool complete = false;     // the whole body read, no error
    juce::uint32 tookMs = 0;
};

TransportOutcome fetchTimed (LoopbackServer& server, const Reply& reply, const char* path)
{
    server.reply (path, reply);

    TransportOptions options;
    options.timeoutMs = transportTimeoutMs;
    options.maxBytes = transportBodyBytes;
    options.plainHttpOrigin = fwc::upd::loopbackHttpOrigin (server.base());

    HttpsStream stream (server.base() + path, options);
    TransportOutcome outcome;
    const auto started = juce::Time::getMillisecondCounter();
    outcome.connected = stream.connect() && ! stream.isError() && stream.getStatusCode() == 200;

    if (outcome.connected)
    {
        juce::int64 read = 0;
        char chunk[16384];

        for (int n; (n = stream.read (chunk, (int) sizeof (chunk))) > 0;)
            read += n;

        outcome.complete = read == transportBodyBytes && ! stream.isError();
    }

    outcome.tookMs = juce::Time::getMillisecondCounter() - started;
    return outcome;
}

// A reply whose head holds padBytes more in a header of its own.
Reply replyWithHead (juce::int64 padBytes)
{
    Reply r;
    r.fillBytes = transportBodyBytes;
    r.headerLines = { "Content-Length: " + std::to_string (transportBodyBytes), "X-Pad: " + std::string ((size_t) padBytes, 'p') };
    return r;
}
} // namespace

TEST (TransportTime, HeadMustBeWholeWithinTheTimeOutOfTheConnection)
{
    LoopbackServer server;
    ASSERT_TRUE (server.isRunning());

    // Waits and pieces as parts of the time-out.
    const auto trickled = [] (double wait, juce::int64 padBytes, juce::int64 pieceBytes, double piece)
    {
        auto r = replyWithHead (padBytes);
        r.stallSeconds = timeoutPart (wait);
        r.headTrickleBytes = pieceBytes;
        r.headTrickleSeconds = timeoutPart (piece);
        return r;
    };

    const auto waiting = [] (double wait)
    {
        auto r = replyWithHead (0);
        r.stallSeconds = timeoutPart (wait);
        return r;
    };

    const struct
    {
        const char* name;
        Reply reply;
        bool completes;
    } cases[] = {
        { "a plain head at once", replyWithHead (0), true },
        { "a plain head after a wait of 2/3 of the time-out", waiting (2.0 / 3), true },
        // Ten pieces of 300 bytes, whole at about 2/3 of the time-out.
        { "a wait of 0.4 of it, then a 3 KB head over 0.25", trickled (0.4, 3000, 300, 0.025), true },
        { "no answer for twice the time-out", waiting (2), false },
        // Twenty pieces of 150 bytes: under way when its time is up.
        { "a wait of 2/3 of it, then a 3 KB head over 4/3", trickled (2.0 / 3, 3000, 150, 1.0 / 15), false },
        { "a head a byte at a time from the start", trickled (0, 200, 1, 1.0 / 75), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = fetchTimed (server, c.reply, "/head");

        if (c.completes)
        {
            EXPECT_TRUE (outcome.connected);
            EXPECT_TRUE (outcome.complete);
        }
        else
        {
            EXPECT_FALSE (outcome.connected);
            EXPECT_GE (outcome.tookMs, (juce::uint32) transportTimeoutMs - 50u);
            EXPECT_LT (outcome.tookMs, (juce::uint32) libcurlFloorMs);
        }
    }
}

TEST (TransportTime, BodyMayTakeLongerThanTheTimeOutButNeverStallForIt)
{
    LoopbackServer server;
    ASSERT_TRUE (server.isRunning());

    // A pause halfway, as a part of the time-out.
    const auto pausing = [] (double part)
    {
        auto r = replyWithHead (0);
        r.pauseAfterBytes = transportBodyBytes / 2;
        r.pauseSeconds = timeoutPart (part);
        return r;
    };

    // Ten pieces a quarter of the time-out apart: the body takes more than twice the
    // time-out of the head, and never stalls for a time-out.
    auto steady = replyWithHead (0);
    steady.trickleBytes = transportBodyBytes / 10;
    steady.trickleSeconds = timeoutPart (0.25);
    const auto slow = fetchTimed (server, steady, "/body");
    EXPECT_TRUE (slow.connected);
    EXPECT_TRUE (slow.complete);
    EXPECT_GT (slow.tookMs, 2u * transportTimeoutMs);

    const auto shortPause = fetchTimed (server, pausing (2.0 / 3), "/body");
    EXPECT_TRUE (shortPause.connected);
    EXPECT_TRUE (shortPause.complete);

    // A stall of the time-out ends the request then, not at libcurl's floor.
    const auto longPause = fetchTimed (server, pausing (2.5), "/body");
    EXPECT_TRUE (longPause.connected);
    EXPECT_FALSE (longPause.complete);
    EXPECT_GE (longPause.tookMs, (juce::uint32) transportTimeoutMs - 50u);
    EXPECT_LT (longPause.tookMs, (juce::uint32) libcurlFloorMs);
}
