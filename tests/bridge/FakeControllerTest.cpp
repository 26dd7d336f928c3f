/*
 * Tests the fake controller itself over real loopback sockets, so that the bridge tests can build
 * on it. TinyClient plays the plug-in: it connects, reads the welcome line and writes raw bytes,
 * which the controller cuts into lines, parses and stamps with a time. The tests wait with time
 * limits for accepts and messages, as the two ends do not run in step. Image decoding is checked
 * without a connection.
 */
#include "support/FakeController.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace
{
using bv3ntest::FakeController;

// A bare client on loopback, the plug-in's side of the wire.
struct TinyClient
{
    // A failed connect does not throw; it leaves connected false for the test to check.
    explicit TinyClient (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        connected = ::connect (fd, (sockaddr*) &address, sizeof (address)) == 0;
    }

    ~TinyClient() { ::close (fd); }

    bool write (const std::string& bytes)
    {
#if defined(MSG_NOSIGNAL)
        // Without this flag, writing to a connection the other end has closed raises SIGPIPE,
        // which by default ends the whole test program. Where the flag does not exist, none is
        // passed.
        constexpr int flags = MSG_NOSIGNAL;
#else
        constexpr int flags = 0;
#endif
        // A partial send counts as a failure; the rest is not sent again.
        return ::send (fd, bytes.data(), bytes.size(), flags) == (ssize_t) bytes.size();
    }

    // Reads byte by byte, so nothing behind the line feed is taken from the socket. The time limit
    // applies to each byte, not to the whole line. On a timeout, a closed connection or an error
    // it returns what it has so far, so an empty result can also mean that nothing came.
    std::string readLine (int timeoutMs)
    {
        std::string text;
        char c = 0;
        pollfd ready { fd, POLLIN, 0 };

        while (poll (&ready, 1, timeoutMs) == 1 && ::recv (fd, &c, 1, 0) == 1 && c != '\n')
            text += c;

        return text;
    }

    int fd = -1;
    bool connected = false;
};

TEST (FakeController, GreetsThenParsesLinesInOrderWithTimes)
{
    FakeController controller;
    ASSERT_GT (controller.port(), 0);
    EXPECT_EQ (juce::JSON::parse (controller.bridgeJson())["port"], juce::var (controller.port()));

    TinyClient client (controller.port());
    ASSERT_TRUE (client.connected);
    ASSERT_TRUE (controller.waitForAccepts (1, 2000));

    const auto welcome = juce::JSON::parse (client.readLine (2000));
    EXPECT_EQ (welcome["t"].toString(), "welcome");
    EXPECT_EQ (welcome["app"].toString(), BV3N_CONTROLLER_APP);

    // The first write holds two whole lines, one ended by CR LF and one by LF. The third line is
    // split over the other two writes, in the middle of a string.
    const std::string writes[] = { "{\"t\": \"one\", \"n\": 1}\r\n{\"t\":\"two\"}\n", "{\"t\": \"thr",
                                   "ee\", \"x\": [1, {\"y\": 2}]}\n" };
    const auto beforeWrites = FakeController::nowMs();
    ASSERT_TRUE (client.write (writes[0]));
    ASSERT_TRUE (client.write (writes[1]));
    // Waiting for "two" passes over "one", which is still to be found further down.
    ASSERT_TRUE (controller.waitFor ("two", 2000).has_value());
    // The pause keeps the third line unfinished for 50 ms. The check below asks for 40, which
    // leaves some room for timing.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_TRUE (client.write (writes[2]));

    const auto third = controller.waitFor ("three", 2000);
    ASSERT_TRUE (third.has_value());
    EXPECT_EQ (third->message["x"][1]["y"], juce::var (2));

    const auto lines = controller.lines();
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].message["t"].toString(), "one");
    // The text comes without its line ending, the carriage return included.
    EXPECT_EQ (lines[0].text, "{\"t\": \"one\", \"n\": 1}");
    EXPECT_EQ (lines[1].message["t"].toString(), "two");
    EXPECT_EQ (lines[2].message["t"].toString(), "three");

    EXPECT_GE (lines[0].receivedMs, beforeWrites);
    EXPECT_LE (lines[0].receivedMs, lines[1].receivedMs);
    EXPECT_GE (lines[2].receivedMs - lines[1].receivedMs, 40.0); // the split line waited for its end

    // Lines already taken are not found again; lines passed over still are.
    EXPECT_FALSE (controller.waitFor ("three", 50).has_value());
    // An empty type matches whatever line has not been taken yet.
    const auto passedOver = controller.waitFor ({}, 50);
    ASSERT_TRUE (passedOver.has_value());
    EXPECT_EQ (passedOver->message["t"].toString(), "one");
    // Counted per connection and as raw bytes, line endings included.
    EXPECT_EQ (controller.bytesReceived().at (0), writes[0].size() + writes[1].size() + writes[2].size());
}

