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

// libcurl's own floor, the transport's backstop, would end a head only after 3 s (the
// time-out in whole seconds, rounded up, and one more): what ends one at 1.5 s is the
// transport's own rule.
constexpr int transportTimeoutMs = 1500;
constexpr juce::int64 transportBodyBytes = 100000;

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

    const auto trickled = [] (double waitSeconds, juce::int64 padBytes, juce::int64 pieceBytes, double pieceSeconds)
    {
        auto r = replyWithHead (padBytes);
        r.stallSeconds = waitSeconds;
        r.headTrickleBytes = pieceBytes;
        r.headTrickleSeconds = pieceSeconds;
        return r;
    };

    const struct
    {
        const char* name;
        Reply reply;
        bool completes;
    } cases[] = {
        { "a plain head at once", replyWithHead (0), true },
        { "a plain head after a wait of 1 s", [] { auto r = replyWithHead (0); r.stallSeconds = 1.0; return r; }(), true },
        // 3 KB at 7.5 KB/s, whole at about 1 s.
        { "a wait of 0.6 s, then a 3 KB head over 0.4 s", trickled (0.6, 3000, 300, 0.04), true },
        { "no answer for 3 s", [] { auto r = replyWithHead (0); r.stallSeconds = 3.0; return r; }(), false },
        // 3 KB at 1.5 KB/s: under way when its time is up.
        { "a wait of 1 s, then a 3 KB head over 2 s", trickled (1.0, 3000, 150, 0.1), false },
        { "a head a byte at a time from the start", trickled (0, 200, 1, 0.02), false },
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
            EXPECT_LT (outcome.tookMs, (juce::uint32) transportTimeoutMs + 1000u);
        }
    }
}

TEST (TransportTime, BodyMayTakeLongerThanTheTimeOutButNeverStallForIt)
{
    LoopbackServer server;
    ASSERT_TRUE (server.isRunning());

    const auto pausing = [] (double seconds)
    {
        auto r = replyWithHead (0);
        r.pauseAfterBytes = transportBodyBytes / 2;
        r.pauseSeconds = seconds;
        return r;
    };

    // Ten pieces 0.4 s apart: the body takes 4 s, more than twice the time-out of the
    // head, and never stalls for a time-out.
    auto steady = replyWithHead (0);
    steady.trickleBytes = transportBodyBytes / 10;
    steady.trickleSeconds = 0.4;
    const auto slow = fetchTimed (server, steady, "/body");
    EXPECT_TRUE (slow.connected);
    EXPECT_TRUE (slow.complete);
    EXPECT_GT (slow.tookMs, 3500u);

    const auto shortPause = fetchTimed (server, pausing (1.0), "/body");
    EXPECT_TRUE (shortPause.connected);
    EXPECT_TRUE (shortPause.complete);

    // A stall of the time-out ends the request then, not at libcurl's floor of some
    // seconds more.
    const auto longPause = fetchTimed (server, pausing (4.0), "/body");
    EXPECT_TRUE (longPause.connected);
    EXPECT_FALSE (longPause.complete);
    EXPECT_GE (longPause.tookMs, (juce::uint32) transportTimeoutMs - 50u);
    EXPECT_LT (longPause.tookMs, (juce::uint32) transportTimeoutMs + 1000u);
}