TEST (FakeController, HostileModesAndSending)
{
    FakeController::Options silent;
    silent.welcomeApp.reset();
    silent.afterWelcome = "ignored without a welcome";
    FakeController quiet (silent);
    TinyClient first (quiet.port());
    ASSERT_TRUE (quiet.waitForAccepts (1, 2000));
    // Neither the welcome nor the text meant to follow it may arrive, so the read runs into its
    // time limit.
    EXPECT_EQ (first.readLine (200), "");

    auto command = std::make_unique<juce::DynamicObject>();
    command->setProperty ("t", "ping");
    // Sending still works on a connection that was never greeted.
    ASSERT_TRUE (quiet.send (juce::var (command.release())));
    EXPECT_EQ (juce::JSON::parse (first.readLine (2000))["t"].toString(), "ping");

    quiet.resetConnection();
    char byte = 0;
    // A reset usually shows as an error, -1, but an end of stream is accepted too.
    EXPECT_LE (::recv (first.fd, &byte, 1, 0), 0);

    FakeController::Options dropping;
    dropping.dropOnAccept = true;
    FakeController dropper (dropping);
    TinyClient second (dropper.port());
    ASSERT_TRUE (dropper.waitForAccepts (1, 2000));
    // Exactly 0 means the other end closed in an orderly way, without sending a byte first.
    EXPECT_EQ (::recv (second.fd, &byte, 1, 0), 0);
    EXPECT_FALSE (dropper.sendRaw ("x\n"));

    // The result is ignored, since this write may well fail.
    first.write ("{}\n"); // nothing reads a reset connection
    EXPECT_TRUE (quiet.nothingArrivesWithin (100));
}

TEST (FakeController, OtherUserModeListensUnderThatUser)
{
    auto controller = bv3ntest::OtherUserController::start();

    // start() gives null where it cannot switch users, and the test is then skipped instead of
    // failed.
    if (controller == nullptr)
        GTEST_SKIP() << "needs root to listen as another user";

    ASSERT_NE (controller->uid(), geteuid());
    EXPECT_EQ (bv3ntest::listeningSocketOwner (controller->port()), std::optional<uid_t> (controller->uid()));

    TinyClient client (controller->port());
    ASSERT_TRUE (client.connected);
    EXPECT_EQ (juce::JSON::parse (client.readLine (2000))["app"].toString(), BV3N_CONTROLLER_APP);
    // Three bytes without a line feed. Shutting down the sending side then ends the stream for the
    // controller, which reports how many bytes it had received.
    client.write ("abc");
    ::shutdown (client.fd, SHUT_WR);
    EXPECT_EQ (controller->waitForConnectionEnd (3000), std::optional<long> (3));
}

TEST (FakeController, DecodesImageReplies)
{
    // Starts fully transparent. Width and height differ, so swapping them would be noticed.
    juce::Image picture (juce::Image::ARGB, 7, 5, true);
    picture.setPixelAt (3, 2, juce::Colours::red);

    const auto encoded = [&picture] (juce::ImageFileFormat& format) {
        juce::MemoryOutputStream bytes;
        format.writeImageToStream (picture, bytes);
        return juce::Base64::toBase64 (bytes.getData(), bytes.getDataSize());
    };

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    const auto fromPng = FakeController::decodeImage (encoded (png));
    ASSERT_TRUE (fromPng.ok);
    EXPECT_EQ (fromPng.width, 7);
    EXPECT_EQ (fromPng.height, 5);
    // PNG is lossless, so the exact colour and the transparency must come back. JPEG is not, so
    // only its size is checked below.
    EXPECT_EQ (fromPng.image.getPixelAt (3, 2), juce::Colours::red);
    EXPECT_EQ (fromPng.image.getPixelAt (0, 0).getAlpha(), 0);

    const auto fromJpeg = FakeController::decodeImage (encoded (jpeg));
    ASSERT_TRUE (fromJpeg.ok);
    EXPECT_EQ (fromJpeg.width, 7);

    EXPECT_FALSE (FakeController::decodeImage ("bm90IGFuIGltYWdl").ok);
    // "@" is not in the Base64 alphabet, so this fails before there are any image bytes to look
    // at.
    EXPECT_FALSE (FakeController::decodeImage ("@@@").ok);
}
} // namespace
